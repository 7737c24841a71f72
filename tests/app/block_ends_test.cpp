// How blocks end: in tape hiss after a block without zero pairs, right before
// the next block's pilot, and at the end of the recording.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "synth/tape_synth.h"
#include "test_support.h"

namespace {

using test_support::ScratchDir;

struct BlockEnds : ::testing::Test {
    ScratchDir dir;
    std::string output;

    // Renders the blocks, decodes them and returns the log's block lines.
    std::vector<std::string> decode(const std::vector<synth::Block>& blocks, const synth::SynthOptions& options,
                                    std::size_t keep_samples = 0)
    {
        auto samples = synth::synthesize_tap(blocks, options);
        if (keep_samples)
            samples.resize(keep_samples);
        std::string error;
        EXPECT_TRUE(synth::write_wav(dir.file("rec.wav"), samples, error)) << error;
        EXPECT_EQ(test_support::run_program(MORVANE_BINARY, {"--headless", "rec.wav"}, dir.path, output), 0) << output;
        std::vector<std::string> lines;
        for (const std::string& line : test_support::text_lines(test_support::read_text(dir.file("rec/Log.txt"))))
            if (!line.empty() && line.rfind("Filename:", 0) != 0)
                lines.push_back(line);
        return lines;
    }
};

TEST_F(BlockEnds, BlocksWithoutZeroPairsEndInTapeHiss)
{
    // All-ones blocks and a bare flag-and-checksum block never form a zero
    // pair; the hiss after them must not pass for zero bits.
    const std::vector<synth::Block> blocks = {
        synth::make_block(0xFF, std::vector<std::uint8_t>(20, 0xFF)),
        synth::make_block(0xFF, {}),
        synth::make_block(0xFF, {0x12, 0x34}),
    };
    synth::SynthOptions options;
    options.noise_db = 40;
    options.noise_hz = 1500;
    options.pilot_data = 800;
    const auto lines = decode(blocks, options);
    ASSERT_EQ(lines.size(), 3u) << output;
    for (const auto& line : lines)
        EXPECT_NE(line.find("Checksum: OK"), std::string::npos) << line;
    EXPECT_NE(lines[0].find("Len: 00022"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("Len: 00002"), std::string::npos) << lines[1];
    EXPECT_EQ(test_support::read_file(dir.file("rec/000_Noname.tap")),
              [&] {
                  std::vector<std::uint8_t> tap;
                  std::string error;
                  synth::make_tap(blocks, tap, error);
                  return tap;
              }());
}

TEST_F(BlockEnds, NextPilotWithoutPauseEndsTheBlockWithoutAFloatCount)
{
    std::vector<std::uint8_t> payload(64);
    for (std::size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<std::uint8_t>(i * 7 + 3);
    const std::vector<synth::Block> blocks = {
        synth::make_header(3, "first", payload.size(), 32768, 32768),
        synth::make_block(0xFF, payload),
        synth::make_header(3, "second", payload.size(), 32768, 32768),
    };
    synth::SynthOptions options;
    options.pause_ms = 0;
    options.pilot_header = 2000;
    options.pilot_data = 2000;
    const auto lines = decode(blocks, options);
    ASSERT_EQ(lines.size(), 3u) << output;
    for (const auto& line : lines) {
        EXPECT_NE(line.find("Checksum: OK"), std::string::npos) << line;
        // The ten pilot-like cycles that ended the block are not counted as gaps.
        EXPECT_EQ(line.find("Float0: 9"), std::string::npos) << line;
    }
}

TEST_F(BlockEnds, RecordingEndingInsideABlockKeepsItsStartTime)
{
    std::vector<std::uint8_t> payload(2000, 0x55);
    const std::vector<synth::Block> blocks = {synth::make_block(0xFF, payload)};
    synth::SynthOptions options;
    options.lead_in_ms = 5000;  // the block starts after a pause of more than four seconds
    options.pilot_data = 3223;
    // Cut the recording about three seconds into the data.
    const auto lines = decode(blocks, options, 48000 * (5 + 2 + 3));
    ASSERT_EQ(lines.size(), 2u) << output;
    EXPECT_EQ(lines[0], "00:00-00:05 *** Pause - 00:05 ***");
    EXPECT_EQ(lines[1].substr(0, 11), "00:05-00:10") << lines[1];
    EXPECT_NE(lines[1].find("Checksum: Error"), std::string::npos) << lines[1];
}

}  // namespace
