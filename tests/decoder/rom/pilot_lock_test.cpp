// The pilot search and lock and the data start: which pilots lock, which run
// on long enough to start the data, and where the data start is placed.
// Pilots are square waves whose falling edges the detector reports one event
// each, so their intervals are exact sample counts.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "decoder_harness.h"
#include "synth/tape_synth.h"

namespace {

using harness::Harness;

// Silence, `cycles` square cycles of `period` samples, then a long silence.
std::vector<std::int16_t> square_pilot(int period, int cycles, int amplitude = 10000)
{
    std::vector<std::int16_t> samples;
    harness::add_silence(samples, 500);
    harness::add_square(samples, cycles, period / 2, period - period / 2, amplitude);
    harness::add_silence(samples, 3000);
    return samples;
}

struct PilotOutcome {
    std::int8_t end;
    Phase phase;
    std::int32_t pilot_count;
    std::int32_t block_start;
};

PilotOutcome decode_pilot(const std::vector<std::int16_t>& samples, const DecoderSettings& settings = {})
{
    Harness h(samples, settings);
    const std::int8_t end = decode_block(decoder_pass(h.m()));
    return PilotOutcome{end, h.decoder().decoder_phase, h.decoder().pilot_count, h.decoder().block_start};
}

struct PeriodCase {
    int period;
    const char* what;
    bool data;                 // the data phase is reached
    std::int32_t pilot_count;  // -1: more than the lock's 10
};

TEST(PilotPeriods, FirstIntervalAndSpeedBounds)
{
    // The first interval may be 100 samples but not 101; the speed test
    // passes cycles of 34 to 99 samples (nominal 59.48 / cycle within 0.6 to
    // 1.8). A square pilot of 99 samples is ended later by its over-wide runs
    // once the window has grown, so there the count of accepted cycles tells.
    const PeriodCase cases[] = {
        {33, "too fast: restarted at the first cycle after the lock", false, 10},
        {34, "fast enough to pass", true, -1},
        {99, "slow enough to pass", false, -1},
        {100, "locks, then too slow", false, 10},
        {101, "first interval over 100: never locks", false, 0},
    };
    for (const PeriodCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.period) + ": " + c.what);
        const PilotOutcome out = decode_pilot(square_pilot(c.period, 80));
        EXPECT_EQ(out.phase == PHASE_DATA, c.data);
        if (c.pilot_count >= 0)
            EXPECT_EQ(out.pilot_count, c.pilot_count);
        else
            EXPECT_GT(out.pilot_count, 10);
    }
}

TEST(PilotPeriods, FiftyIntervalsStartTheDataAndFortyNineDoNot)
{
    // K cycles give K events: two before the lock's ten intervals, so the
    // pilot counts K - 2 when the silence after it ends it.
    const PilotOutcome short_pilot = decode_pilot(square_pilot(59, 51));
    EXPECT_EQ(short_pilot.pilot_count, 49);
    EXPECT_NE(short_pilot.phase, PHASE_DATA);
    EXPECT_EQ(short_pilot.end, KIND_END);

    const PilotOutcome long_enough = decode_pilot(square_pilot(59, 52));
    EXPECT_EQ(long_enough.pilot_count, 50);
    EXPECT_EQ(long_enough.phase, PHASE_DATA);
    EXPECT_EQ(long_enough.end, KIND_GAP);  // only silence after the sync point
}

// A pilot of falling edges 50 samples apart that changes to `second`. The
// first interval after the change has a low part of `first_low` samples,
// chosen so that the detector's events are exactly `second` apart.
std::vector<std::int16_t> stepped_pilot(int second, int first_low)
{
    std::vector<std::int16_t> samples;
    harness::add_silence(samples, 300);
    samples.insert(samples.end(), 25, 10000);
    for (int i = 0; i < 3; ++i) {
        samples.insert(samples.end(), 25, -10000);
        samples.insert(samples.end(), 25, 10000);
    }
    for (int i = 0; i < 70; ++i) {
        const int low = i == 0 ? first_low : second / 2;
        samples.insert(samples.end(), low, -10000);
        samples.insert(samples.end(), second - low, 10000);
    }
    samples.insert(samples.end(), 25, -10000);
    harness::add_silence(samples, 3000);
    return samples;
}

TEST(PilotLock, RatioBoundsAreInclusive)
{
    // During the lock every interval is compared with the one before: 45 and
    // 55 after 50 (0.9 and 1.1) keep the search that began at the first
    // event; 44 and 56 restart it, so the block starts later. Both pilots are
    // long enough to reach the data either way.
    struct Case {
        int second;
        int first_low;
        bool kept;
    };
    const Case cases[] = {{45, 24, true}, {44, 24, false}, {55, 27, true}, {56, 28, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE("50 then " + std::to_string(c.second));
        const auto samples = stepped_pilot(c.second, c.first_low);

        Harness dry(samples);
        const auto events = dry.drain(12);
        ASSERT_GE(events.size(), 9u);
        const std::int32_t first = events[1].position;
        for (int i = 2; i <= 4; ++i)
            ASSERT_EQ(events[i].position - events[i - 1].position, 50);
        for (int i = 5; i <= 7; ++i)
            ASSERT_EQ(events[i].position - events[i - 1].position, c.second);

        const PilotOutcome out = decode_pilot(samples);
        EXPECT_EQ(out.phase, PHASE_DATA);
        if (c.kept)
            EXPECT_EQ(out.block_start, first);
        else
            EXPECT_GT(out.block_start, events[5].position);
    }
}

TEST(PilotLevel, EveryCycleAfterTheLockIsTestedInclusively)
{
    // A pilot of 331 cycles with one weaker cycle late in it. With the least
    // pilot level set to that cycle's level the pilot passes; set a hair
    // above it, the search restarts there, so the block starts after it.
    std::vector<std::int16_t> samples;
    harness::add_silence(samples, 500);
    harness::add_square(samples, 250, 29, 30);
    const std::int32_t weak_start = static_cast<std::int32_t>(samples.size());
    harness::add_square(samples, 1, 29, 30, 6000);
    harness::add_square(samples, 80, 29, 30);
    harness::add_silence(samples, 3000);

    DecoderSettings open;
    open.pilot_min_level = 0.0f;
    Harness dry(samples, open);
    ASSERT_EQ(decode_block(decoder_pass(dry.m())), KIND_GAP);
    const std::int32_t first = dry.decoder().block_start;
    float weak_level = 1e9f;
    for (const EdgeEvent& e : dry.detector().edge_ring)
        if (e.kind == KIND_ONE && e.position > weak_start - 60 && e.position < weak_start + 120)
            weak_level = std::min(weak_level, e.avg_level);
    ASSERT_LT(weak_level, 1e9f);

    DecoderSettings at_level;
    at_level.pilot_min_level = weak_level;
    const PilotOutcome passes = decode_pilot(samples, at_level);
    EXPECT_EQ(passes.phase, PHASE_DATA);
    EXPECT_EQ(passes.block_start, first);

    DecoderSettings above;
    above.pilot_min_level = std::nextafter(weak_level, 1e9f);
    const PilotOutcome restarts = decode_pilot(samples, above);
    EXPECT_EQ(restarts.phase, PHASE_DATA);
    EXPECT_GT(restarts.block_start, weak_start);
}

// A pilot of 120 pulses in the synthesizer's tape timing, then either the two
// sync pulses or one long pulse in their place (which makes the event that
// ends the pilot too wide), then 60 ms of silence.
std::vector<std::int16_t> pilot_then_sync(int polarity, bool merged_sync)
{
    synth::PulseTrain train;
    synth::add_pause(train, 20);
    synth::add_pilot(train, 120);
    if (merged_sync)
        synth::add_pulse(train, synth::SYNC1_PULSE + synth::SYNC2_PULSE + synth::PILOT_PULSE);
    else
        synth::add_sync(train);
    synth::add_pause(train, 60);
    synth::SynthOptions options;
    options.polarity = polarity;
    return synth::render(train, options);
}

struct SyncCase {
    const char* name;
    int polarity;
    bool merged_sync;
    char sync_case;  // 'a', 'b' or 'c'
};

void PrintTo(const SyncCase& c, std::ostream* os)
{
    *os << c.name;
}

class DataStart : public ::testing::TestWithParam<SyncCase> {};

TEST_P(DataStart, PlacesTheReferenceBehindTheSync)
{
    const SyncCase& c = GetParam();
    Harness h(pilot_then_sync(c.polarity, c.merged_sync));
    // Only silence follows the sync: the data phase meets a gap at once.
    ASSERT_EQ(decode_block(decoder_pass(h.m())), KIND_GAP);
    ASSERT_EQ(h.decoder().decoder_phase, PHASE_DATA);
    EXPECT_EQ(h.m().bits.bit_count, 0);

    // The ring from the newest entry back: the gap the data phase met, the
    // stale look-ahead of the pilot's end, the event e that ended the pilot,
    // and the two pilot events before it.
    EdgeDetector& d = h.detector();
    const EdgeEvent& e = event_back(d, 2);
    const EdgeEvent& e1 = event_back(d, 3);
    const EdgeEvent& e2 = event_back(d, 4);
    const double u = d.pulse_estimate;  // unchanged through an empty data phase
    const double sync = 0.41f, pilot = 1.268f;
    double reference = 0.0;
    switch (c.sync_case) {
    case 'a':  // the pilot ended on a wide event
        EXPECT_EQ(e.kind, KIND_ONE);
        EXPECT_GT(e.width, 1.2 * pilot * u);
        reference = e1.position + (2.0 * (sync + pilot) - 1.0) * u;
        break;
    case 'b':  // no deep trough after the last pilot event
        EXPECT_EQ(e.kind, KIND_GAP);
        EXPECT_GT(e1.trough, -40.0f);
        reference = e2.position + (2.0 * (sync + pilot) - 1.0) * u;
        break;
    default:  // a deep trough: the signal is upright
        EXPECT_EQ(e.kind, KIND_GAP);
        EXPECT_LE(e1.trough, -40.0f);
        reference = e1.position + (2.0 * sync + pilot - 1.0) * u;
        break;
    }
    EXPECT_EQ(h.decoder().last_bit_pos, static_cast<std::int32_t>(reference));
    EXPECT_EQ(h.store().polarity, c.sync_case == 'c' ? 1 : -1);
    // Zero pairs in the data are judged against the level of the pilot's
    // last event until the data makes a pair of its own.
    EXPECT_EQ(d.pair_level, (c.sync_case == 'a' ? e : e1).avg_level);
    EXPECT_EQ(d.pair_level, d.last_level);

    // The analysis went back to one unit after that reference: the data
    // phase's first search began there and gave up 30 windows later.
    const std::int32_t restart = static_cast<std::int32_t>(h.decoder().last_bit_pos + u);
    EXPECT_EQ(h.analyser().window_len, static_cast<std::int32_t>(u + 0.5));
    EXPECT_EQ(current_event(d).kind, KIND_GAP);
    EXPECT_EQ(current_event(d).position, restart + SEARCH_WINDOWS * h.analyser().window_len);
}

INSTANTIATE_TEST_SUITE_P(Cases, DataStart,
                         ::testing::Values(SyncCase{"UprightPilotEndedByAGap", 1, false, 'c'},
                                           SyncCase{"InvertedPilotEndedByAGap", -1, false, 'b'},
                                           SyncCase{"PilotEndedOnAWideEvent", 1, true, 'a'}),
                         [](const ::testing::TestParamInfo<SyncCase>& info) { return std::string(info.param.name); });

TEST(DataStartEnd, RecordingEndingRightAfterTheSyncGivesAnEmptyBlock)
{
    // The pilot ends on its wide last event and the recording ends 70
    // samples later, before the data's first search finds anything.
    synth::PulseTrain train;
    synth::add_pause(train, 20);
    synth::add_pilot(train, 120);
    synth::add_pulse(train, synth::SYNC1_PULSE + synth::SYNC2_PULSE + synth::PILOT_PULSE);
    synth::add_pause(train, 1.5);
    Harness h(synth::render(train, synth::SynthOptions{}));

    Harness pilot_only(pilot_then_sync(1, true));
    ASSERT_EQ(decode_block(decoder_pass(pilot_only.m())), KIND_GAP);

    // The kind handed over is that of the event that ended the pilot; no bits,
    // and the block still starts at the pilot.
    EXPECT_EQ(decode_block(decoder_pass(h.m())), KIND_ONE);
    EXPECT_EQ(h.decoder().decoder_phase, PHASE_DATA);
    EXPECT_EQ(h.m().bits.bit_count, 0);
    EXPECT_EQ(h.decoder().block_start, pilot_only.decoder().block_start);
    EXPECT_EQ(current_event(h.detector()).kind, KIND_END);

    // The next pass meets the end of the recording in its search.
    EXPECT_EQ(decode_block(decoder_pass(h.m())), KIND_END);
    EXPECT_EQ(h.decoder().block_start, current_event(h.detector()).position);
}

TEST(DataStartPolarity, InversionCarriesIntoTheNextBlock)
{
    // Two blocks recorded upside down. The first data start turns the signal
    // over; the second block is then read upright and keeps the polarity.
    const synth::Block header = synth::make_header(0, "loader", 6, 10, 6);
    const synth::Block data = synth::make_block(0xFF, {1, 2, 3, 0x55, 0xAA, 0});
    synth::SynthOptions options;
    options.polarity = -1;
    options.lead_in_ms = 100;
    options.pause_ms = 200;
    options.pilot_header = options.pilot_data = 200;
    Harness h(synth::synthesize_tap({header, data}, options));

    auto decoded = [&h] {
        return std::vector<std::uint8_t>(h.m().bits.bit_buf.begin(),
                                         h.m().bits.bit_buf.begin() + h.m().bits.bit_count / 8);
    };
    ASSERT_EQ(decode_block(decoder_pass(h.m())), KIND_GAP);
    EXPECT_EQ(decoded(), header);
    EXPECT_EQ(h.store().polarity, -1);
    ASSERT_EQ(decode_block(decoder_pass(h.m())), KIND_GAP);
    EXPECT_EQ(decoded(), data);
    EXPECT_EQ(h.store().polarity, -1);
}

}  // namespace
