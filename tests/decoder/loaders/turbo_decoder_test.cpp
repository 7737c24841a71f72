// The decoder of other timings on pulse trains made here: where the data
// begin after the pilot, where a block ends, and what is no pilot.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "decoder/loaders/turbo_decoder.h"
#include "decoder/pulse_train.h"

namespace {

using test_support::SAMPLES_PER_TSTATE;
using test_support::Train;

const std::vector<std::uint8_t> DATA{0xFF, 0x12, 0x00, 0x00, 0x00, 0xA5, 0x5A, 0x3C, 0xC3, 0x81, 0x7E, 0xE0};

TEST(TurboDecoder, FindsSyncedAndToneBlocksWithTheirTimingAndLastBits)
{
    std::vector<std::uint8_t> starts_with_0 = DATA;
    starts_with_0[0] = 0x12;
    Train t;
    t.silence(300);
    t.tone(1000, 300);
    t.pulse(300);
    t.pulse(400);
    t.bytes(DATA, 500, 1000, 3);
    t.silence(500);
    t.tone(2000, 200);
    t.pulse(700);
    t.pulse(1400);
    t.pulse(700);
    t.bytes(DATA, 600, 1200);
    // The next block's pilot right after the data, without a pause.
    t.tone(2000, 200);
    t.bytes(starts_with_0, 600, 1200);
    t.silence(500);

    std::vector<TurboBlock> blocks;
    decode_turbo_stretch(t.pulses, blocks);
    ASSERT_EQ(blocks.size(), 3u);

    const TurboBlock& synced = blocks[0];
    EXPECT_EQ(synced.kind, TurboKind::SYNCED);
    EXPECT_EQ(synced.bit_count, 8 * 11 + 3);
    EXPECT_EQ(used_bits(synced), 3);
    std::vector<std::uint8_t> want = DATA;
    want.back() &= 0xE0;
    EXPECT_EQ(synced.bytes, want);
    EXPECT_NEAR(synced.pilot_pulse / SAMPLES_PER_TSTATE, 1000, 10);
    EXPECT_NEAR(synced.zero / SAMPLES_PER_TSTATE, 500, 5);
    EXPECT_NEAR(synced.one / SAMPLES_PER_TSTATE, 1000, 10);
    ASSERT_EQ(synced.lead_pulses.size(), 2u);
    EXPECT_NEAR(synced.lead_pulses[0] / SAMPLES_PER_TSTATE, 300, 5);
    EXPECT_FALSE(has_rom_timing(synced));

    const TurboBlock& toned = blocks[1];
    EXPECT_EQ(toned.kind, TurboKind::TONE);
    EXPECT_EQ(toned.lead_pulses.size(), 3u);
    EXPECT_EQ(toned.bytes, DATA);
    EXPECT_EQ(toned.pilot_count, 200);

    // Two pulses of a 0 bit right after the tone are data, not a sync.
    EXPECT_EQ(blocks[2].kind, TurboKind::TONE);
    EXPECT_EQ(blocks[2].lead_pulses.size(), 0u);
    EXPECT_EQ(blocks[2].bytes, starts_with_0);
}

TEST(TurboDecoder, RunsOfEqualBitsInsideDataAreNoPilot)
{
    // A ROM block whose data hold 40 bytes of 0: 640 equal pulses in a row,
    // and 0xFF bytes after them that look like a pilot followed by a sync.
    Train t;
    t.silence(300);
    t.tone(2168, 500);
    t.pulse(667);
    t.pulse(735);
    std::vector<std::uint8_t> data(40, 0x00);
    data.insert(data.end(), 10, 0xFF);
    data.push_back(0x00);
    data.insert(data.end(), DATA.begin(), DATA.end());
    t.bytes(data, 855, 1710);
    t.silence(500);

    std::vector<TurboBlock> blocks;
    decode_turbo_stretch(t.pulses, blocks);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_TRUE(has_rom_timing(blocks[0]));
    EXPECT_EQ(blocks[0].bytes, data);
}

TEST(TurboDecoder, RomTimingIsThePilotSyncAndBitsInTheRomsProportions)
{
    // The ROM's timing 8 % fast and 10 % slow is the ROM's; a loader's pilot
    // and sync of nearly the ROM's shape with bits 15 % shorter than the
    // ROM's share of that pilot is not.
    struct Case {
        const char* name;
        double pilot, sync1, sync2, zero, one;
        bool rom;
    };
    const Case cases[] = {
        {"Fast", 2168 / 1.08, 667 / 1.08, 735 / 1.08, 855 / 1.08, 1710 / 1.08, true},
        {"Slow", 2168 / 0.9, 667 / 0.9, 735 / 0.9, 855 / 0.9, 1710 / 0.9, true},
        {"LoadersOwnBits", 2000, 600, 650, 673, 1346, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Train t;
        t.silence(300);
        t.tone(c.pilot, 500);
        t.pulse(c.sync1);
        t.pulse(c.sync2);
        t.bytes(DATA, c.zero, c.one);
        t.silence(500);
        std::vector<TurboBlock> blocks;
        decode_turbo_stretch(t.pulses, blocks);
        ASSERT_EQ(blocks.size(), 1u);
        EXPECT_EQ(has_rom_timing(blocks[0]), c.rom);
    }
}

TEST(TurboDecoder, AShortLastByteEndsWhereTheNextPilotFollowsWithoutAPause)
{
    // A ROM block whose last byte has 2 bits, both 1, and the next block's
    // pilot right after it: the widths must not follow the speed into the
    // pilot, and a pilot pair cut short by noise is still the pilot's.
    std::vector<std::uint8_t> data = DATA;
    data.back() = 0xC0;
    struct Case {
        const char* what;
        double first_pilot_pair;  // the first two pilot pulses, T-states each
    };
    for (const Case c : {Case{"clean", 2168}, Case{"first pair cut short", 1930}}) {
        Train t;
        t.silence(300);
        t.tone(2168, 500);
        t.pulse(667);
        t.pulse(735);
        t.bytes(data, 855, 1710, 2);
        t.pulse(c.first_pilot_pair);
        t.pulse(c.first_pilot_pair);
        t.tone(2168, 300);
        t.silence(500);
        std::vector<TurboBlock> blocks;
        decode_turbo_stretch(t.pulses, blocks);
        ASSERT_FALSE(blocks.empty()) << c.what;
        EXPECT_EQ(blocks[0].bit_count, 8 * 11 + 2) << c.what;
        EXPECT_EQ(blocks[0].bytes, data) << c.what;
        EXPECT_TRUE(blocks[0].ends_at_pilot) << c.what;
    }
}

TEST(TurboDecoder, LeadPulsesAsLongAsA0BitAreNoBitWhereTheDataThenComeInWholeBytes)
{
    // Lead pulses after the tone that pass for a 0 bit, read as data, would
    // add one bit before whole bytes: they are no bit. A bit's two pulses
    // are equal, so a 0 bit after a sync pair stays one, however many bits
    // the last byte has.
    std::vector<std::uint8_t> starts_with_0 = DATA;
    starts_with_0[0] = 0x12;
    struct Case {
        const char* name;
        double tone;
        std::vector<double> lead;
        double zero, one;
        const std::vector<std::uint8_t>& data;
        int last_bits;
        std::size_t lead_read;
    };
    const Case cases[] = {
        // Played in whole samples, a sync pair of 415 and 338 T-states may
        // come out as long as a 0 bit.
        {"SyncPairAsLongAsA0Bit", 1075, {397, 397}, 397, 715, DATA, 8, 2},
        // A sync of four pulses, whose second pair is as long as a 0 bit.
        {"SyncOfFourPulses", 2000, {480, 620, 480, 620}, 600, 1200, DATA, 8, 4},
        // A sync pair, then data that begin with a 0 bit and end with a
        // byte of one bit: the 0 bit is data.
        {"ZeroBitAfterASyncPair", 2000, {480, 620}, 600, 1200, starts_with_0, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Train t;
        t.silence(300);
        t.tone(c.tone, 1500);
        for (const double width : c.lead)
            t.pulse(width);
        t.bytes(c.data, c.zero, c.one, c.last_bits);
        t.silence(500);
        std::vector<TurboBlock> blocks;
        decode_turbo_stretch(t.pulses, blocks);
        ASSERT_EQ(blocks.size(), 1u);
        EXPECT_EQ(blocks[0].lead_pulses.size(), c.lead_read);
        EXPECT_EQ(blocks[0].bit_count, 8 * static_cast<std::int64_t>(c.data.size() - 1) + c.last_bits);
        std::vector<std::uint8_t> want = c.data;
        want.back() &= static_cast<std::uint8_t>(0xFF << (8 - c.last_bits));
        EXPECT_EQ(blocks[0].bytes, want);
    }
}

TEST(TurboDecoder, TheLastBitWornByTheSilenceAfterItIsKept)
{
    // Next to the silence after a block, a muffled recording's last short
    // pulse comes out short and faint, though the pair is still a bit's
    // length. A ripple of two short pulses before the silence is no bit.
    struct Case {
        const char* what;
        double first, second;  // the last two pulses before the silence, T-states
        float first_level, second_level;
        int last_bits;  // the bits of the last byte decoded
    };
    for (const Case c : {Case{"first pulse worn", 290, 650, 3300, 10000, 8},
                         Case{"second pulse worn", 650, 290, 10000, 3300, 8},
                         Case{"both whole", 500, 500, 10000, 10000, 8},
                         Case{"ripple", 250, 250, 3300, 3300, 7},
                         Case{"both worn", 290, 650, 3300, 3300, 7}}) {
        Train t;
        t.silence(300);
        t.tone(1000, 300);
        t.pulse(300);
        t.pulse(400);
        t.bytes(DATA, 500, 1000, 7);  // the last bit of DATA is a 0
        t.pulse(c.first, c.first_level);
        t.pulse(c.second, c.second_level);
        t.silence(500);
        std::vector<TurboBlock> blocks;
        decode_turbo_stretch(t.pulses, blocks);
        ASSERT_EQ(blocks.size(), 1u) << c.what;
        EXPECT_EQ(used_bits(blocks[0]), c.last_bits) << c.what;
        EXPECT_EQ(blocks[0].bytes, DATA) << c.what;
    }
}

}  // namespace

TEST(TurboDecoder, DataCutOffByTheStretchEndRunOnWhateverPulseTheCutFallsOn)
{
    // A stretch of the recording may end anywhere in a long block: after a
    // whole bit or inside one. Either way the block is read again further on;
    // a block followed by silence ends where its data do.
    struct Case {
        int extra_pulses;  // pulses of a next bit before the cut
        bool silence;      // silence after the data before the cut
        bool runs_on;
    };
    for (const Case c : {Case{0, false, true}, Case{1, false, true}, Case{0, true, false}}) {
        Train t;
        t.silence(300);
        t.tone(2400, 300);
        t.pulse(900);
        t.pulse(700);
        t.bytes(DATA, 1100, 2300);
        for (int k = 0; k < c.extra_pulses; ++k)
            t.pulse(2300);
        if (c.silence)
            t.silence(500);
        std::vector<TurboBlock> blocks;
        decode_turbo_stretch(t.pulses, blocks);
        ASSERT_EQ(blocks.size(), 1u) << c.extra_pulses << c.silence;
        EXPECT_EQ(blocks[0].runs_to_end, c.runs_on) << c.extra_pulses << c.silence;
        EXPECT_EQ(blocks[0].bytes, DATA) << c.extra_pulses << c.silence;
    }
}
