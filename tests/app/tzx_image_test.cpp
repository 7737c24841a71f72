// The TZX image of a whole run: it holds the tape's blocks, tzxlist reads it,
// and played back by tape2wav it decodes to the same blocks; --no-tzx writes
// none and leaves everything else as it is.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/e2e_support.h"
#include "synth/tape_synth.h"
#include "synth/tzx_file.h"
#include "test_support.h"

namespace {

using synth::Block;

std::vector<Block> rom_tape_blocks()
{
    const std::vector<std::uint8_t> code = test_support::random_bytes(700, 17);
    return {synth::make_header(3, "image", static_cast<std::uint16_t>(code.size()), 32768, 0),
            synth::make_block(0xFF, code), synth::make_block(0xFF, test_support::random_bytes(40, 18))};
}

std::string write_rom_tape(const test_support::ScratchDir& dir, const std::string& name)
{
    synth::SynthOptions options;
    options.pilot_header = 2000;
    options.pilot_data = 1000;
    options.pause_ms = 800;
    const std::string path = dir.file(name);
    std::string error;
    EXPECT_TRUE(synth::write_wav(path, synth::synthesize_tap(rom_tape_blocks(), options), error)) << error;
    return path;
}

void morvane(const std::vector<std::string>& arguments, const std::filesystem::path& dir)
{
    std::string output;
    EXPECT_EQ(test_support::run_program(MORVANE_BINARY, arguments, dir, output), 0) << output;
}

// The kinds of a TZX image's blocks in order, without the closing pause.
std::vector<int> block_kinds(const std::string& path, std::vector<synth::TzxBlock>& blocks)
{
    std::vector<std::uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(synth::read_file_bytes(path, bytes, error)) << error;
    EXPECT_TRUE(synth::parse_tzx(bytes, blocks, error)) << error;
    std::vector<int> kinds;
    for (const synth::TzxBlock& block : blocks)
        kinds.push_back(block.id);
    if (!kinds.empty() && kinds.back() == 0x20)
        kinds.pop_back();
    return kinds;
}

TEST(TzxImage, PlayedBackByTape2wavItDecodesToTheSameBlocks)
{
    if (!test_support::have_tool("tape2wav"))
        GTEST_SKIP() << "tape2wav is not installed";
    test_support::ScratchDir dir;
    const std::vector<Block> blocks = rom_tape_blocks();
    e2e::expect_decodes_to(dir.path, write_rom_tape(dir, "first.wav"), {{"000_Noname.tap", blocks}});

    const std::string replayed = dir.file("replayed.wav");
    std::string output;
    EXPECT_EQ(test_support::run_tool("tape2wav", {"-r", "48000", dir.file("first/first.tzx"), replayed}, dir.path, output),
              0)
        << output;
    e2e::expect_decodes_to(dir.path, replayed, {{"000_Noname.tap", blocks}});
}

TEST(TzxImage, TheRecordingsStartIsTapeButAWavHeaderReadRawIsNot)
{
    // A 48 kHz mono WAV file is read raw, header and all; the header's bytes
    // are loud enough to pass for signal, but they are no part of the tape.
    // A click right at the start of the recording's sound is, wherever the
    // sound starts.
    struct Case {
        const char* name;
        std::int32_t click_at;  // samples into the sound; -1 for none
        bool converted;         // resampled to 44.1 kHz, so read converted
    };
    for (const Case& c : {Case{"raw, no click", -1, false}, Case{"raw, click at 5 ms", 240, false},
                          Case{"raw, click at the start", 0, false}, Case{"converted, click at 2 ms", 96, true}}) {
        SCOPED_TRACE(c.name);
        if (c.converted && !test_support::have_tool("sox"))
            GTEST_SKIP() << "sox is not installed";
        test_support::ScratchDir dir;
        synth::SynthOptions options;
        options.pilot_header = 2000;
        options.pilot_data = 1000;
        options.pause_ms = 800;
        options.noise_db = 40.0;  // the hiss of any tape
        std::vector<std::int16_t> samples = synth::synthesize_tap(rom_tape_blocks(), options);
        if (c.click_at >= 0) {
            // Three pulses of a millisecond, as loud as the blocks.
            for (std::int32_t k = 0; k < 144; ++k)
                samples[static_cast<std::size_t>(c.click_at + k)] = (k / 48) % 2 == 0 ? 20000 : -20000;
        }
        std::string error;
        ASSERT_TRUE(synth::write_wav(dir.file("tape48.wav"), samples, error)) << error;
        if (c.converted) {
            std::string output;
            ASSERT_EQ(test_support::run_tool("sox", {"tape48.wav", "-r", "44100", "tape.wav"}, dir.path, output), 0)
                << output;
        } else {
            std::filesystem::rename(dir.file("tape48.wav"), dir.file("tape.wav"));
        }
        morvane({"--headless", "tape.wav"}, dir.path);
        std::vector<synth::TzxBlock> blocks;
        std::vector<int> kinds = block_kinds(dir.file("tape/tape.tzx"), blocks);
        ASSERT_FALSE(kinds.empty());
        // Silence (a pause), the click as its pulses, silence, the blocks.
        const auto pause = [&kinds] {
            if (!kinds.empty() && kinds[0] == 0x20)
                kinds.erase(kinds.begin());
        };
        pause();
        if (c.click_at >= 0) {
            ASSERT_FALSE(kinds.empty());
            EXPECT_TRUE(kinds[0] == 0x13 || kinds[0] == 0x19) << kinds[0];
            kinds.erase(kinds.begin());
            pause();
        }
        EXPECT_EQ(kinds, (std::vector<int>{0x10, 0x10, 0x10}));
    }
}

// A data block longer than its header announced: the ROM loads the length
// announced, and the TAP file keeps that cut; the image holds the block as
// the tape has it, whole.
TEST(TzxImage, ABlockLongerThanItsHeaderSaysIsKeptWhole)
{
    test_support::ScratchDir dir;
    const std::vector<std::uint8_t> code = test_support::random_bytes(300, 23);
    Block longer = synth::make_block(0xFF, code);
    const Block cut = longer;
    longer.insert(longer.end(), {0x11, 0x22, 0x33, 0x44});
    const Block header = synth::make_header(3, "longer", static_cast<std::uint16_t>(code.size()), 32768, 0);
    synth::SynthOptions options;
    options.pilot_header = 2000;
    options.pilot_data = 1000;
    std::string error;
    ASSERT_TRUE(synth::write_wav(dir.file("tape.wav"), synth::synthesize_tap({header, longer}, options), error))
        << error;
    morvane({"--headless", "tape.wav"}, dir.path);

    std::vector<Block> tap;
    ASSERT_TRUE(synth::read_tap(dir.file("tape/000_Noname.tap"), tap, error)) << error;
    ASSERT_EQ(tap.size(), 2u);
    EXPECT_EQ(tap[1], cut);
    std::vector<synth::TzxBlock> blocks;
    const std::vector<int> kinds = block_kinds(dir.file("tape/tape.tzx"), blocks);
    std::vector<std::vector<std::uint8_t>> data;
    for (const synth::TzxBlock& b : blocks)
        if (b.id == 0x10 || b.id == 0x11)
            data.push_back(b.data);
    ASSERT_EQ(data.size(), 2u);
    EXPECT_EQ(data[0], header);
    EXPECT_EQ(data[1], longer);
}

TEST(TzxImage, NoTzxWritesNoImageAndTheSameFilesAsWithIt)
{
    test_support::ScratchDir dir;
    const std::string recording = write_rom_tape(dir, "tape.wav");
    std::filesystem::create_directory(dir.path / "with");
    std::filesystem::create_directory(dir.path / "without");
    morvane({"--headless", recording}, dir.path / "with");
    morvane({"--headless", "--no-tzx", recording}, dir.path / "without");

    EXPECT_TRUE(std::filesystem::exists(dir.path / "with/tape/tape.tzx"));
    std::vector<std::string> without;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path / "without/tape"))
        without.push_back(entry.path().filename().string());
    std::sort(without.begin(), without.end());
    EXPECT_EQ(without, (std::vector<std::string>{"000_Noname.tap", "Log.txt"}));
    for (const char* name : {"000_Noname.tap", "Log.txt"})
        EXPECT_EQ(test_support::read_file(dir.file(std::string("with/tape/") + name)),
                  test_support::read_file(dir.file(std::string("without/tape/") + name)))
            << name;
}

// A drop-out: the signal falls silent from `from` T-states into the train,
// mid-pulse or not, for `length`; the tape runs on, so the pulses there are
// lost, not delayed.
synth::PulseTrain drop_out(const synth::PulseTrain& train, double from, double length)
{
    synth::PulseTrain cut;
    cut.level = train.level;
    double at = 0.0;
    const auto add = [&cut](double tstates, int level) {
        if (tstates > 0.0)
            cut.segments.push_back({tstates, level});
    };
    for (const synth::Segment& s : train.segments) {
        const double end = at + s.tstates;
        const double quiet_from = std::clamp(from, at, end);
        const double quiet_to = std::clamp(from + length, at, end);
        add(quiet_from - at, s.level);
        add(quiet_to - quiet_from, 0);
        add(end - quiet_to, s.level);
        at = end;
    }
    return cut;
}

double train_length(const synth::PulseTrain& train)
{
    double total = 0.0;
    for (const synth::Segment& s : train.segments)
        total += s.tstates;
    return total;
}

TEST(TzxImage, ABrokenBlockIsKeptAsItsPulsesAndPlaysBackAsItWasRead)
{
    struct Case {
        const char* name;
        double dropout_at;  // ms into the block's data; 0 for none
        double dropout_ms;
        double noise_db;
        int polarity;
        bool tape2wav = false;  // the tape rendered by tape2wav, which holds its level after the last bit
        unsigned content = 23;  // seed of the block's bytes
    };
    // Drop-outs that the first pass reads across, counting the zeros in them
    // from the timing; each read as it was only when the image holds no edge
    // the first pass did not see there.
    for (const Case& c : {Case{"wrong checksum", 0.0, 0.0, 0.0, 1}, Case{"wrong checksum, noise", 0.0, 0.0, 20.0, 1},
                          Case{"wrong checksum, rendered by tape2wav", 0.0, 0.0, 0.0, 1, true, 2},
                          Case{"drop-out of 6 ms", 462.0, 6.0, 0.0, 1}, Case{"drop-out of 6 ms later", 680.0, 6.0, 0.0, 1},
                          Case{"drop-out of 11 ms", 3116.0, 11.0, 0.0, 1},
                          Case{"drop-out of 5.5 ms, noise", 1130.0, 5.5, 20.0, 1},
                          Case{"drop-out of 8 ms, noise", 544.0, 8.0, 25.0, 1},
                          Case{"drop-out of 11 ms, noise, inverted", 2093.0, 11.0, 20.0, -1},
                          Case{"drop-out of 12.6 ms, noise, inverted", 1280.0, 12.6, 25.0, -1},
                          Case{"drop-out between two zeros of a run, noise", 3237.0, 6.0, 25.0, 1}}) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint8_t> code = test_support::random_bytes(600, c.content);
        const Block header = synth::make_header(3, "broken", static_cast<std::uint16_t>(code.size()), 32768, 0);
        const Block good = synth::make_block(0xFF, code);
        // The wrong checksum byte ends with a zero bit: the shorter last pulse.
        Block wrong = good;
        wrong.back() = static_cast<std::uint8_t>((good.back() ^ 0x5A) & 0xFE);
        const Block last = synth::make_block(0xFF, test_support::random_bytes(50, 24));
        test_support::ScratchDir dir;
        synth::SynthOptions options;
        options.pilot_header = 2000;
        options.pilot_data = 1000;
        options.pause_ms = 800;
        options.polarity = c.polarity;
        if (c.noise_db > 0.0)
            options.noise_db = c.noise_db;
        synth::PulseTrain train;
        synth::add_pause(train, options.lead_in_ms);
        synth::add_block(train, header, options);
        const double data = train_length(train) + 1000 * 2168.0 + 667.0 + 735.0;
        synth::add_block(train, c.dropout_ms > 0.0 ? good : wrong, options);
        synth::add_block(train, last, options);
        if (c.dropout_ms > 0.0)
            train = drop_out(train, data + c.dropout_at * 3500.0, c.dropout_ms * 3500.0);
        std::string error;
        if (c.tape2wav) {
            if (!test_support::have_tool("tape2wav"))
                continue;
            std::vector<std::uint8_t> tap;
            ASSERT_TRUE(synth::make_tap({header, wrong, last}, tap, error)) << error;
            test_support::write_file(dir.file("tape.tap"), tap);
            std::string output;
            ASSERT_EQ(test_support::run_tool("tape2wav", {"-r", "48000", "tape.tap", "tape8.wav"}, dir.path, output),
                      0)
                << output;
            // Its two levels (8-bit samples of 0 and 255 after a 44-byte
            // header) as a 16-bit recording.
            const std::vector<std::uint8_t> levels = test_support::read_file(dir.file("tape8.wav"));
            std::vector<std::int16_t> samples;
            for (std::size_t k = 44; k < levels.size(); ++k)
                samples.push_back(static_cast<std::int16_t>((levels[k] - 127.5) * 150.0));
            ASSERT_TRUE(synth::write_wav(dir.file("tape.wav"), samples, error)) << error;
        } else {
            ASSERT_TRUE(synth::write_wav(dir.file("tape.wav"), synth::render(train, options), error)) << error;
        }
        morvane({"--headless", "tape.wav"}, dir.path);
        ASSERT_NE(test_support::read_text(dir.file("tape/Log.txt")).find("Checksum: Error"), std::string::npos);

        // The header and the last block as standard blocks; the broken one
        // as its pilot tone and its pulses, after a line that names it.
        std::vector<synth::TzxBlock> blocks;
        const std::vector<int> kinds = block_kinds(dir.file("tape/tape.tzx"), blocks);
        ASSERT_EQ(kinds.size(), 6u);
        EXPECT_EQ(kinds[1], 0x10);
        EXPECT_EQ(kinds[2], 0x30);
        EXPECT_EQ(kinds[3], 0x12);
        EXPECT_TRUE(kinds[4] == 0x13 || kinds[4] == 0x19) << kinds[4];
        EXPECT_EQ(kinds[5], 0x10);
        std::string listing;
        if (test_support::have_tool("tzxlist")) {
            EXPECT_EQ(test_support::run_tool("tzxlist", {dir.file("tape/tape.tzx")}, dir.path, listing), 0) << listing;
            EXPECT_NE(listing.find("checksum ERROR"), std::string::npos) << listing;
        }

        // Played back, the block is read again as it was the first time:
        // the same bytes, as broken.
        const std::vector<std::uint8_t> first = test_support::read_file(dir.file("tape/000_Noname.tap"));
        for (const char* player : {"tapsynth", "tape2wav"}) {
            SCOPED_TRACE(player);
            std::string output;
            if (std::string(player) == "tapsynth") {
                ASSERT_EQ(test_support::run_program(TAPSYNTH_BINARY, {dir.file("tape/tape.tzx"), "tapsynth.wav"},
                                                    dir.path, output),
                          0)
                    << output;
            } else if (test_support::have_tool("tape2wav")) {
                ASSERT_EQ(test_support::run_tool("tape2wav", {"-r", "48000", dir.file("tape/tape.tzx"), "tape2wav.wav"},
                                                 dir.path, output),
                          0)
                    << output;
            } else {
                continue;
            }
            morvane({"--headless", std::string(player) + ".wav"}, dir.path);
            EXPECT_NE(test_support::read_text(dir.file(std::string(player) + "/Log.txt")).find("Checksum: Error"),
                      std::string::npos);
            EXPECT_EQ(test_support::read_file(dir.file(std::string(player) + "/000_Noname.tap")), first);
        }
    }
}

}  // namespace
