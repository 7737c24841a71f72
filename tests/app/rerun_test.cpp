// Decoding a recording again into the folder of an earlier run: a TAP file
// of the earlier run is replaced only by a complete one. However the second
// run ends (killed at any moment, interrupted, or run to the end), every TAP
// file of the first run is either its own bytes or the new complete file,
// and what an interrupted run stored is kept beside it under a name that
// says it is incomplete.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>

#include "synth/tape_synth.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using test_support::ScratchDir;

test_support::StartedProgram start_morvane(const fs::path& folder, const std::string& recording,
                                           const fs::path& stderr_file)
{
    return test_support::start_program(MORVANE_BINARY, {"--headless", recording}, folder, stderr_file);
}

// Every regular file in the folder with its bytes.
std::map<std::string, std::vector<std::uint8_t>> folder_files(const fs::path& folder)
{
    std::map<std::string, std::vector<std::uint8_t>> files;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file())
            files[entry.path().filename().string()] = test_support::read_file(entry.path().string());
    return files;
}

bool poll_until(const std::function<bool()>& done)
{
    for (int i = 0; i < 600000; ++i) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return false;
}

std::uintmax_t size_of(const fs::path& file)
{
    std::error_code error;
    const std::uintmax_t size = fs::file_size(file, error);
    return error ? 0 : size;
}

struct Rerun : ::testing::Test {
    ScratchDir dir;
    std::vector<synth::Block> blocks;
    std::map<std::string, std::vector<std::uint8_t>> first_run;

    fs::path out() const { return dir.path / "tape"; }

    void SetUp() override
    {
        // Two programs, each a header and a long data block, so that each TAP
        // file is being written for a good while.
        for (const char* name : {"first", "second"}) {
            const auto payload = test_support::random_bytes(20000, name[0]);
            const auto length = static_cast<std::uint16_t>(payload.size());
            // A Program header begins a TAP file named after it.
            blocks.push_back(synth::make_header(0, name, length, 32768, length));
            blocks.push_back(synth::make_block(0xFF, payload));
        }
        synth::SynthOptions options;
        options.pause_ms = 200;
        std::string error;
        ASSERT_TRUE(synth::write_wav(dir.file("tape.wav"), synth::synthesize_tap(blocks, options), error)) << error;

        auto run = start_morvane(dir.path, "tape.wav", dir.path / "first.err");
        ASSERT_TRUE(run.started());
        ASSERT_EQ(test_support::wait_program(run), 0);
        first_run = folder_files(out());
        ASSERT_EQ(first_run.count("000_first.tap"), 1u);
        ASSERT_EQ(first_run.count("001_second.tap"), 1u);
    }

    // The first run's TAP files are whole, whatever became of the second run;
    // a file it left incomplete holds whole blocks of the tape, in order.
    void expect_earlier_files_intact(const std::string& when)
    {
        const auto now = folder_files(out());
        for (const auto& [name, bytes] : first_run) {
            if (name == "Log.txt")
                continue;
            ASSERT_EQ(now.count(name), 1u) << name << " is gone " << when;
            EXPECT_EQ(now.at(name), bytes) << name << " changed " << when;
        }
        for (const auto& [name, bytes] : now) {
            if (first_run.count(name))
                continue;
            ASSERT_NE(name.find(".incomplete.tap"), std::string::npos) << "unexpected file " << name << " " << when;
            std::vector<synth::Block> decoded;
            std::string error;
            EXPECT_TRUE(synth::parse_tap(bytes, decoded, error)) << name << " " << when << ": " << error;
            const std::size_t first = name.rfind("000_", 0) == 0 ? 0 : 2;
            for (std::size_t i = 0; i < decoded.size(); ++i)
                EXPECT_EQ(decoded[i], blocks[first + i]) << name << " block " << i << " " << when;
        }
    }
};

TEST_F(Rerun, KilledAtAnyMomentLeavesTheEarlierFilesWhole)
{
    const fs::path first_temp = out() / "000_first.incomplete.tap";
    const fs::path second_temp = out() / "001_second.incomplete.tap";
    const struct {
        const char* when;
        std::function<bool()> ready;
    } moments[] = {
        {"at once", [] { return true; }},
        {"when the first file is begun", [&] { return fs::exists(first_temp); }},
        {"with the first file's header stored", [&] { return size_of(first_temp) > 0; }},
        {"when the second file is begun", [&] { return fs::exists(second_temp); }},
        {"with the second file's header stored", [&] { return size_of(second_temp) > 0; }},
    };
    for (const auto& moment : moments) {
        auto run = start_morvane(dir.path, "tape.wav", dir.path / "second.err");
        ASSERT_TRUE(run.started());
        const bool reached = poll_until(moment.ready);
        test_support::kill_program(run);
        test_support::wait_program(run);
        EXPECT_TRUE(reached) << moment.when;
        expect_earlier_files_intact(std::string("after killing it ") + moment.when);
    }
}

TEST_F(Rerun, InterruptedRunSaysWhereItsBlocksAre)
{
    const fs::path second_temp = out() / "001_second.incomplete.tap";
    auto run = start_morvane(dir.path, "tape.wav", dir.path / "second.err");
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(poll_until([&] { return size_of(second_temp) > 0; }));
    const test_support::QuitRequest interrupt = test_support::quit_requests().front();
    ASSERT_TRUE(test_support::ask_to_quit(run, interrupt));
    EXPECT_EQ(test_support::wait_program(run), interrupt.status);
    expect_earlier_files_intact(std::string("after ") + interrupt.name);

    // The first file was complete and took its name; the second keeps the
    // earlier run's bytes, and this run's blocks for it stay beside it.
    const auto now = folder_files(out());
    ASSERT_EQ(now.count("001_second.incomplete.tap"), 1u);
    EXPECT_EQ(now.count("000_first.incomplete.tap"), 0u);
    const std::string message = test_support::read_text(dir.file("second.err"));
    EXPECT_NE(message.find("tape/001_second.incomplete.tap"), std::string::npos) << message;
    const std::string log = test_support::read_text((out() / "Log.txt").string());
    EXPECT_NE(log.find("its blocks from this run are in 001_second.incomplete.tap, and 001_second.tap is still the "
                       "earlier run's"),
              std::string::npos)
        << log;
}

TEST_F(Rerun, CompleteRunReplacesTheFilesAndLeavesNoTemporaryOne)
{
    // The earlier file holds something else (an older version's output, say):
    // the complete new file takes its place.
    test_support::write_file((out() / "001_second.tap").string(), {1, 0, 0x55});
    auto run = start_morvane(dir.path, "tape.wav", dir.path / "second.err");
    ASSERT_TRUE(run.started());
    ASSERT_EQ(test_support::wait_program(run), 0);
    const auto now = folder_files(out());
    for (const auto& [name, bytes] : first_run) {
        if (name != "Log.txt") {
            EXPECT_EQ(now.at(name), bytes) << name;
        }
    }
    EXPECT_EQ(now.size(), first_run.size());
}

}  // namespace
