// The block decoder: turns the stream of edge events into tape blocks. The
// first half of every block is the pilot search, the pilot lock with its
// speed estimate and the data start behind the sync pulses; the second half
// decodes the data bits, with zero runs, zeros restored from timing, the unit
// estimate following the tape speed and the block ends (a gap, the end of the
// recording, or the next block's pilot).
#pragma once

#include <cstdint>
#include <vector>

#include "decoder/rom/phase.h"
#include "decoder/rom/settings.h"
#include "decoder/rom/timing_history.h"
#include "signal/edge_event.h"
#include "signal/speed_range.h"

struct DecoderPass;

struct CountedStretch {
    std::int32_t from;
    std::int32_t to;
    bool from_zero;  // the event at `from` is a zero's, not a one's
    bool to_zero;    // and the event at `to`
    // Samples by which the stretch would be longer if it held exactly the
    // zeros counted in it.
    double rounding;
};

struct BlockDecoder {
    Phase decoder_phase = PHASE_SEARCH;

    // Search and pilot.
    float reference_interval = 0.0f;  // the last accepted interval between two events
    std::int32_t pilot_count = 0;     // intervals counted as pilot
    std::int32_t block_start = 0;     // first event of the search attempt that found the block
    std::int32_t data_start = 0;      // where the sync pulses end and the first data bit begins

    // Data bits and their timing.
    std::int32_t last_bit_pos = 0;    // the last bit boundary: one intervals start here
    TimingHistory unit_history;       // unit boundaries of the decoded stream
    TimingHistory zero_history;       // zero-bit boundaries of the current zero run
    std::int32_t zero_run_bits = 0;   // zeros already emitted for the current run
    std::int32_t zero_run_ref = 0;    // last_bit_pos when the run (or long interval) began
    std::int32_t zero_run_first = 0;  // the run's first paired zero event
    std::int32_t zero_run_last = 0;   // the run's latest paired zero event
    float zero_run_unit = 0.0f;       // the unit when the run's first event was detected
    std::int32_t gap_end_pos = 0;     // the event that closed the latest gap
    // The stretches of the block's data in which more than one zero was
    // counted back from the timing: no event between the trusted one at
    // `from` and the one at `to` (a drop-out, or zeros noise took away).
    std::vector<CountedStretch> counted_stretches;

    // Watch for the next block's pilot arriving without a pause.
    std::int32_t break_run = 0;
    float break_window_min = 0.0f;
    float break_window_max = 0.0f;
    std::int32_t break_run_adaptive = 0;
    float adaptive_window_min = 0.0f;
    float adaptive_window_max = 0.0f;
    std::int32_t break_run_bits = 0;
    // The counters as they stood when the pilot-like run began, restored with
    // `bit_count` when the run turns out to be the next pilot.
    std::int32_t break_rest_zero_count = 0;
    std::int32_t break_float_zero_count = 0;
    // The latest stretch whose zeros were counted back from the timing,
    // closed by a one bit: the bits and counters before its zeros, and the
    // bits once its one bit was stored. Where the next block's pilot begins
    // with that one bit, the stretch was the pause between the blocks.
    std::int32_t gap_bits_before = -1;
    std::int32_t gap_bits_after = -1;
    std::int32_t gap_rest_zero_count = 0;
    std::int32_t gap_float_zero_count = 0;
    std::size_t gap_counted_stretches = 0;
    // The same, kept when the pilot-like run began right after such a
    // stretch; `break_gap_bits` is -1 when it did not.
    std::int32_t break_gap_bits = -1;
    std::int32_t break_gap_rest_zero_count = 0;
    std::int32_t break_gap_float_zero_count = 0;
    std::size_t break_gap_counted_stretches = 0;

    // The block's speed range and statistics.
    SpeedRange speed;
    float max_zero_size = 0.0f;
    std::int32_t rest_zero_count = 0;
    std::int32_t float_zero_count = 0;
};

// A bound of the window in which an interval of the data looks like a cycle
// of the next block's pilot: one pilot cycle (twice the pilot's ratio of a
// data unit of `unit` samples) times `ratio`.
inline float pilot_watch_bound(const DecoderSettings& s, float ratio, double unit)
{
    return static_cast<float>(2.0 * ratio * s.pilot_ratio * unit);
}

// Runs one pass of the decoder: block reset, pilot search and lock, data
// start and data bits, until the block ends. Returns the kind that ended it
// (KIND_END when the recording is exhausted).
EdgeKind decode_block(const DecoderPass& pass);

// The parts of a pass, for the pilot (search, lock, data start) and the data.
void block_reset(const DecoderPass& pass);
EdgeKind decode_data(const DecoderPass& pass);

// The detector's thresholds, window and estimate for the pilot search
// (SEARCH_PRESET), and its thresholds for the data (DATA_PRESET).
void search_preset(const DecoderPass& pass);
void data_preset(const DecoderPass& pass);

// The data's statistics start afresh and the pilot watch's window is set
// from the unit in samples.
void reset_data_statistics(const DecoderPass& pass, float unit);

// Hands the decoder's phase and speed range to the edge detector and takes the
// next event.
EdgeKind next_event(const DecoderPass& pass);
