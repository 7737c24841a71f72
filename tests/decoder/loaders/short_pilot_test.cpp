// The loaders of small blocks after a pilot of a few pulses, on pulse trains
// made here: which blocks are read, with what pilot and sync, and which are
// left as pulses.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "decoder/loaders/loader_families.h"
#include "decoder/pulse_train.h"

namespace {

using test_support::SAMPLES_PER_TSTATE;
using test_support::Train;

constexpr double PILOT = 1200;
constexpr double SYNC = 400;  // a sync pair that passes for a 0 bit of the data
constexpr double ZERO = 475;
constexpr double ONE = 950;

// A block as the ROM saves it: flag, payload, XOR.
std::vector<std::uint8_t> rom_block(std::uint8_t flag, int size, int seed)
{
    std::vector<std::uint8_t> data{flag};
    std::uint8_t x = flag;
    for (int k = 0; k < size; ++k) {
        data.push_back(static_cast<std::uint8_t>((k * 37 + seed * 101 + 13) & 0xFF));
        x ^= data.back();
    }
    data.push_back(x);
    return data;
}

void tiny_block(Train& t, const std::vector<std::uint8_t>& data, int pilot_pulses, int sync_pulses = 2)
{
    t.tone(PILOT, pilot_pulses);
    for (int k = 0; k < sync_pulses; ++k)
        t.pulse(SYNC);
    t.bytes(data, ZERO, ONE);
}

struct Expected {
    std::vector<std::uint8_t> bytes;
    std::int32_t pilot_count;
    std::size_t lead_pulses;
    bool ends_at_pilot;
    bool runs_to_end = false;
};

struct Case {
    std::string name;
    std::function<void(Train&)> build;
    std::vector<Expected> blocks;
};

const std::vector<std::uint8_t> A = rom_block(0x21, 33, 1);
const std::vector<std::uint8_t> B = rom_block(0x42, 33, 2);
const std::vector<std::uint8_t> C = rom_block(0x63, 33, 3);
const std::vector<std::uint8_t> SHORT = rom_block(0x84, 2, 4);  // four bytes

std::vector<Case> cases()
{
    return {
        {"PausesOfNoneToFiftyMilliseconds",
         [](Train& t) {
             t.silence(300);
             tiny_block(t, A, 2);
             t.silence(5);
             tiny_block(t, B, 6);
             tiny_block(t, C, 3);  // no pause: the pilot ends the block before
             t.silence(50);
         },
         {{A, 2, 2, false}, {B, 6, 2, true}, {C, 3, 2, false}}},
        {"ABlockTooShortToMeasureIsReadWithTheStretchsWidths",
         [](Train& t) {
             t.silence(300);
             tiny_block(t, A, 4);
             t.silence(20);
             tiny_block(t, SHORT, 4);
             t.silence(20);
             tiny_block(t, B, 4);
             t.silence(50);
         },
         {{A, 4, 2, false}, {SHORT, 4, 2, false}, {B, 4, 2, false}}},
        {"NoSyncAndASyncOfOnePulse",
         [](Train& t) {
             t.silence(300);
             tiny_block(t, A, 5, 0);
             t.silence(20);
             t.tone(PILOT, 5);
             t.pulse(700);
             t.bytes(B, ZERO, ONE);
             t.silence(50);
         },
         {{A, 5, 0, false}, {B, 5, 1, false}}},
        {"APilotOfOnePulseOutOfSilence",
         [](Train& t) {
             t.silence(300);
             tiny_block(t, A, 3);
             t.silence(20);
             tiny_block(t, B, 1);
             t.silence(50);
         },
         {{A, 3, 2, false}, {B, 1, 2, false}}},
        {"APilotOfOnePulseRightAfterABlock",
         [](Train& t) {
             t.silence(300);
             tiny_block(t, A, 4);
             tiny_block(t, B, 1);
             t.silence(20);
             tiny_block(t, C, 3);
             t.silence(50);
         },
         {{A, 4, 2, true}, {B, 1, 2, false}, {C, 3, 2, false}}},
        {"DataEndAtALongPulseOnlyWhereABlockBeginsThere",
         [](Train& t) {
             t.silence(300);
             tiny_block(t, A, 4);
             t.pulse(PILOT);
             t.tone(250, 20);
             t.silence(20);
             tiny_block(t, C, 3);
             t.silence(50);
         },
         {{C, 3, 2, false}}},
        {"ADamagedBitLeavesItsBlockAsPulses",
         [](Train& t) {
             t.silence(300);
             tiny_block(t, A, 4);
             t.silence(20);
             t.tone(PILOT, 4);
             t.pulse(SYNC);
             t.pulse(SYNC);
             t.bytes({B.begin(), B.begin() + 10}, ZERO, ONE);
             t.pulse(ONE);
             t.pulse(700);  // neither width
             t.bytes({B.begin() + 10, B.end()}, ZERO, ONE);
             t.silence(20);
             tiny_block(t, C, 4);
             t.silence(50);
         },
         {{A, 4, 2, false}, {C, 4, 2, false}}},
        {"DataThatDoNotEndInWholeBytesOrCleanlyAreLeft",
         [](Train& t) {
             t.silence(300);
             tiny_block(t, A, 4);
             t.silence(20);
             // Three bits more.
             t.tone(PILOT, 4);
             t.pulse(SYNC);
             t.pulse(SYNC);
             t.bytes(B, ZERO, ONE);
             t.bytes({0xA0}, ZERO, ONE, 3);
             t.silence(20);
             // Data that run on to a pulse no bit has, then a pause.
             t.tone(PILOT, 4);
             t.pulse(SYNC);
             t.pulse(SYNC);
             t.bytes(C, ZERO, ONE);
             t.pulse(250);
             t.silence(20);
             // Cut off by the end of the stretch, and no XOR that checks.
             tiny_block(t, {A.begin(), A.begin() + 20}, 4);
         },
         {{A, 4, 2, false}}},
        {"ALastPulseThatRunsOnIntoTheSilenceAfter",
         [](Train& t) {
             t.silence(300);
             tiny_block(t, A, 4);
             t.pulses.back().width *= 1.4;
             t.at += 0.4 * ONE * SAMPLES_PER_TSTATE;
             t.silence(20);
             tiny_block(t, B, 4);
             t.silence(50);
         },
         {{A, 4, 2, false}, {B, 4, 2, false}}},
        {"DataCutOffByTheStretchsEndAreABlockWhereTheyCheck",
         [](Train& t) {
             t.silence(300);
             tiny_block(t, A, 4);
             t.silence(20);
             tiny_block(t, B, 4);  // the recording stops at its last edge
         },
         {{A, 4, 2, false}, {B, 4, 2, false, true}}},
        {"LongPilotsAndPilotsInsideSignalAreNotTheFamilys",
         [](Train& t) {
             t.silence(300);
             tiny_block(t, A, 64);
             t.silence(20);
             // Pulses of a pilot's width inside other signal.
             t.tone(ZERO, 40);
             tiny_block(t, B, 4);
             t.silence(50);
         },
         {}},
    };
}

TEST(ShortPilot, FindsTheBlocksWhoseEveryBitIsCleanAndLeavesTheRest)
{
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        Train t;
        c.build(t);
        std::vector<TurboBlock> blocks;
        decode_short_pilot(t.pulses, 0.0f, blocks);
        ASSERT_EQ(blocks.size(), c.blocks.size());
        for (std::size_t k = 0; k < blocks.size(); ++k) {
            SCOPED_TRACE(k);
            const TurboBlock& b = blocks[k];
            const Expected& want = c.blocks[k];
            EXPECT_EQ(b.bytes, want.bytes);
            EXPECT_EQ(b.bit_count, static_cast<std::int64_t>(8 * want.bytes.size()));
            EXPECT_EQ(b.pilot_count, want.pilot_count);
            EXPECT_EQ(b.lead_pulses.size(), want.lead_pulses);
            EXPECT_EQ(b.kind, want.lead_pulses == 2 ? TurboKind::SYNCED : TurboKind::TONE);
            EXPECT_EQ(b.ends_at_pilot, want.ends_at_pilot);
            EXPECT_EQ(b.runs_to_end, want.runs_to_end);
            EXPECT_STREQ(b.loader, "short pilot");
            EXPECT_NEAR(b.pilot_pulse / SAMPLES_PER_TSTATE, PILOT, 10);
            EXPECT_NEAR(b.zero / SAMPLES_PER_TSTATE, ZERO, 5);
            EXPECT_NEAR(b.one / SAMPLES_PER_TSTATE, ONE, 10);
            EXPECT_LT(b.start, b.data_start);
            EXPECT_LT(b.data_start, b.end);
            if (k > 0) {
                EXPECT_GE(b.start, blocks[k - 1].end);
            }
        }
    }
}

}  // namespace
