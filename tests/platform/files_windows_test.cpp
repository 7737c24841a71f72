// Windows' own rules for the files of a run: a file that another program
// holds open without sharing it, and the forms a recording's path takes
// there (drive letters, either slash, the \\?\ and \\.\ prefixes).
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "synth/tape_synth.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using test_support::ScratchDir;

struct WindowsFiles : ::testing::Test {
    ScratchDir dir;
    std::string output;
    std::vector<synth::Block> blocks = {synth::make_header(0, "loader", 200, 10, 200),
                                        synth::make_block(0xFF, test_support::random_bytes(200, 9))};

    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(synth::write_wav(dir.file("tape.wav"), synth::synthesize_tap(blocks, synth::SynthOptions{}), error))
            << error;
    }
    int morvane(const std::string& recording, const fs::path& folder)
    {
        return test_support::run_program(MORVANE_BINARY, {"--headless", recording}, folder, output);
    }
};

// Opens a file as another program may: for reading, sharing nothing.
struct HeldFile {
    HANDLE handle;
    explicit HeldFile(const fs::path& path)
        : handle(CreateFileW(path.wstring().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr))
    {
    }
    ~HeldFile()
    {
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
    }
};

TEST_F(WindowsFiles, FilesHeldByAnotherProgramAreReportedAndKept)
{
    ASSERT_EQ(morvane("tape.wav", dir.path), 0) << output;
    const fs::path tap = dir.path / "tape" / "000_loader.tap";
    const std::vector<std::uint8_t> earlier = test_support::read_file(tap.string());
    ASSERT_FALSE(earlier.empty());

    // The TAP file cannot be replaced while it is held: its blocks stay in
    // the incomplete file beside it, as when a run cannot finish a file.
    {
        HeldFile held(tap);
        ASSERT_NE(held.handle, INVALID_HANDLE_VALUE);
        EXPECT_EQ(morvane("tape.wav", dir.path), 1) << output;
        EXPECT_NE(output.find("000_loader.tap: Permission denied"), std::string::npos) << output;
    }
    EXPECT_EQ(test_support::read_file(tap.string()), earlier);

    // A held log: nothing can be written, as with a log that cannot be created.
    {
        HeldFile held(dir.path / "tape" / "Log.txt");
        ASSERT_NE(held.handle, INVALID_HANDLE_VALUE);
        EXPECT_EQ(morvane("tape.wav", dir.path), 1) << output;
        EXPECT_NE(output.find("System Error! Can't create Log File!"), std::string::npos) << output;
        EXPECT_NE(output.find("Permission denied"), std::string::npos) << output;
    }
    EXPECT_EQ(test_support::read_file(tap.string()), earlier);
}

TEST_F(WindowsFiles, EveryFormOfARecordingsPathNamesTheFolderInTheCurrentOne)
{
    fs::create_directory(dir.path / "tapes");
    fs::create_directory(dir.path / "work");
    std::wstring full = fs::absolute(dir.path).wstring();
    for (wchar_t& c : full)
        if (c == L'/')
            c = L'\\';
    const std::string windows = fs::path(full).string();  // drive letter and backslashes
    std::string forward = windows;
    for (char& c : forward)
        if (c == '\\')
            c = '/';
    struct Case {
        const char* name;
        std::string recording;
        const char* folder;
    };
    const Case cases[] = {
        {"drive letter and backslashes", windows + "\\tapes\\back.wav", "back"},
        {"forward slashes", forward + "/tapes/fore.wav", "fore"},
        {"both", windows + "\\tapes/mixed.side1.wav", "mixed.side1"},
        {"the long-path prefix", "\\\\?\\" + windows + "\\tapes\\long.wav", "long"},
        {"the device prefix", "\\\\.\\" + windows + "\\tapes\\device.wav", "device"},
        {"a folder of the current drive", windows.substr(2) + "\\tapes\\rooted.wav", "rooted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::copy_file(dir.path / "tape.wav", dir.path / "tapes" / (std::string(c.folder) + ".wav"));
        ASSERT_EQ(morvane(c.recording, dir.path / "work"), 0) << c.recording << "\n" << output;
        EXPECT_TRUE(fs::exists(dir.path / "work" / c.folder / "000_loader.tap")) << c.recording << "\n" << output;
    }
    std::vector<std::string> folders;
    for (const auto& entry : fs::directory_iterator(dir.path / "work"))
        folders.push_back(entry.path().filename().string());
    std::sort(folders.begin(), folders.end());
    EXPECT_EQ(folders, (std::vector<std::string>{"back", "device", "fore", "long", "mixed.side1", "rooted"}));
}

}  // namespace
