// Bad input, and outputs that cannot be written: every case ends with a
// message that says what went wrong, and no output file is lost or left
// half-written on the way.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#endif

#include <filesystem>
#include <random>
#include <algorithm>

#include "synth/tape_synth.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using synth::Block;
using test_support::ScratchDir;

std::size_t count_of(const std::string& text, const std::string& word)
{
    std::size_t count = 0;
    for (auto at = text.find(word); at != std::string::npos; at = text.find(word, at + word.size()))
        ++count;
    return count;
}

std::vector<std::string> entries_of(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::uint8_t> payload(std::size_t size, unsigned seed)
{
    return test_support::random_bytes(size, seed);
}

// Two programs: "loader" with its data and a block of code after it (four
// blocks, 000_loader.tap), then "game" with its data (001_game.tap).
struct Tape {
    std::vector<Block> loader;
    std::vector<Block> game;
    std::vector<Block> all() const
    {
        std::vector<Block> blocks = loader;
        blocks.insert(blocks.end(), game.begin(), game.end());
        return blocks;
    }
};

Tape two_programs()
{
    Tape tape;
    tape.loader = {synth::make_header(0, "loader", 1000, 10, 1000), synth::make_block(0xFF, payload(1000, 1)),
                   synth::make_header(3, "bytes", 4000, 32768, 0), synth::make_block(0xFF, payload(4000, 2))};
    tape.game = {synth::make_header(0, "game", 100, 1, 100), synth::make_block(0xFF, payload(100, 3))};
    return tape;
}

std::vector<std::uint8_t> tap_of(const std::vector<Block>& blocks)
{
    std::vector<std::uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(synth::make_tap(blocks, bytes, error)) << error;
    return bytes;
}

struct BadInput : ::testing::Test {
    ScratchDir dir;
    std::string output;

    int morvane(const std::string& args)
    {
        return test_support::run_program(MORVANE_BINARY, test_support::words("--headless " + args), dir.path, output);
    }
    void write_tape(const std::string& name, const std::vector<Block>& blocks)
    {
        std::string error;
        ASSERT_TRUE(synth::write_wav(dir.file(name), synth::synthesize_tap(blocks, synth::SynthOptions{}), error))
            << error;
    }
    std::string log(const std::string& folder) { return test_support::read_text(dir.file(folder + "/Log.txt")); }

#ifndef _WIN32
    // Runs the program with files limited to `max_bytes`, as on a disc with
    // that much room: a write beyond it fails (EFBIG), even for root.
    int morvane_on_small_disc(const std::string& recording, rlim_t max_bytes)
    {
        int pipe_ends[2];
        if (::pipe(pipe_ends) != 0)
            return -1;
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::dup2(pipe_ends[1], STDOUT_FILENO);
            ::dup2(pipe_ends[1], STDERR_FILENO);
            ::close(pipe_ends[0]);
            std::signal(SIGXFSZ, SIG_IGN);  // the write fails instead of ending the process
            const rlimit limit{max_bytes, max_bytes};
            if (::chdir(dir.path.c_str()) != 0 || ::setrlimit(RLIMIT_FSIZE, &limit) != 0)
                ::_exit(99);
            ::execl(MORVANE_BINARY, MORVANE_BINARY, "--headless", recording.c_str(), static_cast<char*>(nullptr));
            ::_exit(98);
        }
        ::close(pipe_ends[1]);
        output.clear();
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0)
            output.append(buffer, static_cast<std::size_t>(n));
        ::close(pipe_ends[0]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
#endif
};

TEST_F(BadInput, RecordingWithoutATapeEndsNormallyAndSaysSo)
{
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* message;
        const char* log;
    };
    const char* const pause = "\n00:00-00:10 *** Pause - 00:10 ***\n\n";
    const Case cases[] = {
        {"empty", {}, "no tape blocks found in rec.raw (it is empty)", ""},
        {"one byte", {0x80}, "no tape blocks found in rec.raw (it holds not one whole sample)", ""},
        {"odd length", std::vector<std::uint8_t>(96001, 0x40), "no tape blocks found in rec.raw (00:01 of sound)",
         ""},
        {"random bytes", payload(288000, 7), "no tape blocks found in rec.raw (00:03 of sound)", ""},
        // Silence longer than a pause between blocks has its pause line.
        {"silence", std::vector<std::uint8_t>(960000, 0), "no tape blocks found in rec.raw (00:10 of sound)", pause},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir.path / "rec");
        test_support::write_file(dir.file("rec.raw"), c.bytes);
        EXPECT_EQ(morvane("rec.raw"), 0) << output;
        EXPECT_NE(output.find(c.message), std::string::npos) << output;
        EXPECT_EQ(entries_of(dir.path / "rec"), std::vector<std::string>{"Log.txt"});
        EXPECT_EQ(log("rec"), test_support::native_text(c.log));
    }
}

TEST_F(BadInput, NoRecordingToReadIsAFatalErrorThatCreatesNothing)
{
    fs::create_directory(dir.path / "folder.wav");
    struct Case {
        const char* recording;
        const char* detail;
    };
    std::vector<Case> cases = {
        {"missing.wav", "missing.wav: No such file or directory"},
        {"folder.wav", "folder.wav is a folder, not a recording"},
    };
#ifndef _WIN32
    fs::create_symlink("loop2.wav", dir.path / "loop1.wav");
    fs::create_symlink("loop1.wav", dir.path / "loop2.wav");
    fs::create_symlink("gone.wav", dir.path / "dangling.wav");
    cases.push_back({"loop1.wav", "loop1.wav: Too many levels of symbolic links"});
    cases.push_back({"dangling.wav", "dangling.wav: No such file or directory"});
    if (::geteuid() != 0) {  // root reads whatever the permissions say
        test_support::write_file(dir.file("locked.wav"), {0, 0});
        fs::permissions(dir.path / "locked.wav", fs::perms::none);
        cases.push_back({"locked.wav", "locked.wav: Permission denied"});
    }
#endif
    const auto before = entries_of(dir.path);
    for (const Case& c : cases) {
        EXPECT_EQ(morvane(c.recording), 1) << c.recording;
        EXPECT_NE(output.find("System Error! Файл не найден!\n" + std::string(c.detail)), std::string::npos)
            << output;
    }
    EXPECT_EQ(entries_of(dir.path), before);
}

TEST_F(BadInput, OutputFolderThatCannotBeMadeIsAFatalErrorAndNothingIsWritten)
{
    test_support::write_file(dir.file("x.wav"), std::vector<std::uint8_t>(4000, 0));
    test_support::write_file(dir.file(".wav"), std::vector<std::uint8_t>(4000, 0));
    fs::create_directory(dir.path / "file");
    test_support::write_file(dir.file("file/x"), {'k', 'e', 'p', 't'});
    struct Case {
        const char* name;
        const char* folder;  // where the program runs
        const char* recording;
        const char* detail;
    };
    std::vector<Case> cases = {
        {"a file of the folder's name", "file", "../x.wav", "a file named x is in the way"},
        {"nothing before the extension", ".", ".wav", "nothing before its extension"},
    };
    std::vector<std::string> entries = {".wav", "file", "x.wav"};
#ifndef _WIN32
    fs::create_directory(dir.path / "link");
    fs::create_symlink("nowhere", dir.path / "link" / "x");
    cases.push_back({"a link to nowhere of the folder's name", "link", "../x.wav",
                     "cannot enter the folder x: No such file or directory"});
    entries.push_back("link");
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(test_support::run_program(MORVANE_BINARY, {"--headless", c.recording}, dir.path / c.folder, output), 1);
        EXPECT_NE(output.find("System Error! Can't create output folder!\n"), std::string::npos) << output;
        EXPECT_NE(output.find(c.detail), std::string::npos) << output;
    }
#ifndef _WIN32
    // A program cannot be started in a folder that is gone: a shell removes
    // it after entering it.
    fs::create_directory(dir.path / "gone");
    EXPECT_EQ(test_support::run_tool("sh", {"-c", "cd gone && rmdir ../gone && exec " MORVANE_BINARY " --headless ../x.wav"},
                                     dir.path, output),
              1);
    EXPECT_NE(output.find("System Error! Can't create output folder!\n"), std::string::npos) << output;
    EXPECT_NE(output.find("cannot create the folder x: No such file or directory"), std::string::npos) << output;
    EXPECT_EQ(entries_of(dir.path / "link"), std::vector<std::string>{"x"});
#endif
    // No Log.txt or TAP file went anywhere else instead.
    EXPECT_EQ(entries_of(dir.path / "file"), std::vector<std::string>{"x"});
    EXPECT_EQ(test_support::read_text(dir.file("file/x")), "kept");
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries_of(dir.path), entries);
}

TEST_F(BadInput, TapFileThatCannotBeCreatedLosesOnlyItsOwnBlocks)
{
    const Tape tape = two_programs();
    write_tape("tape.wav", tape.all());
    // A folder stands where the first TAP file must go.
    fs::create_directories(dir.path / "tape" / "000_loader.tap");
    EXPECT_EQ(morvane("tape.wav"), 1) << output;

    EXPECT_EQ(count_of(output, "not stored: cannot create 000_loader.tap: Is a directory"), 4u) << output;
    EXPECT_NE(output.find("morvane: 4 blocks could not be stored in tape (see above and its Log.txt)"),
              std::string::npos)
        << output;
    // The rest goes on as in a run without the failure: same numbers, same bytes.
    EXPECT_EQ(test_support::read_file(dir.file("tape/001_game.tap")), tap_of(tape.game));
    EXPECT_EQ(entries_of(dir.path / "tape"), (std::vector<std::string>{"000_loader.tap", "001_game.tap", "Log.txt", "tape.tzx"}));

    // Every block keeps its line; each lost one is followed by the reason.
    std::vector<std::string> tail;
    for (const std::string& line : test_support::text_lines(log("tape")))
        if (line.find("Checksum") != std::string::npos || line.find("not stored") != std::string::npos)
            tail.push_back(line.find("Checksum") != std::string::npos ? "block" : line);
    const std::string lost = "The block above was not stored: cannot create 000_loader.tap: Is a directory";
    EXPECT_EQ(tail, (std::vector<std::string>{"block", lost, "block", lost, "block", lost, "block", lost, "block",
                                              "block"}));
}

#ifndef _WIN32
TEST_F(BadInput, FullDiscLosesOnlyTheBlocksThatDidNotFit)
{
    const Tape tape = two_programs();
    write_tape("tape.wav", tape.all());

    // A disc with no room at all for the first TAP file.
    fs::create_directory(dir.path / "tape");
    fs::create_symlink("/dev/full", dir.path / "tape" / "000_loader.tap");
    EXPECT_EQ(morvane("tape.wav"), 1) << output;
    EXPECT_EQ(count_of(output, "not stored: cannot write 000_loader.tap: No space left on device"), 4u) << output;
    EXPECT_EQ(count_of(log("tape"), "The block above was not stored: cannot write 000_loader.tap: No space left"),
              4u);
    EXPECT_EQ(test_support::read_file(dir.file("tape/001_game.tap")), tap_of(tape.game));
    EXPECT_TRUE(fs::is_symlink(dir.path / "tape" / "000_loader.tap"));

    // A disc that fills up in the middle of the fourth block: the file keeps
    // the three whole records before it, and no part of the fourth.
    fs::remove_all(dir.path / "tape");
    EXPECT_EQ(morvane_on_small_disc("tape.wav", 3000), 1) << output;
    EXPECT_EQ(count_of(output, "not stored: cannot write 000_loader.tap: File too large"), 1u) << output;
    const std::vector<Block> stored(tape.loader.begin(), tape.loader.begin() + 3);
    EXPECT_EQ(test_support::read_file(dir.file("tape/000_loader.tap")), tap_of(stored));
    EXPECT_EQ(test_support::read_file(dir.file("tape/001_game.tap")), tap_of(tape.game));
    EXPECT_EQ(count_of(log("tape"), "Checksum: OK"), 6u);
    EXPECT_EQ(count_of(log("tape"), "The block above was not stored"), 1u);

    // A disc too full for a single record or line: no empty TAP file is left
    // behind, and the log holds no part of a line.
    fs::remove_all(dir.path / "tape");
    EXPECT_EQ(morvane_on_small_disc("tape.wav", 15), 1) << output;
    EXPECT_EQ(count_of(output, "not stored: cannot write 000_loader.tap: File too large"), 4u) << output;
    EXPECT_EQ(count_of(output, "not stored: cannot write 001_game.tap: File too large"), 2u) << output;
    EXPECT_NE(output.find("cannot write tape/Log.txt: File too large"), std::string::npos) << output;
    EXPECT_EQ(entries_of(dir.path / "tape"), std::vector<std::string>{"Log.txt"});
    EXPECT_EQ(log("tape"), "");
}

TEST_F(BadInput, LogThatCannotBeWrittenIsReportedAndTheTapFilesAreComplete)
{
    const Tape tape = two_programs();
    write_tape("tape.wav", tape.all());
    fs::create_directory(dir.path / "tape");
    fs::create_symlink("/dev/full", dir.path / "tape" / "Log.txt");
    EXPECT_EQ(morvane("tape.wav"), 1) << output;
    EXPECT_NE(output.find("cannot write tape/Log.txt: No space left on device; the lines from 00:00 of the "
                          "recording on are missing from it"),
              std::string::npos)
        << output;
    EXPECT_EQ(test_support::read_file(dir.file("tape/000_loader.tap")), tap_of(tape.loader));
    EXPECT_EQ(test_support::read_file(dir.file("tape/001_game.tap")), tap_of(tape.game));
}

TEST_F(BadInput, LogFillingTheDiscKeepsItsOldLinesAndEndsWithAWholeEntry)
{
    const std::vector<Block> blocks = {synth::make_header(0, "game", 100, 1, 100),
                                       synth::make_block(0xFF, payload(100, 3))};
    write_tape("tape.wav", blocks);
    // Room for the earlier runs' lines and the first block's entry only.
    const rlim_t room = 2000;
    std::string old_lines;
    while (old_lines.size() < room - 150)
        old_lines += "an earlier run's line\n";
    fs::create_directory(dir.path / "tape");
    test_support::write_file(dir.file("tape/Log.txt"), std::vector<std::uint8_t>(old_lines.begin(), old_lines.end()));

    EXPECT_EQ(morvane_on_small_disc("tape.wav", room), 1) << output;
    EXPECT_NE(output.find("cannot write tape/Log.txt: File too large"), std::string::npos) << output;
    const std::string text = log("tape");
    ASSERT_EQ(text.rfind(old_lines, 0), 0u);
    EXPECT_EQ(text.substr(old_lines.size(), 28), "\nFilename: 000_game.tap\n00:0");
    EXPECT_EQ(count_of(text, "Checksum: OK"), 1u) << text;
    EXPECT_EQ(text.back(), '\n') << text;
    EXPECT_EQ(test_support::read_file(dir.file("tape/000_game.tap")), tap_of(blocks));
}
#endif

}  // namespace
