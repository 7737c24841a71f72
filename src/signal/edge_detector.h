// The edge detector: turns the analyser's stream of `shape` and `level` into
// edge events. An event is a falling transition that produced a run of
// consecutive samples with `shape` of at least 5 and passed the width,
// strength and level tests; narrow runs are KIND_ZERO, wide runs KIND_ONE.
//
// One call detects one new event into the look-ahead entry and hands the
// decoder the event found by the previous call, so that whether an event is
// half of a zero pair and how deep the signal swings after it are final when
// the decoder sees it.
#pragma once

#include <cstdint>

#include "signal/edge_event.h"
#include "signal/signal_events.h"
#include "signal/speed_range.h"

struct Analyser;
struct SampleStore;

constexpr std::int32_t SEARCH_WINDOWS = 30;  // windows without an event before a gap
constexpr float RUN_THRESHOLD = 5.0f;        // shape that starts and keeps a run
constexpr std::int32_t RUN_MAX_WINDOWS = 5;  // a run is cut after this many windows
constexpr float ZERO_MIN_PEAK = 46.0f;       // least peak shape of a short event
constexpr float ONE_MIN_PEAK = 40.0f;        // least peak shape of a long event

struct EdgeDetector {
    EdgeRing edge_ring{};
    std::uint8_t ring_pos = 0;   // the event the decoder is working on
    std::uint8_t ring_next = 1;  // the look-ahead entry

    // Width thresholds, in windows of the current window length.
    float zero_min_ratio = 0.2f;
    float zero_max_ratio = 0.2f;
    float one_max_ratio = 2.0f;
    float mid_zero_ratio = 0.2f;
    float mid_one_ratio = 0.2f;

    // The decoder's estimate of the pulse in samples: two data units during
    // search and pilot, one unit in the data. The window length follows it.
    float pulse_estimate = 30.0f;

    float pair_level = 0.0f;     // level of the last event that completed a zero pair
    float last_level = 0.0f;     // level of the last accepted event
    float level_divisor = 5.0f;  // runs down to reference / divisor are admitted
    float marker_level = 0.0f;   // height source of the amplitude bar

    // Statistics of the current block.
    float min_one_size = 0.0f;
    std::int32_t mid_zero_count = 0;
    std::int32_t mid_one_count = 0;
};

// Which edges sample the tape's speed: none during the search; in the pilot
// the estimate holds two units (a one-bit cycle), in the data one.
enum class SpeedSampling { NONE, PILOT, DATA };

// Everything next_edge works on besides the detector itself: the samples,
// where its reports go, and what the decoder wants measured.
struct EdgeSource {
    Analyser& analyser;
    SampleStore& store;
    SignalEvents& events;
    SpeedRange& speed;          // the block's speed range, the decoder's
    SpeedSampling sampling;
    std::int32_t unreported = 0;  // samples analysed and not yet reported
};

// The levels that runs are admitted against are forgotten: a new recording,
// or a new search for a pilot.
inline void forget_levels(EdgeDetector& detector)
{
    detector.pair_level = 0.0f;
    detector.last_level = 0.0f;
}

// A new search for a pilot: the levels are forgotten and no one-bit run has
// been measured yet. The counts of runs of doubtful width go on.
inline void restart_detector(EdgeDetector& detector)
{
    detector.min_one_size = 0.0f;
    forget_levels(detector);
}

// The data of a block begins: its statistics start afresh, the narrowest
// one-bit run as wide as a whole window, no run of doubtful width yet.
inline void start_data_statistics(EdgeDetector& detector)
{
    detector.min_one_size = 1.0f;
    detector.mid_zero_count = 0;
    detector.mid_one_count = 0;
}

// Detects the next event into the look-ahead entry and returns the kind of
// the entry at `ring_pos`, the event found by the previous call.
EdgeKind next_edge(EdgeDetector& detector, EdgeSource source);

inline EdgeEvent& current_event(EdgeDetector& detector)
{
    return detector.edge_ring[detector.ring_pos];
}

// The event k places before the current one (k may be negative: -1 is the
// look-ahead entry).
inline EdgeEvent& event_back(EdgeDetector& detector, int k)
{
    return detector.edge_ring[static_cast<std::uint8_t>(detector.ring_pos - k)];
}
