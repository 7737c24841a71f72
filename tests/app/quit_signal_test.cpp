// Ending a run from outside: SIGINT or SIGTERM ends it at the next display
// page, with the log and the TAP file complete up to the last block written.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <sstream>
#include <thread>

#include "synth/tape_synth.h"
#include "test_support.h"

namespace {

using test_support::ScratchDir;

pid_t start_morvane(const std::string& folder, const std::string& recording)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(folder.c_str()) != 0)
            ::_exit(99);
        ::execl(MORVANE_BINARY, MORVANE_BINARY, "--headless", recording.c_str(), static_cast<char*>(nullptr));
        ::_exit(98);
    }
    return pid;
}

TEST(QuitSignal, LeavesCompleteFilesBehind)
{
    for (int signal_number : {SIGINT, SIGTERM}) {
        ScratchDir dir;
        // Many small blocks: a run long enough to be interrupted in the middle.
        std::vector<synth::Block> blocks;
        for (int i = 0; i < 400; ++i) {
            std::vector<std::uint8_t> payload(40);
            for (std::size_t j = 0; j < payload.size(); ++j)
                payload[j] = static_cast<std::uint8_t>(i * 31 + j);
            blocks.push_back(synth::make_block(0xFF, payload));
        }
        synth::SynthOptions options;
        options.pilot_data = 600;
        options.pause_ms = 300;
        std::string error;
        ASSERT_TRUE(synth::write_wav(dir.file("long.wav"), synth::synthesize_tap(blocks, options), error)) << error;

        // The tape through a pipe, then silence until the run has ended: the
        // signal always comes in the middle of the run, however fast or busy
        // the machine is.
        test_support::EndlessRecording feed(dir.file("long.raw"), test_support::read_file(dir.file("long.wav")));
        ASSERT_TRUE(feed.ready()) << "no named pipe";
        const pid_t pid = start_morvane(dir.path.string(), "long.raw");
        ASSERT_GT(pid, 0);
        // Wait until the first TAP file holds a block, then ask the run to end.
        const auto tap_path = dir.path / "long" / "000_Noname.tap";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
        std::error_code missing;
        while (std::filesystem::file_size(tap_path, missing) == 0 || missing) {
            if (std::chrono::steady_clock::now() > deadline)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ::kill(pid, signal_number);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 128 + signal_number);

        // Every block line written is whole, and the TAP file holds exactly
        // those blocks, each a complete record.
        const std::string log = test_support::read_text((dir.path / "long" / "Log.txt").string());
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back(), '\n');
        std::istringstream lines(log);
        int block_lines = 0;
        for (std::string line; std::getline(lines, line);)
            if (line.find("Checksum: OK") != std::string::npos)
                ++block_lines;
        std::vector<synth::Block> decoded;
        ASSERT_TRUE(synth::parse_tap(test_support::read_file(tap_path.string()), decoded, error)) << error;
        EXPECT_EQ(static_cast<int>(decoded.size()), block_lines);
        ASSERT_GT(decoded.size(), 0u);
        EXPECT_LE(decoded.size(), blocks.size());
        for (std::size_t i = 0; i < decoded.size(); ++i)
            EXPECT_EQ(decoded[i], blocks[i]) << "block " << i;
    }
}

}  // namespace
