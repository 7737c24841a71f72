// The edge detector: runs of `shape` of at least 5, their classes by width,
// the strength and level tests, zero pairs, the window's adaptation, and the
// markers for silence and the end of the data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string>

#include "decoder_harness.h"
#include "signal/analyser.h"
#include "signal/sample_store.h"

namespace {

using harness::Harness;

// A run as the analyser alone shows it: consecutive samples with `shape` of at
// least 5, cut after 5 windows, with its first sample and its first greatest
// `shape` (positions counted from the first sample).
struct ShapeRun {
    std::int32_t first;
    std::int32_t width;
    float peak;
    std::int32_t peak_at;
};

std::vector<ShapeRun> measure_runs(const std::vector<float>& samples, std::int32_t window)
{
    SampleStore store;
    store.sample_buf.assign(samples.size() + 2 * HISTORY_SAMPLES, 0.0f);
    std::copy(samples.begin(), samples.end(), store.sample_buf.begin() + HISTORY_SAMPLES);
    store.cursor = HISTORY_SAMPLES;
    const std::int32_t end = HISTORY_SAMPLES + static_cast<std::int32_t>(samples.size());
    Analyser analyser;
    analyser.window_len = window;
    std::vector<ShapeRun> runs;
    while (store.cursor < end) {
        analyse_step(analyser, store);
        if (analyser.shape < 5.0f)
            continue;
        ShapeRun run{store.cursor - 1 - HISTORY_SAMPLES, 1, analyser.shape, store.cursor - 1 - HISTORY_SAMPLES};
        for (std::int32_t i = 1; i < 5 * window && store.cursor < end; ++i) {
            analyse_step(analyser, store);
            if (analyser.shape < 5.0f)
                break;
            ++run.width;
            if (analyser.shape > run.peak) {
                run.peak = analyser.shape;
                run.peak_at = store.cursor - 1 - HISTORY_SAMPLES;
            }
        }
        runs.push_back(run);
    }
    return runs;
}

std::vector<float> to_float(const std::vector<std::int16_t>& samples)
{
    return std::vector<float>(samples.begin(), samples.end());
}

std::vector<std::int16_t> square(int cycles, int high, int low, int amplitude = 10000)
{
    std::vector<std::int16_t> samples;
    harness::add_silence(samples, 200);
    harness::add_square(samples, cycles, high, low, amplitude);
    harness::add_silence(samples, 200);
    return samples;
}

// A fall from +10000 to -10000 along a straight ramp of `length` samples:
// the longer the ramp, the wider the run.
std::vector<std::int16_t> ramp(int length)
{
    std::vector<std::int16_t> samples(200, 10000);
    for (int i = 1; i <= length; ++i)
        samples.push_back(static_cast<std::int16_t>(10000 - 20000 * i / (length + 1)));
    samples.insert(samples.end(), 200, -10000);
    return samples;
}

// Twenty silent samples on either side of a pattern.
std::vector<std::int16_t> padded(std::initializer_list<std::int16_t> pattern)
{
    std::vector<std::int16_t> samples(20, 0);
    samples.insert(samples.end(), pattern);
    samples.insert(samples.end(), 20, 0);
    return samples;
}

// Found by a search over short patterns: the only run of these samples with a
// peak `shape` above 40 is 6 samples wide (peak 47.08) at a window of 30.
const std::vector<std::int16_t> NARROW_6_AT_30 = padded({
    -8322,  -334,  -334,  -333,   -334,   -333,  30303, 9015,  -8462, -7121,
    26891,  30800, -7585, -3257,  -5176,  18246, 31879, 18485, 9442,  -11494,
    -23555, -2841, -2355, 29934,  -26374, -26793, 10871, 4427, 3566,  11250});
// Likewise: a run 5 samples wide with a peak of 49.61 at a window of 23.
const std::vector<std::int16_t> NARROW_5_AT_23 = padded({
    -7371,  -388,  -389,  -388,  -388,  32000, -28212, 16059,  -7771, 506,   -8396, -19126,
    15015,  -28904, 22658, 13538, -26525, 7602,  6098,   20032, -20458, 6065,  -24166, 13421});

enum class Preset { SEARCH, DATA };

struct WidthCase {
    const char* what;
    Preset preset;
    float estimate;  // the window is this rounded
    std::vector<std::int16_t> samples;
    std::int32_t width;
    EdgeKind kind;  // KIND_END: rejected, no event at all
    std::int32_t mid_zero_count;
    std::int32_t mid_one_count;
};

TEST(EdgeWidths, ClassesAtTheirBoundaries)
{
    const WidthCase cases[] = {
        // Window 23 in the data: short runs of 5 to 16 (0.2 x 23 = 4.6,
        // 0.7 x 23 = 16.1), Mid '0' from 15 (0.65 x 23 = 14.95); long runs of
        // 17 to 46, Mid '1' below 17.25 (0.75 x 23).
        {"data, window 23", Preset::DATA, 23.0f, NARROW_5_AT_23, 5, KIND_ZERO, 0, 0},
        {"data, window 23", Preset::DATA, 23.0f, square(12, 14, 14), 14, KIND_ZERO, 0, 0},
        {"data, window 23", Preset::DATA, 23.0f, square(12, 14, 15), 15, KIND_ZERO, 1, 0},
        {"data, window 23", Preset::DATA, 23.0f, square(12, 16, 16), 16, KIND_ZERO, 1, 0},
        {"data, window 23", Preset::DATA, 23.0f, square(12, 16, 17), 17, KIND_ONE, 0, 1},
        {"data, window 23", Preset::DATA, 23.0f, square(12, 18, 18), 18, KIND_ONE, 0, 0},
        {"data, window 23", Preset::DATA, 23.0f, ramp(26), 46, KIND_ONE, 0, 0},
        {"data, window 23", Preset::DATA, 23.0f, ramp(27), 47, KIND_END, 0, 0},
        // Window 30 in the data: the single-precision 0.7 times 30 is
        // 20.9999996, so a width of 21 is already long.
        {"data, window 30", Preset::DATA, 30.0f, square(12, 20, 20), 20, KIND_ZERO, 1, 0},
        {"data, window 30", Preset::DATA, 30.0f, square(12, 21, 21), 21, KIND_ONE, 0, 1},
        // In the search the short class is empty (0.2 x 30 in single
        // precision is above 6): a strong run of 6 is rejected; long runs
        // reach 60.
        {"search", Preset::SEARCH, 30.0f, NARROW_6_AT_30, 6, KIND_END, 0, 0},
        {"search", Preset::SEARCH, 30.0f, ramp(33), 60, KIND_ONE, 0, 0},
        {"search", Preset::SEARCH, 30.0f, ramp(34), 61, KIND_END, 0, 0},
    };
    for (const WidthCase& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ", width " + std::to_string(c.width));
        Harness h(c.samples);
        if (c.preset == Preset::DATA)
            h.data_preset(c.estimate);
        else
            h.search_preset();
        const std::int32_t window = h.analyser().window_len;

        // The run the case is about: the first one with a peak strong enough
        // for either class.
        const auto runs = measure_runs(to_float(c.samples), window);
        const ShapeRun* run = nullptr;
        for (const ShapeRun& r : runs)
            if (!run && r.peak >= 46.0f)
                run = &r;
        ASSERT_NE(run, nullptr);
        ASSERT_EQ(run->width, c.width);

        EXPECT_EQ(h.next(), KIND_ZERO);  // the empty entry of a cleared ring
        const EdgeEvent& event = event_back(h.detector(), -1);
        EXPECT_EQ(h.analyser().window_len, window);
        if (c.kind == KIND_END) {
            EXPECT_EQ(event.kind, KIND_END);
            continue;
        }
        EXPECT_EQ(event.kind, c.kind);
        EXPECT_EQ(event.width, c.width);
        // A long event sits in the middle of its run, a short one at its
        // first greatest shape.
        EXPECT_EQ(event.position, c.kind == KIND_ONE ? run->first + c.width / 2 : run->peak_at);
        EXPECT_EQ(h.detector().mid_zero_count, c.mid_zero_count);
        EXPECT_EQ(h.detector().mid_one_count, c.mid_one_count);
    }
}

TEST(EdgeWidths, RunLongerThanFiveWindowsIsCutAndTheRestRunsAnew)
{
    // A ramp keeps `shape` above 5 for far more than 5 x 23 samples: the run
    // is cut at 115 and rejected, and the samples after the cut start a new
    // run of their own.
    const auto samples = ramp(120);
    const auto runs = measure_runs(to_float(samples), 23);
    ASSERT_GE(runs.size(), 2u);
    ASSERT_EQ(runs[0].width, 115);
    ASSERT_EQ(runs[1].first, runs[0].first + 115);
    ASSERT_LE(runs[1].width, 46);
    ASSERT_GT(runs[1].width, 16);
    ASSERT_GE(runs[1].peak, 40.0f);

    Harness h(samples);
    h.data_preset(23.0f);
    h.next();
    const EdgeEvent& event = event_back(h.detector(), -1);
    EXPECT_EQ(event.kind, KIND_ONE);
    EXPECT_EQ(event.width, runs[1].width);
    EXPECT_EQ(event.position, runs[1].first + runs[1].width / 2);
}

// Samples whose run peaks at exactly `target`: a cycle of `high` samples at
// +10000 and `low` at -10000, then one sample at -t x 10000, with t found by
// bisection (the peak grows with t). `below` gives the neighbouring sample
// value whose peak is the next lower one.
std::vector<float> cycle_with_peak(int high, int low, float target, std::int32_t window, bool below)
{
    auto samples_for = [&](float last) {
        std::vector<float> samples(100, 0.0f);
        samples.insert(samples.end(), high, 10000.0f);
        samples.insert(samples.end(), low, -10000.0f);
        samples.push_back(last);
        samples.insert(samples.end(), 100, 0.0f);
        return samples;
    };
    auto peak_for = [&](float last) {
        float peak = 0.0f;
        for (const ShapeRun& r : measure_runs(samples_for(last), window))
            peak = std::max(peak, r.peak);
        return peak;
    };
    float lo = 0.0f, hi = -10000.0f;  // peak(lo) < target <= peak(hi)
    while (std::nextafter(lo, hi) != hi) {
        const float mid = lo + (hi - lo) / 2;
        if (mid == lo || mid == hi)
            break;
        (peak_for(mid) < target ? lo : hi) = mid;
    }
    return samples_for(below ? lo : hi);
}

TEST(EdgeStrength, PeakOfExactlyTheLeastStrengthPasses)
{
    struct Case {
        const char* what;
        Preset preset;
        int high, low;
        float least;
        EdgeKind kind;
    };
    const Case cases[] = {
        {"short run, window 23", Preset::DATA, 2, 8, 46.0f, KIND_ZERO},
        {"long run, window 30", Preset::SEARCH, 1, 5, 40.0f, KIND_ONE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const bool below : {false, true}) {
            Harness h(std::vector<std::int16_t>{});
            if (c.preset == Preset::DATA)
                h.data_preset(23.0f);
            else
                h.search_preset();
            const auto samples = cycle_with_peak(c.high, c.low, c.least, h.analyser().window_len, below);
            float peak = 0.0f;
            for (const ShapeRun& r : measure_runs(samples, h.analyser().window_len))
                peak = std::max(peak, r.peak);
            if (below)
                ASSERT_LT(peak, c.least);
            else
                ASSERT_EQ(peak, c.least);

            h.set_samples(samples);
            h.next();
            EXPECT_EQ(event_back(h.detector(), -1).kind, below ? KIND_END : c.kind) << "peak " << peak;
        }
    }
}

TEST(EdgeLevels, EachClassAnswersToItsOwnReference)
{
    // A long run needs a fifth of the last accepted event's level, a short
    // run a fifth of the level of the last completed zero pair.
    struct Case {
        const char* what;
        int high, low;
        EdgeKind kind;
        float last_factor;  // references as multiples of five times the run's level
        float pair_factor;
        bool accepted;
    };
    const Case cases[] = {
        {"long, last level just met", 18, 18, KIND_ONE, 0.99f, 100.0f, true},
        {"long, last level missed", 18, 18, KIND_ONE, 1.01f, 0.0f, false},
        {"short, pair level just met", 11, 12, KIND_ZERO, 100.0f, 0.99f, true},
        {"short, pair level missed", 11, 12, KIND_ZERO, 0.0f, 1.01f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto samples = square(12, c.high, c.low);
        Harness dry(samples);
        dry.data_preset(23.0f);
        dry.next();
        const EdgeEvent& first = event_back(dry.detector(), -1);
        ASSERT_EQ(first.kind, c.kind);

        Harness h(samples);
        h.data_preset(23.0f);
        h.detector().last_level = 5.0f * first.avg_level * c.last_factor;
        h.detector().pair_level = 5.0f * first.avg_level * c.pair_factor;
        h.next();
        const EdgeEvent& event = event_back(h.detector(), -1);
        if (c.accepted) {
            EXPECT_EQ(event.kind, c.kind);
            EXPECT_EQ(event.position, first.position);
        } else {
            // The first run is not an event (a later, stronger one may be).
            EXPECT_TRUE(event.kind < 0 || event.position != first.position);
        }
    }
}

TEST(EdgePairs, ShortEventsPairWithinEightPerCentOfTheEstimate)
{
    // Square waves of period P give short events exactly P apart. With an
    // estimate of 23.45, 23.45 / P lies within 0.92 to 1.08 for P = 22 to 25.
    for (int period = 21; period <= 26; ++period) {
        SCOPED_TRACE("period " + std::to_string(period));
        Harness h(square(12, period / 2, period - period / 2));
        h.data_preset(23.45f);
        const auto events = h.drain();
        ASSERT_GE(events.size(), 10u);
        const bool pairs = period >= 22 && period <= 25;
        for (int i = 3; i <= 8; ++i) {
            ASSERT_EQ(events[i].kind, KIND_ZERO);
            ASSERT_EQ(events[i].position - events[i - 1].position, period);
            EXPECT_EQ(events[i].paired, pairs ? 1 : 0) << "event " << i;
        }
    }
}

TEST(EdgePairs, PairLevelIsTheLaterEventsLevel)
{
    // Each cycle a little stronger than the one before, 23 samples apart.
    std::vector<std::int16_t> samples;
    harness::add_silence(samples, 200);
    for (int c = 0; c < 12; ++c)
        harness::add_square(samples, 1, 11, 12, 8000 + 400 * c);
    harness::add_silence(samples, 200);
    Harness h(samples);
    h.data_preset(23.45f);
    for (int i = 0; i < 6; ++i)
        h.next();
    const EdgeEvent& current = current_event(h.detector());
    const EdgeEvent& later = event_back(h.detector(), -1);
    ASSERT_EQ(current.kind, KIND_ZERO);
    ASSERT_EQ(later.kind, KIND_ZERO);
    EXPECT_EQ(current.paired, 1);
    EXPECT_EQ(later.paired, 1);
    EXPECT_NE(current.avg_level, later.avg_level);
    EXPECT_EQ(h.detector().pair_level, later.avg_level);
}

TEST(EdgeWindow, FollowsTheEstimateOneSamplePerCall)
{
    struct Case {
        std::int32_t window;
        float estimate;
        std::vector<std::int32_t> after_each_call;
    };
    const Case cases[] = {
        {30, 23.45f, {29, 28, 27, 26, 25, 24, 23, 23, 23}},
        {23, 23.5f, {24, 24, 24}},  // 24 <= 23.5 + 0.5 stays
        {24, 23.45f, {23, 23}},
        {7, 3.0f, {7, 7}},
        {100, 150.0f, {100, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("window " + std::to_string(c.window) + ", estimate " + std::to_string(c.estimate));
        Harness h(square(60, 12, 12));
        h.search_preset();
        h.analyser().window_len = c.window;
        h.detector().pulse_estimate = c.estimate;
        std::vector<std::int32_t> windows;
        for (std::size_t i = 0; i < c.after_each_call.size(); ++i) {
            h.next();
            windows.push_back(h.analyser().window_len);
        }
        EXPECT_EQ(windows, c.after_each_call);
    }
}

TEST(EdgeMarkers, SilenceGivesAGapAfterThirtyWindows)
{
    for (const float estimate : {30.0f, 23.45f}) {
        SCOPED_TRACE(estimate);
        Harness h(std::vector<std::int16_t>(5000, 0));
        h.search_preset();
        h.detector().pulse_estimate = estimate;
        // A call that sees no positive shape leaves the window alone.
        EXPECT_EQ(h.next(), KIND_ZERO);
        EXPECT_EQ(h.analyser().window_len, 30);
        EXPECT_EQ(event_back(h.detector(), -1).kind, KIND_GAP);
        EXPECT_EQ(event_back(h.detector(), -1).position, 900);
        EXPECT_EQ(h.next(), KIND_GAP);
        EXPECT_EQ(event_back(h.detector(), -1).kind, KIND_GAP);
        EXPECT_EQ(event_back(h.detector(), -1).position, 1800);
    }
}

TEST(EdgeMarkers, EndOfDataIsReportedOnEveryLaterCall)
{
    const auto samples = square(5, 15, 15);
    Harness h(samples);
    h.search_preset();
    const auto events = h.drain();
    ASSERT_EQ(events.back().kind, KIND_END);
    EXPECT_EQ(events.back().position, static_cast<std::int32_t>(samples.size()));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(h.next(), KIND_END);
}

TEST(EdgeMarkers, RunCutShortByTheEndIsLost)
{
    // The same cycles, once with room after the last fall and once ending
    // three samples after it, inside that fall's run.
    std::vector<std::int16_t> full;
    harness::add_silence(full, 200);
    harness::add_square(full, 5, 15, 15);
    harness::add_silence(full, 200);
    std::vector<std::int16_t> cut;
    harness::add_silence(cut, 200);
    harness::add_square(cut, 4, 15, 15);
    harness::add_square(cut, 1, 15, 3);

    auto events_of = [](const std::vector<std::int16_t>& samples) {
        Harness h(samples);
        h.search_preset();
        std::vector<std::int32_t> positions;
        for (const auto& e : h.drain())
            if (e.kind == KIND_ONE)
                positions.push_back(e.position);
        return positions;
    };
    auto whole = events_of(full);
    ASSERT_EQ(whole.size(), 5u);
    whole.pop_back();
    EXPECT_EQ(events_of(cut), whole);
}

}  // namespace
