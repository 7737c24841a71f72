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

// Short pilots and pauses, and hiss at `noise_db`.
synth::SynthOptions short_tape_options(double noise_db)
{
    synth::SynthOptions options;
    options.noise_db = noise_db;
    options.pilot_header = 1500;
    options.pilot_data = 800;
    options.pause_ms = 700;
    options.lead_in_ms = 200;
    options.seed = 3;
    return options;
}

// White noise at 6 dB: the first pass fails on nearly every block.
std::string write_noisy_tape(const test_support::ScratchDir& dir)
{
    const synth::SynthOptions options = short_tape_options(6);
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
    synth::SynthOptions options = short_tape_options(20);
    options.amplitude = 100;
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

// A crease in the tape holds the level flat for a while in the middle of a
// block whose first 101 bytes happen to have an XOR of 0: the first pass
// ends the block there, with a right checksum, though the data go on after
// the crease. Such a block cannot be whole: the rescue cannot read it as a
// sound block either, and it is marked Suspect, never OK. Without the rescue
// the run is as it always was. A clean block followed by a pause is not
// doubted.
TEST(RescueRun, BlockThatEndsWhereTheSignalGoesOnIsSuspect)
{
    std::vector<std::uint8_t> bytes = test_support::random_bytes(99, 41);
    bytes.insert(bytes.begin(), 0xFF);
    std::uint8_t check = 0;
    for (const std::uint8_t b : bytes)
        check ^= b;
    bytes.push_back(check);
    const std::vector<std::uint8_t> rest = test_support::random_bytes(100, 42);
    const synth::Block first_part = bytes;
    bytes.insert(bytes.end(), rest.begin(), rest.end());
    synth::SynthOptions options;
    options.noise_db = 30;
    options.pilot_data = 1500;
    options.lead_in_ms = 500;
    std::vector<std::int16_t> samples = synth::synthesize_tap({bytes}, options);
    // Where the 101st byte ends: lead-in, pilot, sync, then two pulses a bit.
    double at = 0.5 * 48000 + (1500 * 2168 + 667 + 735) * 48000.0 / 3500000;
    for (std::size_t k = 0; k < first_part.size(); ++k)
        for (int bit = 7; bit >= 0; --bit)
            at += ((first_part[k] >> bit) & 1 ? 2 * 1710 : 2 * 855) * 48000.0 / 3500000;
    for (const int crease_ms : {15, 30}) {
        std::vector<std::int16_t> creased = samples;
        const auto from = static_cast<std::size_t>(at);
        std::fill(creased.begin() + static_cast<std::ptrdiff_t>(from),
                  creased.begin() + static_cast<std::ptrdiff_t>(from + 48 * crease_ms), std::int16_t{15000});
        test_support::ScratchDir dir;
        std::string error;
        ASSERT_TRUE(synth::write_wav(dir.file("creased.wav"), creased, error)) << error;
        std::string output;
        ASSERT_EQ(test_support::run_program(MORVANE_BINARY, {"--headless", "--no-tzx", "--no-rescue", "creased.wav"},
                                            dir.path, output),
                  0);
        std::string log = test_support::read_text(dir.file("creased/Log.txt"));
        EXPECT_NE(log.find(test_support::native_text("Len: 00101, Speed: 099-100%, Checksum: OK\n")), std::string::npos) << crease_ms << log;
        std::filesystem::remove_all(dir.path / "creased");
        ASSERT_EQ(test_support::run_program(MORVANE_BINARY, {"--headless", "--no-tzx", "creased.wav"}, dir.path, output),
                  0);
        log = test_support::read_text(dir.file("creased/Log.txt"));
        EXPECT_EQ(log.find("Checksum: OK"), std::string::npos) << crease_ms << log;
        EXPECT_NE(log.find(test_support::native_text("Checksum: Suspect\nThe block above passes its checksum but cannot be "
                                                     "right: it ends where the signal goes on without a pause")),
                  std::string::npos)
            << crease_ms << log;
    }

    // The same block whole, a pause after it: not doubted, written as it was.
    test_support::ScratchDir dir;
    std::string error;
    ASSERT_TRUE(synth::write_wav(dir.file("whole.wav"), synth::synthesize_tap({first_part}, options), error)) << error;
    e2e::expect_decodes_to(dir.path, dir.file("whole.wav"), {{"000_Noname.tap", {first_part}}});
    const std::string log = test_support::read_text(dir.file("whole/Log.txt"));
    EXPECT_NE(log.find(test_support::native_text("Checksum: OK\n")), std::string::npos) << log;
    EXPECT_EQ(log.find("Rescued"), std::string::npos) << log;
}

// A crease in the middle of a data block ends it in the first pass; the
// first pass then takes the sixteen bytes of 0xFF that come a little later
// for a pilot and decodes the rest of the block, at the wrong speed, as a
// block of its own, whose bytes here happen to have an XOR of 0. That block
// begins in the middle of the data and cannot be right: with the rescue it
// is marked Suspect, never OK. Without the rescue the run is as it always was.
TEST(RescueRun, BlockThatStartsInsideDataIsSuspect)
{
    std::vector<std::uint8_t> bytes = test_support::random_bytes(60, 51);
    bytes.insert(bytes.begin(), 0xFF);
    bytes.insert(bytes.end(), 16, 0xFF);
    std::vector<std::uint8_t> rest = test_support::random_bytes(79, 52);
    rest.back() = 57;  // gives the piece after the run an XOR of 0
    bytes.insert(bytes.end(), rest.begin(), rest.end());
    std::uint8_t check = 0;
    for (const std::uint8_t b : bytes)
        check ^= b;
    bytes.push_back(check);
    synth::SynthOptions options;
    options.noise_db = 30;
    options.pilot_data = 1500;
    options.lead_in_ms = 500;
    std::vector<std::int16_t> samples = synth::synthesize_tap({bytes}, options);
    // The crease: 30 ms from the end of the 40th byte on.
    double at = 0.5 * 48000 + (1500 * 2168 + 667 + 735) * 48000.0 / 3500000;
    for (std::size_t k = 0; k < 40; ++k)
        for (int bit = 7; bit >= 0; --bit)
            at += ((bytes[k] >> bit) & 1 ? 2 * 1710 : 2 * 855) * 48000.0 / 3500000;
    const auto from = static_cast<std::ptrdiff_t>(at);
    std::fill(samples.begin() + from, samples.begin() + from + 48 * 30, std::int16_t{15000});
    test_support::ScratchDir dir;
    std::string error;
    ASSERT_TRUE(synth::write_wav(dir.file("creased.wav"), samples, error)) << error;
    std::string output;
    ASSERT_EQ(test_support::run_program(MORVANE_BINARY, {"--headless", "--no-tzx", "--no-rescue", "creased.wav"},
                                        dir.path, output),
              0);
    std::string log = test_support::read_text(dir.file("creased/Log.txt"));
    EXPECT_NE(log.find(test_support::native_text("Len: 00115, Speed: 126-126%, Checksum: OK")), std::string::npos) << log;
    std::filesystem::remove_all(dir.path / "creased");
    ASSERT_EQ(test_support::run_program(MORVANE_BINARY, {"--headless", "--no-tzx", "creased.wav"}, dir.path, output), 0);
    log = test_support::read_text(dir.file("creased/Log.txt"));
    EXPECT_EQ(log.find("Checksum: OK"), std::string::npos) << log;
    EXPECT_NE(log.find(test_support::native_text("Checksum: Suspect, Rest0")), std::string::npos) << log;
    EXPECT_NE(log.find("cannot be right: it starts in the middle of data"), std::string::npos) << log;
}

}  // namespace
