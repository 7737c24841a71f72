// The data phase of a block: one bits on their own, zero bits from confirmed
// pairs, lost zeros counted back from the timing, the block ends, and the
// watch for the next block's pilot. Each stream is a clean square-wave
// recording whose bit cycles the edge detector reports one event each; the
// unit is 24 samples, so a one bit is 48 samples and 2.5 units are exactly 60.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "decoder/rom/numeric.h"
#include "decoder/rom/timing_history.h"
#include "decoder_harness.h"

namespace {

using harness::Harness;

constexpr float UNIT = 24.0f;
// The level of a pilot of the same amplitude, which the data start leaves in
// the detector's level references: runs far weaker than it are not events.
constexpr float PILOT_LEVEL = 5000.0f;

struct Outcome {
    std::int8_t end;
    std::string bits;
    std::int32_t rest_zero_count;
    std::int32_t float_zero_count;
    float unit;
};

// Where the detector puts the stream's first event.
std::int32_t first_event_position(const std::vector<std::int16_t>& samples, const DecoderSettings& settings)
{
    Harness dry(samples, settings);
    dry.data_preset(UNIT);
    dry.detector().pair_level = dry.detector().last_level = PILOT_LEVEL;
    dry.next();
    return event_back(dry.detector(), -1).position;
}

// Decodes the stream with its first event `first_interval` samples after the
// last bit boundary of the data start.
Outcome decode_stream(const std::vector<std::int16_t>& samples, std::int32_t first_interval,
                      const DecoderSettings& settings = {})
{
    const std::int32_t first = first_event_position(samples, settings);
    Harness h(samples, settings);
    h.data_preset(UNIT);
    h.detector().pair_level = h.detector().last_level = PILOT_LEVEL;
    h.begin_data(first - first_interval);
    const std::int8_t end = decode_data(decoder_pass(h.m()));
    return Outcome{end, h.bit_string(), h.decoder().rest_zero_count, h.decoder().float_zero_count,
                   h.detector().pulse_estimate};
}

struct StreamCase {
    const char* name;
    const char* pattern;      // see harness::data_stream
    std::int32_t first_interval;
    const char* bits;
    std::int32_t rest_zero_count;
    std::int32_t float_zero_count;
    std::int8_t end;
};

void PrintTo(const StreamCase& c, std::ostream* os)
{
    *os << c.name;
}

class DataStreams : public ::testing::TestWithParam<StreamCase> {};

TEST_P(DataStreams, DecodeToTheirBitsAndCounters)
{
    const StreamCase& c = GetParam();
    const Outcome out = decode_stream(harness::data_stream(c.pattern), c.first_interval);
    EXPECT_EQ(out.bits, c.bits);
    EXPECT_EQ(out.rest_zero_count, c.rest_zero_count);
    EXPECT_EQ(out.float_zero_count, c.float_zero_count);
    EXPECT_EQ(out.end, c.end);
}

const std::string PILOT_10 = "pppppppppp";

INSTANTIATE_TEST_SUITE_P(
    Cases, DataStreams,
    ::testing::Values(
        // 59 samples is under 2.5 units: a plain one.
        StreamCase{"OneJustUnderTwoAndAHalfUnitsIsPlain", "1111", 59, "1111", 0, 0, KIND_GAP},
        // At exactly 2.5 units the interval hides a zero: z = 0.5 rounds up to
        // one zero, and a fraction of 0.5 counts as ambiguous.
        StreamCase{"OneAtTwoAndAHalfUnitsHidesOneZero", "1111", 60, "01111", 0, 1, KIND_GAP},
        // The lone zero's event has no partner, so it is dropped and its bit
        // comes back from the three units between the ones (z = 1.00).
        StreamCase{"LoneUnpairedZeroComesBackFromTiming", "1011", 48, "1011", 0, 0, KIND_GAP},
        // Two zero cycles too weak to be detected: x = 4, two zeros, both
        // counted as restored.
        StreamCase{"TwoLostZerosAreRestored", "1ww11", 48, "10011", 2, 0, KIND_GAP},
        // A clean run of three paired zeros closed by a one: x = 2, nothing added.
        StreamCase{"ThreePairedZerosThenAOne", "10001", 48, "10001", 0, 0, KIND_GAP},
        // Inside a run a paired event two units after the last boundary: two
        // zeros, one of them interpolated.
        StreamCase{"PairedEventTwoUnitsOnInsideARun", "100w001", 48, "1000001", 1, 0, KIND_GAP},
        // The recording goes silent inside a run: the run's zeros stay.
        StreamCase{"RunOpenAtTheEndKeepsItsZeros", "10000", 48, "10000", 0, 0, KIND_GAP},
        // The last one of the block hides two lost zeros, but a marker
        // follows it: only the one bit is emitted.
        StreamCase{"LastOneDoesNotCountItsLostZeros", "1ww1", 48, "11", 0, 0, KIND_GAP},
        // The last one of the block after an unpaired zero: the zero is
        // emitted for its event, then the one.
        StreamCase{"LastOneAfterALoneZero", "101", 48, "101", 0, 0, KIND_GAP},
        // The block ends right after an unpaired zero: its bit is emitted.
        StreamCase{"BlockEndingAfterALoneZeroKeepsIt", "10", 48, "10", 0, 0, KIND_GAP},
        // Ten one-bit intervals of 61 samples (a pilot cycle, within 5 %) end
        // the block; the bits decoded from them are dropped, and so are the
        // ambiguous counts they made. (The first pilot cycle follows the last
        // one bit at 54 samples, outside the window: a plain one.)
        StreamCase{"TenPilotLikeIntervalsEndTheBlock", "1111111p" "pppppppppp", 48, "11111111", 0, 0, KIND_ONE},
        // A pause too short to be a gap (200 samples) between whole bytes and
        // the next pilot: the zeros counted across it are no bits of the
        // block, which ends with its last byte and its counters as they were.
        StreamCase{"PauseBeforeThePilotAddsNoByte", "11110000" "s" "pppppppppppp", 48, "11110000", 0, 0, KIND_ONE},
        // Nine do not: each is a gap of 2.54 units (an ambiguous zero), and the
        // last one, followed by silence, is a plain one bit.
        StreamCase{"NinePilotLikeIntervalsDoNot", "1111111p" "ppppppppp", 48,
                   "11111111" "0101010101010101" "1", 0, 8, KIND_GAP}),
    [](const ::testing::TestParamInfo<StreamCase>& info) { return std::string(info.param.name); });

TEST(DataPilotWatch, OffLetsTheNextPilotRunOnIntoTheBlock)
{
    DecoderSettings settings;
    settings.detect_next_pilot = 0;
    const Outcome out = decode_stream(harness::data_stream("1111111p" + PILOT_10), 48, settings);
    EXPECT_EQ(out.end, KIND_GAP);
    EXPECT_EQ(out.bits, "11111111" "010101010101010101" "1");
    EXPECT_EQ(out.float_zero_count, 9);
}

TEST(DataUnit, OneBitsMoveTheUnitOnlyWhenItIsNotFixed)
{
    // One bits of 50 samples: the tape runs at a unit of 25 while the
    // decoder starts from 24.
    const auto samples = harness::data_stream(std::string(14, '1'), 25);
    DecoderSettings fixed;
    const Outcome held = decode_stream(samples, 50, fixed);
    EXPECT_EQ(held.bits, std::string(14, '1'));
    EXPECT_EQ(held.unit, UNIT);

    DecoderSettings following;
    following.fixed_unit = 0;
    const Outcome followed = decode_stream(samples, 50, following);
    EXPECT_EQ(followed.bits, std::string(14, '1'));
    EXPECT_NEAR(followed.unit, 25.0f, 0.1f);
}

TEST(DataUnit, ZeroRunsMoveTheUnitEvenWhenItIsFixed)
{
    // Zero cycles of 25 samples against a unit of 24 still pair (24 / 25 =
    // 0.96), and the zero history follows them.
    const auto samples = harness::data_stream("1" + std::string(24, '0') + "1", 25);
    const Outcome out = decode_stream(samples, 50);
    EXPECT_EQ(out.bits, "1" + std::string(24, '0') + "1");
    EXPECT_NEAR(out.unit, 25.0f, 0.1f);
}

TEST(DataUnit, ReEstimateIsTheMeanOverTheSpanAndSkipsUselessValues)
{
    TimingHistory history;
    history.pos = 250;  // the ring wraps within the span
    prime_history(history, 1000.0, 24.0, 15);
    for (int i = 1; i <= 15; ++i)
        push_history(history, 1000.0 + 25.0 * i);
    float unit = 24.0f;
    ASSERT_TRUE(reestimate_unit(history, 15, unit));
    EXPECT_EQ(unit, 25.0f);

    // Boundaries that do not advance, or advance by less than a sample per
    // unit, leave the unit as it was.
    for (const double step : {0.0, -3.0, 0.5}) {
        TimingHistory flat;
        prime_history(flat, 500.0, step, 15);
        unit = 24.0f;
        EXPECT_FALSE(reestimate_unit(flat, 15, unit)) << step;
        EXPECT_EQ(unit, 24.0f);
    }
    TimingHistory broken;
    prime_history(broken, std::nan(""), 24.0, 15);
    unit = 24.0f;
    EXPECT_FALSE(reestimate_unit(broken, 15, unit));
    EXPECT_EQ(unit, 24.0f);
}

TEST(DataCounts, ConversionsTruncateTowardZeroAndSaturate)
{
    // The gap count is trunc(z + 0.5): z = 0.4 gives 0, 0.5 gives 1, -1.5 gives -1.
    EXPECT_EQ(trunc_to_i32(0.4 + 0.5), 0);
    EXPECT_EQ(trunc_to_i32(0.5 + 0.5), 1);
    EXPECT_EQ(trunc_to_i32(-1.5 + 0.5), -1);
    EXPECT_EQ(trunc_to_i32(-0.9), 0);
    EXPECT_EQ(trunc_to_i32(1e12), INT32_MAX);
    EXPECT_EQ(trunc_to_i32(-1e12), INT32_MIN);
    EXPECT_EQ(trunc_to_i32(std::nan("")), 0);
}

}  // namespace
