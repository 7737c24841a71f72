// TZX images played by the synthesizer: the pulses and levels each kind of
// block must give, and the files and tapes it must refuse.
#include "synth/tzx_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
constexpr int LOW = -1;
constexpr int HIGH = 1;
constexpr int SILENT = 0;
constexpr double MS = 3500;  // T-states

// A TZX image written field by field, as the format lays it out.
constexpr uint8_t HEADER[] = {'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 20};

struct Image {
    Bytes bytes = Bytes(std::begin(HEADER), std::end(HEADER));

    Image& u8(unsigned value)
    {
        bytes.push_back(static_cast<uint8_t>(value));
        return *this;
    }
    Image& u16(unsigned value) { return u8(value & 0xFF).u8(value >> 8); }
    Image& u24(unsigned value) { return u16(value & 0xFFFF).u8(value >> 16); }
    Image& u32(unsigned value) { return u16(value & 0xFFFF).u16(value >> 16); }
    Image& raw(std::initializer_list<unsigned> values)
    {
        for (unsigned value : values)
            u8(value);
        return *this;
    }
};

// The square wave a block must give: stretches of one level, as the player
// keeps them (one stretch per level, however many pulses make it).
struct Wave {
    std::vector<synth::Segment> segments;

    Wave& hold(double tstates, int level)
    {
        if (!segments.empty() && segments.back().level == level)
            segments.back().tstates += tstates;
        else
            segments.push_back({tstates, level});
        return *this;
    }
    // Pulses alternating from `level`.
    Wave& pulses(int level, std::initializer_list<double> lengths)
    {
        for (double length : lengths) {
            hold(length, level);
            level = -level;
        }
        return *this;
    }
    Wave& tone(int level, double length, int count)
    {
        for (int i = 0; i < count; ++i, level = -level)
            hold(length, level);
        return *this;
    }
    // The bits of a byte as the ROM's encoding plays them, from `level`.
    Wave& byte(int level, uint8_t value, double zero = 855, double one = 1710, int bits = 8)
    {
        for (int bit = 7; bit > 7 - bits; --bit) {
            double length = (value >> bit) & 1 ? one : zero;
            pulses(level, {length, length});
        }
        return *this;
    }
};

struct BlockCase {
    const char* name;
    Bytes image;
    Wave wave;
};

std::vector<BlockCase> block_cases()
{
    std::vector<BlockCase> cases;
    // The tape starts low, so the first pulse is low and its end the first
    // edge. 8063 + 2 sync + 32 bit pulses: the last one is low, and the pause
    // holds the current level (high) for 1 ms before falling silent.
    cases.push_back({"standard speed header block",
                     Image().u8(0x10).u16(2).u16(2).raw({0x00, 0x01}).bytes,
                     Wave().tone(LOW, 2168, 8063).pulses(HIGH, {667, 735}).byte(HIGH, 0x00).byte(HIGH, 0x01)
                         .hold(MS, HIGH).hold(MS, SILENT)});
    cases.push_back({"standard speed data block has the short pilot and no pause of 0 ms",
                     Image().u8(0x10).u16(0).u16(1).raw({0xFF}).bytes,
                     Wave().tone(LOW, 2168, 3223).pulses(HIGH, {667, 735}).byte(HIGH, 0xFF)});
    cases.push_back({"turbo speed block plays its own timing and 3 bits of its last byte",
                     Image().u8(0x11).u16(1000).u16(300).u16(400).u16(500).u16(1000).u16(3).u8(3).u16(1).u24(1)
                         .raw({0xBF}).bytes,
                     Wave().pulses(LOW, {1000, 1000, 1000, 300, 400, 1000, 1000, 500, 500, 1000, 1000})
                         .hold(MS, HIGH)});
    cases.push_back({"pure tone", Image().u8(0x12).u16(700).u16(4).bytes, Wave().tone(LOW, 700, 4)});
    cases.push_back({"pulse sequence", Image().u8(0x13).u8(3).u16(100).u16(200).u16(300).bytes,
                     Wave().pulses(LOW, {100, 200, 300})});
    cases.push_back({"pure data", Image().u8(0x14).u16(400).u16(800).u8(2).u16(0).u24(1).raw({0x7F}).bytes,
                     Wave().pulses(LOW, {400, 400, 800, 800})});
    // Samples are levels, 1 high; the pause holds the last one for 1 ms.
    cases.push_back({"direct recording",
                     Image().u8(0x15).u16(100).u16(2).u8(5).u24(1).raw({0b11001111}).bytes,
                     Wave().hold(200, HIGH).hold(200, LOW).hold(100, HIGH).hold(MS, HIGH).hold(MS, SILENT)});
    // Pilot: symbol 0 (one pulse of 1000) three times, then symbol 1 (300,
    // 400). Data: an alphabet of 4 symbols, 2 bits each: 0 1 2 3 0 is
    // 00 01 10 11 00. Symbol 1 prolongs the level before it, 2 starts high,
    // 3 starts low, 0 makes an edge.
    cases.push_back({"generalized data",
                     Image().u8(0x19).u32(52).u16(0).u32(2).u8(2).u8(2).u32(5).u8(2).u8(4)
                         .u8(0).u16(1000).u16(0).u8(0).u16(300).u16(400)
                         .u8(0).u16(3).u8(1).u16(1)
                         .u8(0).u16(500).u16(500).u8(1).u16(600).u16(0).u8(3).u16(200).u16(0).u8(2).u16(250).u16(0)
                         .raw({0b00011011, 0b00000000}).bytes,
                     Wave().pulses(HIGH, {1000, 1000, 1000, 300, 400}).pulses(LOW, {500, 500}).hold(600, HIGH)
                         .hold(200, HIGH).hold(250, LOW).pulses(HIGH, {500, 500})});
    // After a pause the level is low: the next pulse is played low, as the
    // last one before the pause was.
    cases.push_back({"pause block",
                     Image().u8(0x12).u16(500).u16(1).u8(0x20).u16(3).u8(0x12).u16(500).u16(2).bytes,
                     Wave().hold(500, LOW).hold(MS, HIGH).hold(2 * MS, SILENT).pulses(LOW, {500, 500})});
    cases.push_back({"stop the tape adds no time and leaves the level",
                     Image().u8(0x12).u16(500).u16(1).u8(0x20).u16(0).u8(0x12).u16(500).u16(1).bytes,
                     Wave().pulses(LOW, {500, 500})});
    cases.push_back({"loop", Image().u8(0x24).u16(3).u8(0x13).u8(1).u16(100).u8(0x25).bytes,
                     Wave().pulses(LOW, {100, 100, 100})});
    cases.push_back({"jump", Image().u8(0x23).u16(2).u8(0x13).u8(1).u16(999).u8(0x13).u8(1).u16(100).bytes,
                     Wave().pulses(LOW, {100})});
    // The sequence of block 4 is called twice, then the tape goes on after the
    // call, and a jump ends it before the sequence is played again.
    cases.push_back({"call sequence",
                     Image().u8(0x26).u16(2).u16(3).u16(3).u8(0x13).u8(1).u16(100).u8(0x23).u16(3)
                         .u8(0x13).u8(1).u16(200).u8(0x27).bytes,
                     Wave().pulses(LOW, {200, 200, 100})});
    cases.push_back({"set signal level", Image().u8(0x2B).u32(1).u8(1).u8(0x13).u8(2).u16(100).u16(200).bytes,
                     Wave().pulses(HIGH, {100, 200})});
    cases.push_back({"blocks that only describe the tape make no signal",
                     Image().u8(0x21).u8(1).u8('g').u8(0x30).u8(2).raw({'h', 'i'}).u8(0x31).u8(5).u8(1).u8('m')
                         .u8(0x32).u16(4).raw({1, 0, 1, 'a'}).u8(0x33).u8(1).raw({0, 1, 0})
                         .u8(0x35).raw({'c', 'u', 's', 't', 'o', 'm', ' ', 'i', 'n', 'f'}).u32(2).raw({1, 2})
                         .u8(0x5A).raw({'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 20}).u8(0x22)
                         .u8(0x13).u8(1).u16(100).bytes,
                     Wave().pulses(LOW, {100})});
    return cases;
}

TEST(TzxPlayback, EveryBlockKindGivesItsPulsesAndLevels)
{
    for (const BlockCase& c : block_cases()) {
        SCOPED_TRACE(c.name);
        std::vector<synth::TzxBlock> blocks;
        std::string error;
        ASSERT_TRUE(synth::parse_tzx(c.image, blocks, error)) << error;
        synth::TzxPlayer player = synth::start_tzx(0);
        ASSERT_TRUE(synth::play_tzx(player, blocks, error)) << error;
        const std::vector<synth::Segment>& got = player.train.segments;
        ASSERT_EQ(got.size(), c.wave.segments.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].tstates, c.wave.segments[i].tstates) << "stretch " << i;
            EXPECT_EQ(got[i].level, c.wave.segments[i].level) << "stretch " << i;
        }
    }
}

// The lead-in is silence, before the tape plays; then the samples follow the
// levels: a pulse of 1 ms is 48 samples at the low level, then 48 high.
TEST(TzxPlayback, RendersLevelsAsSamples)
{
    std::vector<synth::TzxBlock> blocks;
    std::string error;
    ASSERT_TRUE(synth::parse_tzx(Image().u8(0x13).u8(2).u16(3500).u16(3500).bytes, blocks, error)) << error;
    synth::SynthOptions options;
    options.lead_in_ms = 1;
    std::vector<int16_t> samples;
    ASSERT_TRUE(synth::synthesize_tzx(blocks, options, samples, error)) << error;
    ASSERT_EQ(samples.size(), 144u);
    EXPECT_EQ(samples[0], 0);
    EXPECT_EQ(samples[47], 0);
    EXPECT_EQ(samples[48], -20000);
    EXPECT_EQ(samples[95], -20000);
    EXPECT_EQ(samples[96], 20000);
    EXPECT_EQ(samples[143], 20000);
}

struct ErrorCase {
    const char* name;
    Bytes image;
    const char* message;
};

TEST(TzxFile, RefusesBrokenFilesWithAReason)
{
    Bytes unsigned_file{'Z', 'X', 'T', 'a', 'p', 'X', '!', 0x1A, 1, 20};
    Bytes no_eof_byte{'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x00, 1, 20};
    Bytes version_two{'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 2, 0};
    Bytes short_header{'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A};
    const std::vector<ErrorCase> cases = {
        {"no signature", unsigned_file, "does not begin with the signature \"ZXTape!\""},
        {"no end-of-text byte", no_eof_byte, "bad TZX header"},
        {"another major version", version_two, "version 2.00"},
        {"header cut short", short_header, "truncated: it ends inside its 10-byte header"},
        {"block cut short", Image().u8(0x11).u16(1000).u16(300).bytes,
         "truncated: block 1 (turbo speed data, ID 0x11) at offset 10 needs 2 more bytes"},
        {"data cut short", Image().u8(0x10).u16(0).u16(5).raw({1, 2}).bytes, "needs 5 more bytes"},
        {"unknown block", Image().u8(0x13).u8(0).u8(0x99).bytes, "unknown ID 0x99 (block 2, at offset 12)"},
        {"CSW recording", Image().u8(0x18).u32(0).bytes, "block 1 (CSW recording, ID 0x18) at offset 10 cannot be played"},
        {"last byte of 9 bits", Image().u8(0x14).u16(1).u16(2).u8(9).bytes, "9 bits of its last byte"},
        {"no T-states per sample", Image().u8(0x15).u16(0).u16(0).u8(8).u24(0).bytes, "0 T-states per sample"},
        {"pilot symbol outside its alphabet",
         Image().u8(0x19).u32(20).u16(0).u32(1).u8(1).u8(1).u32(0).u8(0).u8(0).u8(0).u16(100).u8(1).u16(1).bytes,
         "plays pilot symbol 1 of an alphabet of 1"},
        {"data symbol outside its alphabet",
         Image().u8(0x19).u32(24).u16(0).u32(0).u8(0).u8(0).u32(2).u8(1).u8(3)
             .u8(0).u16(1).u8(0).u16(2).u8(0).u16(3).raw({0b01110000}).bytes,
         "plays data symbol 3 of an alphabet of 3"},
        {"generalized block longer than its length says",
         Image().u8(0x19).u32(12).u16(0).u32(0).u8(0).u8(0).u32(1).u8(1).u8(2).u8(0).u16(1).u8(0).u16(2)
             .raw({0}).bytes,
         "is longer than the 12 bytes its length field gives"},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<synth::TzxBlock> blocks;
        std::string error;
        EXPECT_FALSE(synth::parse_tzx(c.image, blocks, error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

TEST(TzxPlayback, RefusesTapesThatCannotBePlayed)
{
    const std::vector<ErrorCase> cases = {
        {"jump to itself", Image().u8(0x23).u16(0).bytes, "block 1 (jump) jumps to itself: the tape would never end"},
        {"jump back", Image().u8(0x13).u8(0).u8(0x23).u16(0xFFFF).bytes, "jumps back: the tape would never end"},
        {"jump past the end", Image().u8(0x23).u16(3).u8(0x13).u8(0).bytes, "jumps past the end of the tape"},
        {"nested loops", Image().u8(0x24).u16(2).u8(0x24).u16(2).u8(0x25).u8(0x25).bytes,
         "block 2 (loop start) starts a loop inside the loop of block 1"},
        {"loop end alone", Image().u8(0x25).bytes, "ends a loop that was never started"},
        {"loop without end", Image().u8(0x24).u16(2).u8(0x13).u8(0).bytes, "block 1 (loop start) starts a loop that has no end"},
        {"loop of no rounds", Image().u8(0x24).u16(0).u8(0x25).bytes, "repeats its loop 0 times"},
        {"nested calls", Image().u8(0x26).u16(1).u16(1).u8(0x26).u16(1).u16(1).u8(0x27).bytes,
         "block 2 (call sequence) calls from inside the sequence called by block 1"},
        {"call outside the tape", Image().u8(0x26).u16(1).u16(5).bytes, "calls a sequence outside the tape"},
        {"return without a call", Image().u8(0x27).bytes, "returns from a sequence that was never called"},
        {"a tape of days", Image().u8(0x24).u16(65535).u8(0x12).u16(65535).u16(65535).u8(0x25).bytes,
         "too long to render"},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<synth::TzxBlock> blocks;
        std::string error;
        ASSERT_TRUE(synth::parse_tzx(c.image, blocks, error)) << error;
        synth::TzxPlayer player = synth::start_tzx(0);
        EXPECT_FALSE(synth::play_tzx(player, blocks, error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

}  // namespace
