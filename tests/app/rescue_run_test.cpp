// The rescue pass in whole runs: blocks the first pass fails on in heavy
// noise are decoded again and written as the tape holds them; --no-rescue
// leaves them as the first pass made them.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/e2e_support.h"
#include "synth/tape_synth.h"
#include "test_support.h"

namespace {

using synth::Block;

std::vector<Block> noisy_tape_blocks()
{
    const std::vector<std::uint8_t> program = test_support::random_bytes(120, 31);
    std::vector<Block> blocks = {synth::make_header(0, "noisy", static_cast<std::uint16_t>(program.size()), 10,
                                                    static_cast<std::uint16_t>(program.size())),
                                 synth::make_block(0xFF, program)};
    for (const unsigned seed : {32u, 33u, 34u}) {
        const std::vector<std::uint8_t> code = test_support::random_bytes(300 + 200 * (seed - 32), seed);
        blocks.push_back(synth::make_header(3, "code", static_cast<std::uint16_t>(code.size()), 32768, 0));
        blocks.push_back(synth::make_block(0xFF, code));
    }
    return blocks;
}

// White noise at 6 dB: the first pass fails on nearly every block.
std::string write_noisy_tape(const test_support::ScratchDir& dir)
{
    synth::SynthOptions options;
    options.noise_db = 6;
    options.pilot_header = 1500;
    options.pilot_data = 800;
    options.pause_ms = 700;
    options.lead_in_ms = 200;
    options.seed = 3;
    const std::string path = dir.file("noisy.wav");
    std::string error;
    EXPECT_TRUE(synth::write_wav(path, synth::synthesize_tap(noisy_tape_blocks(), options), error)) << error;
    return path;
}

TEST(RescueRun, FailedBlocksAreRescuedAndTheFirstPassPiecesLeftOut)
{
    test_support::ScratchDir dir;
    const std::string recording = write_noisy_tape(dir);
    const std::vector<Block> blocks = noisy_tape_blocks();
    e2e::expect_decodes_to(dir.path, recording, {{"000_noisy.tap", blocks}});

    const std::string log = test_support::read_text(dir.file("noisy/Log.txt"));
    EXPECT_NE(log.find(test_support::native_text(", Checksum: OK, Rescued\n")), std::string::npos) << log;
    EXPECT_EQ(log.find("Error"), std::string::npos) << log;
}

TEST(RescueRun, NoRescueLeavesTheFailedBlocksAndSaysNothingOfRescues)
{
    test_support::ScratchDir dir;
    const std::string recording = write_noisy_tape(dir);
    std::string output;
    ASSERT_EQ(test_support::run_program(MORVANE_BINARY, {"--headless", "--no-rescue", "noisy.wav"}, dir.path, output), 0);
    EXPECT_EQ(output.find("rescued"), std::string::npos) << output;
    const std::string log = test_support::read_text(dir.file("noisy/Log.txt"));
    EXPECT_NE(log.find("Checksum: Error"), std::string::npos) << log;
    EXPECT_EQ(log.find("Rescued"), std::string::npos) << log;

    std::filesystem::remove_all(dir.path / "noisy");
    ASSERT_EQ(test_support::run_program(MORVANE_BINARY, {"--headless", "noisy.wav"}, dir.path, output), 0);
    EXPECT_NE(output.find(" rescued), in "), std::string::npos) << output;
}

// A recording that is converted (44.1 kHz stereo FLAC) has its stretches
// converted again for the rescue pass, aligned with the first pass's samples.
TEST(RescueRun, ConvertedRecordingIsRescuedToo)
{
    if (!test_support::have_tool("sox"))
        GTEST_SKIP() << "sox is not installed";
    test_support::ScratchDir dir;
    write_noisy_tape(dir);
    std::string output;
    ASSERT_EQ(test_support::run_tool("sox", test_support::words("-V1 noisy.wav -r 44100 -c 2 noisy.flac"), dir.path, output),
              0)
        << output;
    std::filesystem::remove(dir.path / "noisy.wav");
    e2e::expect_decodes_to(dir.path, dir.file("noisy.flac"), {{"000_noisy.tap", noisy_tape_blocks()}});
    const std::string log = test_support::read_text(dir.file("noisy/Log.txt"));
    EXPECT_NE(log.find(test_support::native_text(", Rescued\n")), std::string::npos) << log;
}

// Blocks without pauses between them, one of them without a single zero bit,
// a little fast and with some hiss: the first pass fails on several, the
// rescue pass must end each block at the next one's pilot and give them all.
TEST(RescueRun, BlocksWithoutPausesAreAllGiven)
{
    std::vector<Block> blocks;
    std::string error;
    ASSERT_TRUE(synth::read_tap(SOURCE_DIR "/demo/demo.tap", blocks, error)) << error;
    blocks.insert(blocks.begin() + 2, synth::make_block(0xFF, std::vector<std::uint8_t>(30, 0xFF)));
    synth::SynthOptions options;
    options.speed = 1.08;
    options.pause_ms = 0;
    options.pilot_header = 3000;
    options.pilot_data = 1500;
    options.noise_db = 30;
    test_support::ScratchDir dir;
    ASSERT_TRUE(synth::write_wav(dir.file("back.wav"), synth::synthesize_tap(blocks, options), error)) << error;
    e2e::expect_decodes_to(dir.path, dir.file("back.wav"), {{"000_morvane.tap", blocks}});
}

// A tape recorded far too quietly (peaks at -50 dBFS, with hiss): the first
// pass takes none of its pilots, so no block fails to start a rescue from.
// The long stretch that is as loud as a tape is searched by the rescue pass
// and gives every block; --no-rescue gives none, as before.
TEST(RescueRun, StretchWhereTheFirstPassFoundNothingIsSearched)
{
    synth::SynthOptions options;
    options.amplitude = 100;
    options.noise_db = 20;
    options.pilot_header = 1500;
    options.pilot_data = 800;
    options.pause_ms = 700;
    options.seed = 5;
    test_support::ScratchDir dir;
    std::string error;
    ASSERT_TRUE(synth::write_wav(dir.file("quiet.wav"), synth::synthesize_tap(noisy_tape_blocks(), options), error))
        << error;
    std::string output;
    ASSERT_EQ(test_support::run_program(MORVANE_BINARY, {"--headless", "--no-rescue", "--no-tzx", "quiet.wav"}, dir.path,
                                        output),
              0);
    EXPECT_NE(output.find(": 0 blocks"), std::string::npos) << output;
    std::filesystem::remove_all(dir.path / "quiet");
    e2e::expect_decodes_to(dir.path, dir.file("quiet.wav"), {{"000_noisy.tap", noisy_tape_blocks()}});
}

}  // namespace
