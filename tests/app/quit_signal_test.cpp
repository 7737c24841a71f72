// Ending a run from outside: SIGINT or SIGTERM (Ctrl+C or Ctrl+Break in a
// Windows console) ends it at the next display page, with the log and the
// TAP file complete up to the last block written.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "synth/tape_synth.h"
#include "test_support.h"

namespace {

using test_support::ScratchDir;

TEST(QuitSignal, LeavesCompleteFilesBehind)
{
    for (const test_support::QuitRequest& request : test_support::quit_requests()) {
        SCOPED_TRACE(request.name);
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

        // The tape, then silence until the run has ended: the request always
        // comes in the middle of the run, however fast or busy the machine
        // is. On POSIX the recording is a pipe that goes on until the test
        // closes it; on Windows the tape is followed by ten minutes of silence.
#ifdef _WIN32
        auto bytes = test_support::read_file(dir.file("long.wav"));
        bytes.resize(bytes.size() + 600 * 2 * 48000);
        test_support::write_file(dir.file("long.raw"), bytes);
#else
        test_support::EndlessRecording feed(dir.file("long.raw"), test_support::read_file(dir.file("long.wav")));
        ASSERT_TRUE(feed.ready()) << "no named pipe";
#endif
        auto run = test_support::start_program(MORVANE_BINARY, {"--headless", "long.raw"}, dir.path,
                                               dir.path / "output.txt");
        ASSERT_TRUE(run.started());
        // Wait until the first TAP file holds a block, then ask the run to end.
        const auto tap_path = dir.path / "long" / "000_Noname.tap";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
        std::error_code missing;
        while (std::filesystem::file_size(tap_path, missing) == 0 || missing) {
            if (std::chrono::steady_clock::now() > deadline)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_TRUE(test_support::ask_to_quit(run, request));
        EXPECT_EQ(test_support::wait_program(run), request.status);

        // Every block line written is whole, and the TAP file holds exactly
        // those blocks, each a complete record.
        const std::string log = test_support::read_text((dir.path / "long" / "Log.txt").string());
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back(), '\n');
        int block_lines = 0;
        for (const std::string& line : test_support::text_lines(log))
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
