// The program as a user runs it: exit statuses, messages and the output folder.
#include <gtest/gtest.h>

#include <filesystem>

#include "build_version.h"
#include "synth/tape_synth.h"
#include "test_support.h"

namespace {

using test_support::ScratchDir;

struct CommandLine : ::testing::Test {
    ScratchDir dir;
    std::string output;

    int morvane(const std::string& args)
    {
#ifdef _WIN32
        // Windows always has a display: a run that must not open the window
        // says so.
        return test_support::run_program(MORVANE_BINARY, test_support::words("--headless " + args), dir.path, output);
#else
        return test_support::run_program(MORVANE_BINARY, test_support::words(args), dir.path, output);
#endif
    }
    void make_recording(const std::string& name)
    {
        test_support::write_file(dir.file(name), test_support::sample_bytes(std::vector<std::int16_t>(4800, 0)));
    }
};

TEST_F(CommandLine, DecodingCreatesTheFolderAndReusesItOnTheNextRun)
{
    make_recording("x.wav");
    ASSERT_EQ(morvane("x.wav"), 0) << output;
    const std::string log = dir.file("x/Log.txt");
    ASSERT_TRUE(std::filesystem::exists(log));
    EXPECT_EQ(std::filesystem::file_size(log), 0u);

    // The log is appended to, never replaced.
    test_support::write_file(log, {'k', 'e', 'p', 't', '\n'});
    ASSERT_EQ(morvane("--headless x.wav"), 0) << output;
    EXPECT_EQ(test_support::read_text(log), "kept\n");
}

TEST_F(CommandLine, FolderIsMadeInTheCurrentDirectoryFromAFullPath)
{
    std::filesystem::create_directory(dir.path / "tapes");
    make_recording("tapes/game.side1.wav");
    std::filesystem::create_directory(dir.path / "work");
    ASSERT_EQ(test_support::run_program(MORVANE_BINARY, {"--headless", dir.file("tapes/game.side1.wav")}, dir.path / "work",
                                        output),
              0)
        << output;
    EXPECT_TRUE(std::filesystem::exists(dir.path / "work" / "game.side1" / "Log.txt"));
}

TEST_F(CommandLine, SeveralRecordingsAreDecodedEachIntoItsOwnFolder)
{
    // Two blocks, one of them with a wrong checksum.
    std::vector<synth::Block> blocks = {synth::make_header(0, "first", 50, 1, 50),
                                        synth::make_block(0xFF, std::vector<std::uint8_t>(50, 7))};
    std::filesystem::create_directory(dir.path / "tapes");
    std::string error;
    blocks[1].back() ^= 1;
    ASSERT_TRUE(synth::write_wav(dir.file("tapes/a.wav"), synth::synthesize_tap(blocks, synth::SynthOptions{}), error))
        << error;
    make_recording("b.wav");

    // Relative names all stand for files of the starting folder, whatever
    // folder the run before entered; a missing one fails alone.
    EXPECT_EQ(morvane("--headless -o out --snapshot shot.png tapes/a.wav missing.wav b.wav"), 1) << output;
    EXPECT_NE(output.find("morvane: tapes/a.wav: 2 blocks, 1 with a good checksum, in out/a\n"), std::string::npos)
        << output;
    EXPECT_NE(output.find("System Error! Файл не найден!\nmissing.wav: No such file or directory"), std::string::npos)
        << output;
    EXPECT_NE(output.find("morvane: b.wav: 0 blocks, 0 with a good checksum, in out/b\n"), std::string::npos)
        << output;
    EXPECT_TRUE(std::filesystem::exists(dir.path / "out" / "a" / "000_first.tap"));
    EXPECT_TRUE(std::filesystem::exists(dir.path / "out" / "b" / "Log.txt"));
    EXPECT_FALSE(std::filesystem::exists(dir.path / "out" / "missing"));
    EXPECT_TRUE(std::filesystem::exists(dir.path / "shot.png"));

    // Without --output-dir the folders go into the current directory; all
    // went well, so the status is 0.
    EXPECT_EQ(morvane("--headless b.wav tapes/a.wav"), 0) << output;
    EXPECT_TRUE(std::filesystem::exists(dir.path / "a" / "000_first.tap"));
    EXPECT_TRUE(std::filesystem::exists(dir.path / "b" / "Log.txt"));
}

TEST_F(CommandLine, RecordingsOfOneNameInOneCommandNeverShareAFolder)
{
    const std::vector<synth::Block> blocks = {synth::make_header(0, "first", 50, 1, 50),
                                              synth::make_block(0xFF, std::vector<std::uint8_t>(50, 7))};
    std::string error;
    ASSERT_TRUE(synth::write_wav(dir.file("side1.wav"), synth::synthesize_tap(blocks, synth::SynthOptions{}), error))
        << error;
    make_recording("side1.raw");
    std::filesystem::create_directory(dir.path / "copy");
    make_recording("copy/SIDE1.wav");

    // Twice: the folders are the same each time, and each keeps its own files.
    for (int pass = 0; pass < 2; ++pass) {
        ASSERT_EQ(morvane("--headless side1.wav side1.raw copy/SIDE1.wav"), 0) << output;
        EXPECT_NE(output.find("morvane: side1.wav: 2 blocks, 2 with a good checksum, in side1\n"), std::string::npos)
            << output;
        EXPECT_NE(output.find("morvane: side1.raw: 0 blocks, 0 with a good checksum, in side1 (raw)\n"),
                  std::string::npos)
            << output;
        EXPECT_NE(output.find("in SIDE1 (wav)\n"), std::string::npos) << output;
        EXPECT_TRUE(std::filesystem::exists(dir.path / "side1" / "000_first.tap"));
        EXPECT_NE(test_support::read_text(dir.file("side1/Log.txt")).find("first"), std::string::npos);
        EXPECT_TRUE(std::filesystem::exists(dir.path / "side1 (raw)" / "Log.txt"));
        EXPECT_TRUE(std::filesystem::exists(dir.path / "SIDE1 (wav)" / "Log.txt"));
    }
    EXPECT_EQ(test_support::read_text(dir.file("side1 (raw)/Log.txt")), "");
}

TEST_F(CommandLine, FatalErrorsAreReportedAndEndWithAFailureStatus)
{
    make_recording("tape");
    // No folder may stand in the way of the log: a folder named Log.txt does.
    make_recording("blocked.wav");
    std::filesystem::create_directories(dir.path / "blocked" / "Log.txt");

    struct Case {
        std::string args;
        std::string message;
    };
    const Case cases[] = {
        {"missing.wav", "Файл не найден!"},
        {"tape", "Filename must have extension!"},
        {"blocked.wav", "Can't create Log File!"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(morvane(c.args), 1) << c.args;
        EXPECT_NE(output.find("System Error!"), std::string::npos) << output;
        EXPECT_NE(output.find(c.message), std::string::npos) << output;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path / "missing"));
}

TEST_F(CommandLine, UsageErrorsAndHelp)
{
    // Without a display there is no file dialog: the recording must be named.
    EXPECT_EQ(morvane("--headless"), 2);
    EXPECT_NE(output.find("Usage:"), std::string::npos);
    EXPECT_EQ(morvane("--bogus x.wav"), 2);
    EXPECT_NE(output.find("Usage:"), std::string::npos);
    EXPECT_EQ(morvane("--help"), 0);
    EXPECT_NE(output.find("Usage:"), std::string::npos);
}

TEST_F(CommandLine, VersionNamesTheReleaseOfBothPrograms)
{
    // --version wins over everything else on the line, recordings included.
    EXPECT_EQ(morvane("--version missing.wav"), 0);
    EXPECT_EQ(output, "morvane " + release_text() + "\n");
    EXPECT_EQ(test_support::run_program(TAPSYNTH_BINARY, {"--version"}, dir.path, output), 0);
    EXPECT_EQ(output, "tapsynth " + release_text() + "\n");
    EXPECT_FALSE(std::filesystem::exists(dir.path / "missing"));
}

#ifndef _WIN32
TEST_F(CommandLine, ReadErrorIsAFailure)
{
    // This file opens, but reading it fails with an I/O error at its first byte.
    std::filesystem::create_symlink("/proc/self/mem", dir.path / "mem.wav");
    EXPECT_EQ(morvane("mem.wav"), 1);
    EXPECT_NE(output.find("read error in mem.wav: Input/output error; the rest of the recording was not decoded"),
              std::string::npos)
        << output;
    EXPECT_EQ(test_support::read_text(dir.file("mem/Log.txt")),
              "\nRead error: Input/output error; the rest of the recording was not decoded\n");
}
#endif

TEST_F(CommandLine, ProgressIsShownOnlyOnATerminal)
{
    make_recording("x.wav");
    ASSERT_EQ(morvane("x.wav"), 0);
    EXPECT_EQ(output.find('%'), std::string::npos) << output;

#ifndef _WIN32
    if (!test_support::have_tool("script"))
        GTEST_SKIP() << "no script(1) to give the program a terminal";
    // script(1) runs the program on a pseudo-terminal.
    ASSERT_EQ(test_support::run_tool("script", {"-qec", MORVANE_BINARY " x.wav", "/dev/null"}, dir.path, output), 0)
        << output;
    EXPECT_NE(output.find("100.0%  0 blocks"), std::string::npos) << output;
#endif
}

TEST_F(CommandLine, SnapshotSavesTheCanvasAsPng)
{
    make_recording("x.wav");
    ASSERT_EQ(morvane("--snapshot shot.png x.wav"), 0) << output;
    const auto png = test_support::read_file(dir.file("shot.png"));
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(png[1], 'P');
    EXPECT_EQ(png[2], 'N');
    EXPECT_EQ(png[3], 'G');
}

}  // namespace
