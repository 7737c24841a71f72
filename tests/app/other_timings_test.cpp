// Speed-loaded tapes: blocks in other timings than the ROM's, rendered by
// tape2wav from a TZX image of our own, are found, logged with their timing
// and kept byte for byte in the TZX image, beside the ROM's blocks in the TAP
// file; --no-tzx leaves them out as before.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/e2e_support.h"
#include "output/tzx_writer.h"
#include "synth/tape_synth.h"
#include "synth/tzx_file.h"
#include "test_support.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct SpeedLoadedTape {
    Bytes header = synth::make_header(3, "loader", 300, 32768, 0);
    Bytes loader = synth::make_block(0xFF, test_support::random_bytes(300, 41));
    Bytes fast = synth::make_block(0xFF, test_support::random_bytes(1500, 42));  // twice the ROM's speed
    Bytes slow = test_support::random_bytes(400, 43);                          // a last byte of 5 bits
    Bytes pure = synth::make_block(0xFF, test_support::random_bytes(600, 44));  // after a tone and pulses

    std::vector<TzxBlock> image() const
    {
        std::vector<TzxBlock> blocks(7);
        blocks[0].data = header;
        blocks[0].pause_ms = 1000;
        blocks[1].data = loader;
        blocks[1].pause_ms = 1000;
        TzxBlock& f = blocks[2];
        f.id = TZX_TURBO;
        f.pilot_pulse = 1084, f.sync1 = 333, f.sync2 = 367, f.zero = 427, f.one = 855, f.pilot_count = 1500;
        f.data = fast;
        f.pause_ms = 800;
        TzxBlock& s = blocks[3];
        s.id = TZX_TURBO;
        s.pilot_pulse = 3000, s.sync1 = 600, s.sync2 = 600, s.zero = 1100, s.one = 2200, s.pilot_count = 700;
        s.data = slow;
        s.used_bits = 5;
        s.pause_ms = 800;
        blocks[4].id = TZX_PURE_TONE;
        blocks[4].pilot_pulse = 2000, blocks[4].pilot_count = 400;
        blocks[5].id = TZX_PULSES;
        blocks[5].pulses = {700, 1400, 700};
        blocks[6].id = TZX_PURE_DATA;
        blocks[6].zero = 600, blocks[6].one = 1200, blocks[6].data = pure, blocks[6].pause_ms = 1000;
        return blocks;
    }
};

bool contains(const Bytes& haystack, const Bytes& needle)
{
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

std::size_t count_of(const std::string& text, const std::string& word)
{
    std::size_t count = 0;
    for (auto at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
        ++count;
    return count;
}

// Plays the TZX image `image` into `recording` in `dir` with tape2wav (or
// with tapsynth and its `options` when `tapsynth` is set) and decodes that
// headless; what the player and morvane printed.
std::string play_image_and_decode(const std::filesystem::path& dir, const std::string& image,
                                  const std::string& recording, bool tapsynth = false, const std::string& options = "")
{
    std::vector<std::string> arguments = test_support::words(options);
    arguments.push_back(image);
    arguments.push_back(recording);
    std::string output;
    EXPECT_EQ(tapsynth ? test_support::run_program(TAPSYNTH_BINARY, arguments, dir, output)
                       : test_support::run_tool("tape2wav", {"-r", "44100", image, recording}, dir, output),
              0)
        << output;
    std::string decoded;
    EXPECT_EQ(test_support::run_program(MORVANE_BINARY, {"--headless", recording}, dir, decoded), 0) << decoded;
    return output + decoded;
}

// Writes `blocks` as <name>.tzx in `dir`, plays it into <name>.wav and
// decodes it, as play_image_and_decode does.
std::string play_and_decode(const test_support::ScratchDir& dir, const std::string& name,
                            const std::vector<TzxBlock>& blocks, bool tapsynth = false, const std::string& options = "")
{
    std::string error;
    EXPECT_TRUE(write_tzx_file(dir.file(name + ".tzx"), blocks, error)) << error;
    return play_image_and_decode(dir.path, name + ".tzx", name + ".wav", tapsynth, options);
}

// The number at the start of the (first or last) line in which `words`
// follow it, as in tzxlist's "  1500 pilot pulses of 1445 tstates"; -1 when
// none is.
double number_before(const std::string& listing, const std::string& words, bool last = false)
{
    const auto at = last ? listing.rfind(words) : listing.find(words);
    if (at == std::string::npos)
        return -1.0;
    const auto line = listing.rfind('\n', at);
    return std::stod(listing.substr(line == std::string::npos ? 0 : line + 1));
}

TEST(OtherTimings, TurboTonesAndShortLastBytesAreKeptInTheImageAndLogged)
{
    if (!test_support::have_tool("tape2wav"))
        GTEST_SKIP() << "tape2wav is not installed";
    test_support::ScratchDir dir;
    const SpeedLoadedTape tape;
    std::string output = play_and_decode(dir, "speedy", tape.image());
    std::string error;
    EXPECT_NE(output.find("2 blocks, 2 with a good checksum, and 3 in other timings (TZX only)"), std::string::npos)
        << output;

    // The TAP file holds the ROM's blocks only.
    std::vector<synth::Block> tap;
    ASSERT_TRUE(synth::read_tap(dir.file("speedy/000_Noname.tap"), tap, error)) << error;
    EXPECT_EQ(tap, (std::vector<synth::Block>{tape.header, tape.loader}));

    // Each block in other timings has its line, with its timing.
    const std::string log = test_support::read_text(dir.file("speedy/Log.txt"));
    EXPECT_EQ(count_of(log, ", Turbo: pilot "), 2u) << log;
    EXPECT_EQ(count_of(log, ", Tone: "), 1u) << log;
    EXPECT_EQ(count_of(log, "last byte 5 bits"), 1u) << log;
    EXPECT_EQ(count_of(log, "Checksum: Error"), 1u) << log;  // the block with 5 bits has none of the ROM's

    // The image holds every block byte for byte, and tzxlist reads it.
    const Bytes image = test_support::read_file(dir.file("speedy/speedy.tzx"));
    for (const Bytes* block : {&tape.header, &tape.loader, &tape.fast, &tape.slow, &tape.pure})
        EXPECT_TRUE(contains(image, *block)) << block->size() << "-byte block";
    ASSERT_EQ(test_support::run_tool("tzxlist", {dir.file("speedy/speedy.tzx")}, dir.path, output), 0) << output;
    EXPECT_EQ(count_of(output, "Turbo Speed Data"), 2u) << output;
    EXPECT_EQ(count_of(output, "Pure Tone"), 1u) << output;
    EXPECT_EQ(count_of(output, "Pure Data"), 1u) << output;

    // --no-tzx: only the ROM's decoder, as before.
    std::filesystem::create_directory(dir.path / "plain");
    ASSERT_EQ(test_support::run_program(MORVANE_BINARY, {"--headless", "--no-tzx", "../speedy.wav"}, dir.path / "plain",
                                        output),
              0)
        << output;
    const std::string plain = test_support::read_text(dir.file("plain/speedy/Log.txt"));
    EXPECT_EQ(plain.find("Turbo"), std::string::npos) << plain;
    EXPECT_EQ(plain.find("Tone"), std::string::npos) << plain;
}

// The kinds of block tzxlist lists in an image, in order.
std::vector<std::string> listed_kinds(const std::string& image)
{
    std::string output;
    EXPECT_EQ(test_support::run_tool("tzxlist", {image}, std::filesystem::path(image).parent_path(), output), 0) << output;
    std::vector<std::string> kinds;
    for (auto at = output.find("Block type "); at != std::string::npos; at = output.find("Block type ", at + 1))
        kinds.push_back(output.substr(at + 11, 4));
    return kinds;
}

// The blocks of a TZX image as tapsynth reads them.
std::vector<synth::TzxBlock> image_blocks(const std::string& path)
{
    std::vector<std::uint8_t> bytes;
    std::vector<synth::TzxBlock> blocks;
    std::string error;
    EXPECT_TRUE(synth::read_file_bytes(path, bytes, error) && synth::parse_tzx(bytes, blocks, error)) << error;
    return blocks;
}

TEST(OtherTimings, ARomBlockReadFarFromTheRomsSpeedKeepsItsPilotLength)
{
    if (!test_support::have_tool("tzxlist"))
        GTEST_SKIP() << "tzxlist is not installed";
    test_support::ScratchDir dir;
    // Blocks in the ROM's proportions at 1.5 times its speed and at 0.68
    // times it, each with a pilot of its own length, which the first pass
    // reads; the slow one's sync pulses are not quite the ROM's share of
    // its pilot.
    std::vector<TzxBlock> source(3);
    source[0].data = synth::make_header(3, "quick", 400, 32768, 0);
    source[0].pause_ms = 700;
    TzxBlock& quick = source[1];
    quick.id = TZX_TURBO;
    quick.pilot_pulse = 1445, quick.sync1 = 445, quick.sync2 = 490, quick.zero = 570, quick.one = 1140;
    quick.pilot_count = 1500;
    quick.data = synth::make_block(0xFF, test_support::random_bytes(400, 61));
    quick.pause_ms = 800;
    TzxBlock& slow = source[2];
    slow.id = TZX_TURBO;
    slow.pilot_pulse = 3200, slow.sync1 = 1060, slow.sync2 = 1000, slow.zero = 1260, slow.one = 2520;
    slow.pilot_count = 1000;
    slow.data = synth::make_block(0xFF, test_support::random_bytes(300, 62));
    slow.pause_ms = 800;
    // Clean, and with hiss that makes the first pass lock on late in the
    // slow block's pilot, whose pulses before that are then counted on the
    // recording (with the last seed, up to a pulse that came out faint at
    // the end of the stretch read again).
    for (const char* playing : {"", " --noise-db 16", " --noise-db 20 --seed 7"}) {
        SCOPED_TRACE(playing);
        play_and_decode(dir, "quick", source, true, playing);
        std::string listing;
        ASSERT_EQ(test_support::run_tool("tzxlist", {dir.file("quick/quick.tzx")}, dir.path, listing), 0) << listing;
        EXPECT_NEAR(number_before(listing, " pilot pulses of "), 1500.0, 15.0) << listing;
        EXPECT_NEAR(number_before(listing, " pilot pulses of ", true), 1000.0, 10.0) << listing;
        // Their timing as measured, within 3 %; a single sync pulse of
        // six samples has only its two edges, which the hiss moves.
        const double tolerance = *playing ? 0.06 : 0.03;
        std::vector<const synth::TzxBlock*> turbo;
        const std::vector<synth::TzxBlock> got = image_blocks(dir.file("quick/quick.tzx"));
        for (const synth::TzxBlock& b : got)
            if (b.id == 0x11)
                turbo.push_back(&b);
        ASSERT_EQ(turbo.size(), 2u);
        for (std::size_t k = 0; k < 2; ++k) {
            const TzxBlock& want = source[k + 1];
            EXPECT_NEAR(turbo[k]->pilot_pulse, want.pilot_pulse, tolerance * want.pilot_pulse) << k;
            EXPECT_NEAR(turbo[k]->sync1, want.sync1, tolerance * want.sync1) << k;
            EXPECT_NEAR(turbo[k]->sync2, want.sync2, tolerance * want.sync2) << k;
            EXPECT_NEAR(turbo[k]->zero, want.zero, tolerance * want.zero) << k;
            EXPECT_NEAR(turbo[k]->one, want.one, tolerance * want.one) << k;
        }
    }
}

TEST(OtherTimings, OtherSignalIsKeptAsPulsesThatPlayBackTheSame)
{
    if (!test_support::have_tool("tape2wav"))
        GTEST_SKIP() << "tape2wav is not installed";
    test_support::ScratchDir dir;
    const Bytes header = synth::make_header(3, "loose", 300, 32768, 0);
    const Bytes code = synth::make_block(0xFF, test_support::random_bytes(300, 51));
    const Bytes last = synth::make_block(0xFF, test_support::random_bytes(100, 52));
    std::vector<TzxBlock> source(9);
    source[0].data = header;
    source[0].pause_ms = 800;
    source[1].data = code;
    source[1].pause_ms = 600;
    source[2].id = TZX_PURE_TONE;  // a lone tone
    source[2].pilot_pulse = 1500, source[2].pilot_count = 300;
    source[3].id = TZX_PAUSE;
    source[3].pause_ms = 500;
    source[4].id = TZX_PULSES;  // a click
    source[4].pulses = {300, 300};
    source[5].id = TZX_PAUSE;
    source[5].pause_ms = 400;
    source[6].id = TZX_PULSES;  // an encoding of three pulse widths
    for (int k = 0; k < 2000; ++k)
        source[6].pulses.push_back(static_cast<std::uint16_t>(500 + 400 * ((k * 7 + k / 5) % 3)));
    source[7].id = TZX_PAUSE;
    source[7].pause_ms = 700;
    source[8].data = last;
    source[8].pause_ms = 900;
    std::string output = play_and_decode(dir, "loose", source);

    // The tone as a tone of its length, the click and the odd encoding as
    // pulses; nothing else is added, and the image stays small.
    const std::string image = dir.file("loose/loose.tzx");
    const std::vector<std::string> kinds = listed_kinds(image);
    EXPECT_EQ(count_of(output, "3 blocks, 3 with a good checksum"), 1u) << output;
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "0x10"), 3);
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "0x12"), 1);
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "0x19"), 1);
    EXPECT_GE(std::count(kinds.begin(), kinds.end(), "0x13"), 1);
    const std::string listing = [&] {
        std::string text;
        test_support::run_tool("tzxlist", {image}, dir.path, text);
        return text;
    }();
    const double pulses = number_before(listing, " pulses of ");
    const double length = std::stod(listing.substr(listing.find(" pulses of ") + 11));
    EXPECT_NEAR(pulses * length, 300.0 * 1500.0, 0.02 * 300 * 1500) << listing;
    const std::size_t known = header.size() + code.size() + last.size();
    EXPECT_LT(test_support::read_file(image).size(), known + 2000) << listing;

    // Played back, the image gives the same blocks and the same pieces.
    output = play_image_and_decode(dir.path, image, "again.wav");
    EXPECT_EQ(test_support::read_file(dir.file("again/000_Noname.tap")),
              test_support::read_file(dir.file("loose/000_Noname.tap")));
    EXPECT_EQ(listed_kinds(dir.file("again/again.tzx")), kinds);
}

// The data blocks of a TZX image as played (a last byte's unplayed bits
// cleared), and how many blocks of bare pulses it has.
struct Played {
    std::vector<Bytes> data;
    int pulse_blocks = 0;
};

Played played_blocks(const std::string& path)
{
    std::vector<std::uint8_t> bytes;
    std::vector<synth::TzxBlock> blocks;
    std::string error;
    EXPECT_TRUE(synth::read_file_bytes(path, bytes, error) && synth::parse_tzx(bytes, blocks, error)) << error;
    Played played;
    for (const synth::TzxBlock& block : blocks) {
        played.pulse_blocks += block.id == 0x13 || block.id == 0x19;
        if ((block.id == 0x10 || block.id == 0x11 || block.id == 0x14) && !block.data.empty()) {
            played.data.push_back(block.data);
            played.data.back().back() &= static_cast<std::uint8_t>(0xFF00 >> block.used_bits);
        }
    }
    return played;
}

TEST(OtherTimings, SpeedLoadedTapesPlayedBadlyKeepEveryBlock)
{
    const std::string folder = std::string(SOURCE_DIR) + "/tests/fixtures/speed_loaded/";
    for (const char* fixture : {"turbo_1.5x", "turbo_2x", "tone_pulses_data", "short_last_byte"}) {
        for (const std::vector<std::string>& playing :
             {std::vector<std::string>{"--noise-db", "20"}, std::vector<std::string>{"--speed", "1.08"},
              std::vector<std::string>{"--speed", "0.95", "--noise-db", "26", "--noise-hz", "6000", "--smooth-hz",
                                       "5000"}}) {
            SCOPED_TRACE(std::string(fixture) + " " + playing[0] + " " + playing[1]);
            test_support::ScratchDir dir;
            std::vector<std::string> arguments = playing;
            arguments.insert(arguments.end(), {folder + fixture + ".tzx", "tape.wav"});
            std::string output;
            ASSERT_EQ(test_support::run_program(TAPSYNTH_BINARY, arguments, dir.path, output), 0) << output;
            ASSERT_EQ(test_support::run_program(MORVANE_BINARY, {"--headless", "tape.wav"}, dir.path, output), 0)
                << output;
            // Every block, and no other signal where the tape has none: the
            // header of the WAV file read raw, the hiss and the edges of the
            // blocks are no pulses to keep.
            const Played got = played_blocks(dir.file("tape/tape.tzx"));
            const Played want = played_blocks(folder + fixture + ".tzx");
            EXPECT_EQ(got.data, want.data);
            EXPECT_EQ(got.pulse_blocks, want.pulse_blocks);
        }
    }
}

// A single pulse (a sync, a pulse of a sequence) has no run of equal pulses
// to average over: its two edges alone give its length, and whatever moves
// an edge shows in full. Played at 48 and 44.1 kHz, at other speeds and
// through a low-pass that rounds the edges (a short sync after a long pilot
// then ends before its neighbour's rise and ringing are over), the timings
// written are within 3 % of the tape's (within 2 % for the pulses of a
// sequence), the single pulses too.
TEST(OtherTimings, SinglePulsesAreWrittenAsLongAsThePlayedTape)
{
    if (!test_support::have_tool("sox"))
        GTEST_SKIP() << "sox is not installed";
    const Bytes turbo = synth::make_block(0xFF, test_support::random_bytes(500, 71));
    const Bytes pure = synth::make_block(0xFF, test_support::random_bytes(400, 72));
    const Bytes fast = synth::make_block(0xFF, test_support::random_bytes(300, 74));
    std::vector<TzxBlock> source(6);
    source.reserve(16);  // `t` and `f` below stay where they are
    source[0].data = synth::make_header(3, "pulses", 300, 32768, 0);
    source[0].pause_ms = 800;
    TzxBlock& t = source[1];  // a short sync after a long pilot, and a long one
    t.id = TZX_TURBO;
    t.pilot_pulse = 1800, t.sync1 = 450, t.sync2 = 900, t.zero = 500, t.one = 1000, t.pilot_count = 1200;
    t.data = turbo;
    t.pause_ms = 800;
    source[2].id = TZX_PURE_TONE;
    source[2].pilot_pulse = 2000, source[2].pilot_count = 500;
    source[3].id = TZX_PULSES;  // single pulses between a long tone and short bits
    source[3].pulses = {700, 1400, 700};
    source[4].id = TZX_PURE_DATA;
    source[4].zero = 600, source[4].one = 1200, source[4].data = pure, source[4].pause_ms = 1000;
    TzxBlock& f = source[5];  // twice the ROM's speed: syncs of 4.6 and 5 samples at 48 kHz
    f.id = TZX_TURBO;
    f.pilot_pulse = 1084, f.sync1 = 334, f.sync2 = 368, f.zero = 428, f.one = 855, f.pilot_count = 1600;
    f.data = fast;
    f.pause_ms = 800;
    // A pilot whose high and low pulses differ, as a player that rounds each
    // pulse to whole samples gives it: the sync pulses after it are as long
    // as they are, not the pilot's difference off.
    const Bytes uneven = synth::make_block(0xFF, test_support::random_bytes(300, 73));
    for (int k = 0; k < 800;) {
        TzxBlock& pilot = source.emplace_back();
        pilot.id = TZX_PULSES;
        for (; k < 800 && pilot.pulses.size() < 255; ++k)
            pilot.pulses.push_back(k % 2 ? 2080 : 1920);
    }
    source.emplace_back().id = TZX_PULSES;
    source.back().pulses = {500, 800};
    source.emplace_back().id = TZX_PURE_DATA;
    source.back().zero = 550, source.back().one = 1100, source.back().data = uneven, source.back().pause_ms = 1000;

    struct Playing {
        double speed;
        bool at_44k;             // resampled to 44.1 kHz before decoding
        double lowpass_hz = 0;   // then through a second-order low-pass (sox's)
        double smooth_hz = 0;    // or played with a first-order one (tapsynth's)
    };
    for (const Playing playing :
         {Playing{1.0, false}, Playing{1.08, false}, Playing{0.93, false}, Playing{1.0, true}, Playing{1.05, true},
          Playing{1.0, false, 5000}, Playing{0.96, false, 4000}, Playing{1.0, true, 5000},
          Playing{1.0, false, 0, 4000}}) {
        SCOPED_TRACE(std::to_string(playing.speed) + (playing.at_44k ? " at 44.1 kHz" : " at 48 kHz") +
                     " low-pass " + std::to_string(playing.lowpass_hz) + " smoothed " +
                     std::to_string(playing.smooth_hz));
        test_support::ScratchDir dir;
        std::string error;
        ASSERT_TRUE(write_tzx_file(dir.file("source.tzx"), source, error)) << error;
        std::string output;
        ASSERT_EQ(test_support::run_program(TAPSYNTH_BINARY,
                                            {"--speed", std::to_string(playing.speed), "--smooth-hz",
                                             std::to_string(playing.smooth_hz), "source.tzx", "played.wav"},
                                            dir.path, output),
                  0)
            << output;
        std::vector<std::string> effects{"played.wav"};
        if (playing.at_44k)
            effects.insert(effects.end(), {"-r", "44100"});
        effects.push_back("tape.wav");
        if (playing.lowpass_hz > 0)
            effects.insert(effects.end(), {"lowpass", std::to_string(playing.lowpass_hz)});
        if (effects.size() > 2)
            ASSERT_EQ(test_support::run_tool("sox", effects, dir.path, output), 0) << output;
        else
            std::filesystem::rename(dir.file("played.wav"), dir.file("tape.wav"));
        ASSERT_EQ(test_support::run_program(MORVANE_BINARY, {"--headless", "tape.wav"}, dir.path, output), 0)
            << output;

        const auto within = [&](double got, double tstates, double tolerance, const char* field) {
            const double want = tstates / playing.speed;
            EXPECT_NEAR(got, want, tolerance * want) << field;
        };
        const std::vector<synth::TzxBlock> got = image_blocks(dir.file("tape/tape.tzx"));
        int found = 0;
        for (std::size_t k = 0; k < got.size(); ++k) {
            const synth::TzxBlock& b = got[k];
            for (const TzxBlock* source_block : {&t, &f}) {
                if (b.id != 0x11 || b.data != source_block->data)
                    continue;
                ++found;
                SCOPED_TRACE(source_block == &f ? "the fast block" : "the block with a short and a long sync");
                within(b.pilot_pulse, source_block->pilot_pulse, 0.03, "pilot pulse");
                within(b.sync1, source_block->sync1, 0.03, "first sync pulse");
                within(b.sync2, source_block->sync2, 0.03, "second sync pulse");
                within(b.zero, source_block->zero, 0.03, "0 pulse");
                within(b.one, source_block->one, 0.03, "1 pulse");
            }
            if (b.id == 0x11 && b.data == uneven) {
                ++found;
                within(b.pilot_pulse, 2000, 0.03, "uneven pilot pulse");
                within(b.sync1, 500, 0.03, "first sync pulse after the uneven pilot");
                within(b.sync2, 800, 0.03, "second sync pulse after the uneven pilot");
            }
            if (b.id == 0x14 && b.data == pure) {
                ++found;
                ASSERT_GE(k, 2u);
                ASSERT_EQ(got[k - 2].id, 0x12);
                within(got[k - 2].pilot_pulse, 2000, 0.03, "tone pulse");
                EXPECT_NEAR(got[k - 2].pilot_count, 500, 10);
                ASSERT_EQ(got[k - 1].id, 0x13);
                ASSERT_EQ(got[k - 1].pulses.size(), 3u);
                within(got[k - 1].pulses[0], 700, 0.02, "first pulse of the sequence");
                within(got[k - 1].pulses[1], 1400, 0.02, "second pulse of the sequence");
                within(got[k - 1].pulses[2], 700, 0.02, "third pulse of the sequence");
            }
        }
        EXPECT_EQ(found, 4) << output;
    }
}

// The runs of one level in a two-level 8- or 16-bit mono WAV (tape2wav's),
// in T-states: the pulses the player wrote, each a whole number of samples.
std::vector<double> level_runs(const std::string& path, int rate)
{
    std::ifstream in(path, std::ios::binary);
    const std::string wav((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto u16 = [&](std::size_t at) {
        return static_cast<unsigned>(static_cast<unsigned char>(wav[at]) | static_cast<unsigned char>(wav[at + 1]) << 8);
    };
    const auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
    unsigned bits = 8;
    std::size_t at = 12;
    std::vector<double> runs;
    while (at + 8 <= wav.size()) {
        const unsigned size = u32(at + 4);
        if (wav.compare(at, 4, "fmt ") == 0)
            bits = u16(at + 22);
        if (wav.compare(at, 4, "data") != 0) {
            at += 8 + size + (size & 1);
            continue;
        }
        const std::size_t first = at + 8;
        const std::size_t step = bits / 8;
        const auto value = [&](std::size_t i) {
            return bits == 8 ? static_cast<int>(static_cast<unsigned char>(wav[first + i * step])) - 128
                             : static_cast<int>(static_cast<std::int16_t>(u16(first + i * step)));
        };
        const std::size_t n = std::min<std::size_t>(size, wav.size() - first) / step;
        std::size_t start = 0;
        for (std::size_t i = 1; i < n; ++i)
            if ((value(i) > 0) != (value(i - 1) > 0)) {
                runs.push_back(static_cast<double>(i - start) * 3500000.0 / rate);
                start = i;
            }
        break;
    }
    return runs;
}

// The pulse sequences of a player's recording: the runs of a few pulses
// each between long silences.
std::vector<std::vector<double>> recorded_sequences(const std::vector<double>& runs)
{
    std::vector<std::vector<double>> sequences;
    std::vector<double> current;
    for (const double run : runs) {
        if (run <= 4000.0) {
            current.push_back(run);
            continue;
        }
        if (run > 100000.0 && !current.empty() && current.size() <= 16)
            sequences.push_back(current);
        current.clear();
    }
    if (!current.empty() && current.size() <= 16)
        sequences.push_back(current);
    return sequences;
}

// Pulses between two silences: nothing around them evens out the drift
// filter, the first comes out of silence with no zero crossing where it
// begins, and after the last edge the player either holds the level for a
// millisecond and falls back to rest (tapsynth) or holds it through the
// pause (tape2wav). Every pulse is kept, no other, each within 2 % of its
// length on the tape (of tape2wav's own recording, which plays every pulse
// in whole samples), from 300 T-states (four samples) on. Played at 44.1 kHz
// by tape2wav, the recording's hard steps are rounded when it is brought to
// 48 kHz, and a lone pulse of four samples comes out up to 3 % short.
TEST(OtherTimings, PulsesBetweenSilencesAreKeptEveryOneAtItsLength)
{
    if (!test_support::have_tool("sox"))
        GTEST_SKIP() << "sox is not installed";
    const std::vector<std::vector<std::uint16_t>> sequences = {
        {300},
        {2500},
        {300, 300, 300, 300, 300, 300, 300, 300},
        {400, 400, 400, 400, 400, 400, 400, 400},
        {500, 500, 500, 500, 500, 500, 500, 500},
        {300, 300, 600, 300, 600, 600, 300, 300},
        {350, 450, 350, 450, 350},
        {500, 1000, 500, 500, 1000, 1000},
        {700, 700, 700, 1400, 700, 1400, 1400},
        {1500, 1500, 3000, 1500, 1500},
        {2500, 1200, 2500},
        {2500, 2500, 2500, 2500},
    };
    std::vector<TzxBlock> source(1);
    source[0].data = synth::make_header(3, "pulses", 300, 32768, 0);
    source[0].pause_ms = 800;
    for (const std::vector<std::uint16_t>& pulses : sequences) {
        source.emplace_back().id = TZX_PULSES;
        source.back().pulses = pulses;
        source.emplace_back().id = TZX_PAUSE;
        source.back().pause_ms = 600;
    }
    // A low-pass rounds a 300 T-state pulse to a hump that never reaches
    // the level; the recording's own longer pulses tell how.
    struct Render {
        const char* player;
        int rate;
        const char* low_pass = nullptr;  // sox's cut-off, in Hz
    };
    for (const Render render :
         {Render{"tapsynth", 48000}, Render{"tapsynth", 44100}, Render{"tape2wav", 48000}, Render{"tape2wav", 44100},
          Render{"tapsynth", 48000, "5000"}, Render{"tapsynth", 44100, "5000"}}) {
        SCOPED_TRACE(std::string(render.player) + " at " + std::to_string(render.rate) + " Hz" +
                     (render.low_pass ? std::string(", low-passed at ") + render.low_pass + " Hz" : ""));
        const bool tape2wav = render.player == std::string("tape2wav");
        if (tape2wav && !test_support::have_tool("tape2wav"))
            continue;
        test_support::ScratchDir dir;
        std::string error;
        ASSERT_TRUE(write_tzx_file(dir.file("source.tzx"), source, error)) << error;
        std::string output;
        std::vector<std::vector<double>> want;
        if (tape2wav) {
            ASSERT_EQ(test_support::run_tool("tape2wav", {"-r", std::to_string(render.rate), "source.tzx", "tape.wav"},
                                             dir.path, output),
                      0)
                << output;
            want = recorded_sequences(level_runs(dir.file("tape.wav"), render.rate));
        } else {
            ASSERT_EQ(test_support::run_program(TAPSYNTH_BINARY, {"source.tzx", "played.wav"}, dir.path, output), 0)
                << output;
            std::vector<std::string> sox = {"played.wav", "-r", std::to_string(render.rate), "tape.wav"};
            if (render.low_pass)
                sox.insert(sox.end(), {"lowpass", render.low_pass});
            ASSERT_EQ(test_support::run_tool("sox", sox, dir.path, output), 0)
                << output;
            for (const std::vector<std::uint16_t>& pulses : sequences)
                want.emplace_back(pulses.begin(), pulses.end());
        }
        ASSERT_EQ(want.size(), sequences.size());
        ASSERT_EQ(test_support::run_program(MORVANE_BINARY, {"--headless", "tape.wav"}, dir.path, output), 0)
            << output;
        std::vector<std::vector<std::uint16_t>> got;
        for (const synth::TzxBlock& b : image_blocks(dir.file("tape/tape.tzx")))
            if (b.id == 0x13)
                got.push_back(b.pulses);
        ASSERT_EQ(got.size(), want.size());
        const double tolerance = render.low_pass ? 0.05 : tape2wav && render.rate == 44100 ? 0.03 : 0.02;
        for (std::size_t k = 0; k < got.size(); ++k) {
            SCOPED_TRACE("the sequence of " + std::to_string(sequences[k][0]) + " T-states");
            ASSERT_EQ(got[k].size(), want[k].size());
            for (std::size_t i = 0; i < got[k].size(); ++i)
                EXPECT_NEAR(got[k][i], want[k][i], tolerance * want[k][i]) << "pulse " << i;
        }
    }
}

// A crease ends a block at twice the ROM's speed in the middle: its first
// 402 bytes have an XOR of 0, and the decoder of other timings ended the
// block there. The data go on right after the crease, so the block cannot be
// whole: it is logged Suspect, with a line saying why, never OK. The same
// 402 bytes followed by a pause are a whole block, logged OK; without the
// rescue nothing is checked.
TEST(OtherTimings, TurboBlockThatEndsWhereItsDataGoOnIsSuspect)
{
    Bytes first = test_support::random_bytes(401, 45);
    first.insert(first.begin(), 0xFF);
    first.back() = 0;
    std::uint8_t check = 0;
    for (const std::uint8_t b : first)
        check ^= b;
    first.back() = check;
    const Bytes rest = test_support::random_bytes(300, 46);
    const auto tape = [](const Bytes& data) {
        std::vector<synth::TzxBlock> blocks(2);
        blocks[0].id = 0x10;
        blocks[0].data = synth::make_header(3, "loader", 10, 32768, 0);
        blocks[0].pause_ms = 1000;
        synth::TzxBlock& f = blocks[1];
        f.id = 0x11;
        f.pilot_pulse = 1084, f.sync1 = 333, f.sync2 = 367, f.zero = 427, f.one = 855, f.pilot_count = 1500;
        f.data = data;
        f.pause_ms = 800;
        return blocks;
    };
    Bytes creased_data = first;
    creased_data.insert(creased_data.end(), rest.begin(), rest.end());
    synth::SynthOptions options;
    options.noise_db = 30;
    std::vector<std::int16_t> creased;
    std::vector<std::int16_t> whole;
    std::string error;
    ASSERT_TRUE(synth::synthesize_tzx(tape(creased_data), options, creased, error)) << error;
    ASSERT_TRUE(synth::synthesize_tzx(tape(first), options, whole, error)) << error;
    // The crease: 30 ms from the end of the 402nd byte of the turbo block.
    const std::vector<synth::TzxBlock> blocks = tape(first);
    double tstates = 0.0;
    for (const std::uint8_t b : blocks[0].data)
        for (int bit = 7; bit >= 0; --bit)
            tstates += (b >> bit) & 1 ? 2 * 1710 : 2 * 855;
    tstates += 8063 * 2168 + 667 + 735 + 1500 * 1084 + 333 + 367;
    for (const std::uint8_t b : first)
        for (int bit = 7; bit >= 0; --bit)
            tstates += (b >> bit) & 1 ? 2 * 855 : 2 * 427;
    const auto at = static_cast<std::ptrdiff_t>(0.5 * 48000 + 48000 + tstates * 48000.0 / 3500000);
    std::fill(creased.begin() + at, creased.begin() + at + 48 * 30, std::int16_t{15000});

    test_support::ScratchDir dir;
    ASSERT_TRUE(synth::write_wav(dir.file("creased.wav"), creased, error)) << error;
    ASSERT_TRUE(synth::write_wav(dir.file("whole.wav"), whole, error)) << error;
    std::string output;
    ASSERT_EQ(test_support::run_program(MORVANE_BINARY, {"--headless", "creased.wav"}, dir.path, output), 0) << output;
    std::string log = test_support::read_text(dir.file("creased/Log.txt"));
    EXPECT_NE(log.find(test_support::native_text("Len: 00402")), std::string::npos) << log;
    EXPECT_NE(log.find(test_support::native_text("bits 427 855, Checksum: Suspect\nThe block above passes its "
                                                 "checksum but cannot be whole: it ends where its data go on")),
              std::string::npos)
        << log;
    std::filesystem::remove_all(dir.path / "creased");
    ASSERT_EQ(test_support::run_program(MORVANE_BINARY, {"--headless", "--no-rescue", "creased.wav"}, dir.path, output),
              0)
        << output;
    log = test_support::read_text(dir.file("creased/Log.txt"));
    EXPECT_NE(log.find(test_support::native_text("bits 427 855, Checksum: OK\n")), std::string::npos) << log;

    ASSERT_EQ(test_support::run_program(MORVANE_BINARY, {"--headless", "whole.wav"}, dir.path, output), 0) << output;
    log = test_support::read_text(dir.file("whole/Log.txt"));
    EXPECT_NE(log.find(test_support::native_text("Len: 00402")), std::string::npos) << log;
    EXPECT_NE(log.find(test_support::native_text("bits 427 855, Checksum: OK\n")), std::string::npos) << log;
    EXPECT_EQ(log.find("Suspect"), std::string::npos) << log;
}


// A loader that saves in the ROM's encoding with pilots of its own: 250
// pulses of 2165 T-states, syncs of 714, and between blocks pauses of 60 ms,
// or of 4 ms, too short to be seen as a gap. Each block ends in a byte of
// zeros, so that zeros counted across a short pause would make one byte
// more that leaves the checksum right. The TAP file holds the tape's blocks
// and nothing more; the image holds them as turbo blocks with the pilot and
// sync as measured.
TEST(OtherTimings, ShortPilotsAndShortPausesGiveTheTapesOwnBlocks)
{
    std::vector<TzxBlock> source;
    std::vector<Bytes> blocks;
    for (int k = 0; k < 6; ++k) {
        Bytes block = test_support::random_bytes(150 + 20 * k, 70 + k);
        block.front() = 0xFF;
        block.push_back(0);  // the payload's last byte makes the checksum 0
        std::uint8_t check = 0;
        for (const std::uint8_t b : block)
            check ^= b;
        block.back() = check;
        block.push_back(0);
        blocks.push_back(block);
        TzxBlock t;
        t.id = TZX_TURBO;
        t.pilot_pulse = 2165, t.sync1 = 714, t.sync2 = 714, t.zero = 855, t.one = 1710, t.pilot_count = 250;
        t.data = block;
        t.pause_ms = k % 2 ? 4 : 60;
        source.push_back(t);
    }
    test_support::ScratchDir dir;
    const std::string output = play_and_decode(dir, "short", source, true);
    std::vector<synth::Block> tap;
    std::string error;
    ASSERT_TRUE(synth::read_tap(dir.file("short/000_Noname.tap"), tap, error)) << error << output;
    ASSERT_EQ(tap.size(), blocks.size()) << test_support::read_text(dir.file("short/Log.txt"));
    for (std::size_t k = 0; k < blocks.size(); ++k)
        EXPECT_EQ(tap[k], blocks[k]) << "block " << k << ", " << tap[k].size() << " bytes";
    std::vector<const synth::TzxBlock*> turbo;
    const std::vector<synth::TzxBlock> got = image_blocks(dir.file("short/short.tzx"));
    for (const synth::TzxBlock& b : got)
        if (b.id == 0x11)
            turbo.push_back(&b);
    ASSERT_EQ(turbo.size(), blocks.size());
    for (const synth::TzxBlock* b : turbo) {
        EXPECT_NEAR(b->pilot_count, 250.0, 5.0);
        EXPECT_NEAR(b->sync1, 714.0, 0.03 * 714);
        EXPECT_NEAR(b->sync2, 714.0, 0.03 * 714);
        EXPECT_NEAR(b->zero, 855.0, 0.03 * 855);
    }
}

}  // namespace
