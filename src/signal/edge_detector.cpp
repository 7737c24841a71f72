#include "signal/edge_detector.h"

#include <cmath>

#include "signal/analyser.h"
#include "signal/sample_store.h"

namespace {

// One analysed sample: the analyser steps over it. It is reported with the
// next report, or when next_edge returns.
void examine_sample(EdgeSource& source)
{
    analyse_step(source.analyser, source.store);
    ++source.unreported;
}

// Where reports go, the samples analysed so far reported first.
SignalEvents& report(EdgeSource& source)
{
    if (source.unreported > 0) {
        source.events.samples_analysed(source.unreported);
        source.unreported = 0;
    }
    return source.events;
}

// Moves the sample buffer on when the cursor has come far enough, and says so.
void refill(EdgeSource& source)
{
    report(source);
    if (refill_samples(source.store))
        source.events.buffer_refilled();
}

// Edges at every 32nd ring position sample the speed outside the search.
constexpr std::uint8_t SPEED_SAMPLE_SPACING = 32;

// Moves the window length by one toward the pulse estimate rounded half up,
// within WINDOW_MIN..WINDOW_MAX.
void adapt_window(std::int32_t& window_len, float pulse_estimate)
{
    const double estimate = pulse_estimate;
    if (window_len > estimate + 0.5 && window_len > WINDOW_MIN)
        --window_len;
    else if (window_len <= estimate - 0.5 && window_len < WINDOW_MAX)
        ++window_len;
}

struct Run {
    std::int32_t first_slot;
    std::int32_t width;
    float level_sum;
    float peak;
    std::int32_t peak_slot;
};

void mark(EdgeDetector& detector, EdgeSource& source, std::int32_t position, EdgeMarkKind kind)
{
    EdgeMarker marker{position, kind, detector.marker_level, false, 0.0f, source.sampling == SpeedSampling::DATA};
    if (detector.ring_pos % SPEED_SAMPLE_SPACING == 0 && source.sampling != SpeedSampling::NONE) {
        marker.speed_sampled = true;
        marker.unit = source.sampling == SpeedSampling::PILOT ? detector.pulse_estimate * 0.5f
                                                               : detector.pulse_estimate;
        note_speed(source.speed, marker.unit);
    }
    report(source).edge_marked(marker);
}

// Two consecutive short events one unit apart (within 8 %) form a zero pair.
void pair_zeros(EdgeDetector& detector, EdgeSource& source, float run_level)
{
    EdgeEvent& previous = detector.edge_ring[detector.ring_pos];
    EdgeEvent& latest = detector.edge_ring[detector.ring_next];
    if (previous.kind != KIND_ZERO)
        return;
    const std::int32_t spacing = latest.position - previous.position;
    if (spacing <= 0)
        return;
    const double q = static_cast<double>(detector.pulse_estimate) / spacing;
    if (!(q > 0.92 && q < 1.08))
        return;
    report(source).zero_pair(previous.position, latest.position);
    previous.paired = true;
    latest.paired = true;
    detector.pair_level = run_level;
}

// Before the data, how deep the signal swung after the earlier of the two
// latest events.
void report_swing(EdgeDetector& detector, EdgeSource& source, float trough)
{
    const EdgeEvent& previous = detector.edge_ring[detector.ring_pos];
    const EdgeEvent& latest = detector.edge_ring[detector.ring_next];
    report(source).swing(latest.position, latest.position - previous.position, trough);
}

// Classifies a finished run; returns false when it is rejected.
bool accept_run(EdgeDetector& detector, EdgeSource& source, const Run& run, float trough)
{
    const std::int32_t n = source.analyser.window_len;
    const std::int32_t w = run.width;
    const float mean_level = run.level_sum / static_cast<float>(w);
    detector.marker_level = w > n ? mean_level * static_cast<float>(w) / static_cast<float>(n) : mean_level;
    EdgeEvent& latest = detector.edge_ring[detector.ring_next];
    latest.width = w;

    const double level_factor = 1.0 / static_cast<double>(detector.level_divisor);
    const double zero_min = static_cast<double>(detector.zero_min_ratio) * n;
    const double zero_max = static_cast<double>(detector.zero_max_ratio) * n;
    const double one_max = static_cast<double>(detector.one_max_ratio) * n;

    EdgeKind kind;
    if (zero_min <= w && w <= zero_max) {
        if (!(mean_level >= detector.pair_level * level_factor && run.peak >= ZERO_MIN_PEAK))
            return false;
        kind = KIND_ZERO;
    } else if (zero_max < w && w <= one_max) {
        if (!(mean_level >= detector.last_level * level_factor && run.peak >= ONE_MIN_PEAK))
            return false;
        kind = KIND_ONE;
    } else {
        return false;
    }

    detector.edge_ring[detector.ring_pos].trough = trough;
    detector.last_level = mean_level;
    latest.avg_level = mean_level;
    latest.kind = kind;
    latest.pulse_ref = detector.pulse_estimate;
    if (kind == KIND_ZERO) {
        // A short run sits where the signal falls most steeply.
        latest.position = position_of_slot(source.store, run.peak_slot);
        mark(detector, source, latest.position, EdgeMarkKind::ZERO);
        if (w > static_cast<double>(detector.mid_zero_ratio) * n) {
            mark(detector, source, latest.position, EdgeMarkKind::MID_ZERO);
            ++detector.mid_zero_count;
        }
        pair_zeros(detector, source, mean_level);
    } else {
        latest.position = position_of_slot(source.store, run.first_slot) + w / 2;
        mark(detector, source, latest.position, EdgeMarkKind::ONE);
        const double size = static_cast<double>(w) / n;
        if (size < detector.min_one_size)
            detector.min_one_size = static_cast<float>(size);
        if (w < static_cast<double>(detector.mid_one_ratio) * n) {
            mark(detector, source, latest.position, EdgeMarkKind::MID_ONE);
            ++detector.mid_one_count;
        }
    }
    if (source.sampling != SpeedSampling::DATA)
        report_swing(detector, source, trough);
    return true;
}

}  // namespace

EdgeKind next_edge(EdgeDetector& detector, EdgeSource source)
{
    SampleStore& store = source.store;
    Analyser& analyser = source.analyser;
    const std::int32_t window_at_entry = analyser.window_len;
    const std::int32_t cursor_at_entry = store.cursor;

    ++detector.ring_pos;
    detector.ring_next = static_cast<std::uint8_t>(detector.ring_pos + 1);
    EdgeEvent& latest = detector.edge_ring[detector.ring_next];
    latest.paired = false;

    const std::int32_t span_end = cursor_at_entry + SEARCH_WINDOWS * window_at_entry;
    const std::int32_t trough_end = cursor_at_entry + window_at_entry;
    float trough = 0.0f;
    bool adapted = false;

    for (;;) {
        if (store.cursor >= store.data_end)
            break;  // end of data
        if (store.cursor >= span_end) {
            detector.edge_ring[detector.ring_pos].trough = trough;
            latest.kind = KIND_GAP;
            latest.position = position_of_slot(store, store.cursor);
            refill(source);
            return detector.edge_ring[detector.ring_pos].kind;
        }
        examine_sample(source);
        if (!adapted && analyser.shape > 0.0f) {
            adapt_window(analyser.window_len, detector.pulse_estimate);
            adapted = true;
        }
        if (store.cursor < trough_end && analyser.shape < trough)
            trough = analyser.shape;
        if (analyser.shape < RUN_THRESHOLD)
            continue;

        // This sample starts a run: measure it.
        const std::int32_t n = analyser.window_len;
        Run run{store.cursor - 1, 1, analyser.level, analyser.shape, store.cursor - 1};
        bool ended_by_data = false;
        for (std::int32_t i = 1; i < RUN_MAX_WINDOWS * n; ++i) {
            if (store.cursor >= store.data_end) {
                ended_by_data = true;
                break;
            }
            examine_sample(source);
            if (analyser.shape < RUN_THRESHOLD)
                break;
            ++run.width;
            run.level_sum += analyser.level;
            if (analyser.shape > run.peak) {
                run.peak = analyser.shape;
                run.peak_slot = store.cursor - 1;
            }
        }
        if (ended_by_data)
            break;  // a run cut short by the end of the data is lost
        if (accept_run(detector, source, run, trough)) {
            refill(source);
            return detector.edge_ring[detector.ring_pos].kind;
        }
    }

    // End of data: no refill, the current entry's trough stays.
    report(source);
    latest.kind = KIND_END;
    latest.position = position_of_slot(store, store.cursor);
    return detector.edge_ring[detector.ring_pos].kind;
}
