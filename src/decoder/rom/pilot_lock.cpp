// Pilot search and lock, and the data start behind the sync pulses.
//
// A pilot tone is a long run of equal cycles of 2 x 2168 T-states (about 59.5
// samples at nominal speed); during the search every event counts, whatever
// its kind. Ten even intervals lock the pilot, and from then on every cycle is
// tested for level, regularity and speed. The sync pulses break the
// regularity; a pilot of at least 50 intervals then hands over to the data.

#include <algorithm>

#include "decoder/rom/block_decoder.h"
#include "decoder/rom/bit_sink.h"
#include "decoder/rom/decoder_pass.h"
#include "decoder/rom/settings.h"
#include "signal/analyser.h"
#include "signal/edge_detector.h"
#include "signal/sample_store.h"
#include "decoder/rom/numeric.h"

namespace {

// Outcome of one search attempt.
enum class Pilot { END_OF_RECORDING, RESTART, ENDED };

// The first interval of a pilot is at most this many samples: a pilot cycle
// (59.5 samples at nominal speed) on a tape playing at 60 % of its speed.
constexpr std::int32_t FIRST_INTERVAL_MAX = 100;

// An event wider than this many pilot pulses has the first sync pulse
// merged into it.
constexpr double MERGED_SYNC_WIDTH = 1.2;

// A swing after the last pilot event no deeper than this: the signal is
// upside down, and the edge before it was the first sync pulse.
constexpr float SHALLOW_TROUGH = -40.0f;

// The analyser must see a whole window around the cursor: the cursor never
// goes back closer than half the widest window to the buffer's start.
constexpr std::int32_t LOWEST_REWIND_SLOT = WINDOW_MAX / 2;

std::int32_t interval(const DecoderPass& pass)
{
    return current_event(pass.detector).position - event_back(pass.detector, 1).position;
}

// The current event counted as a cycle of the pilot.
void pilot_tick(const DecoderPass& pass, PilotTick tick)
{
    pass.events.pilot_cycle(current_event(pass.detector).position, tick);
}

// The mean of the last `pilot_lock_count` pilot cycles, in units of two data
// units (a one-bit cycle).
float pilot_estimate(const DecoderPass& pass)
{
    const DecoderSettings& s = pass.settings;
    const std::int32_t span = current_event(pass.detector).position -
                              event_back(pass.detector, s.pilot_lock_count).position;
    return static_cast<float>(static_cast<double>(span) / s.pilot_lock_count / s.pilot_ratio);
}

bool ratio_within(double value, float low, float high)
{
    return !(value < low || value > high);
}


void restart_search(const DecoderPass& pass)
{
    BlockDecoder& b = pass.decoder;
    b.decoder_phase = PHASE_SEARCH;
    b.max_zero_size = 0.0f;
    restart_detector(pass.detector);
    b.speed = SpeedRange{};
}

// Search and lock, then follow the pilot until it ends.
Pilot follow_pilot(const DecoderPass& pass)
{
    BlockDecoder& b = pass.decoder;
    const DecoderSettings& s = pass.settings;
    restart_search(pass);

    EdgeKind kind = next_event(pass);
    if (kind == KIND_END)
        return Pilot::END_OF_RECORDING;
    if (kind == KIND_GAP)
        return Pilot::RESTART;
    b.block_start = current_event(pass.detector).position;

    kind = next_event(pass);
    if (kind == KIND_END)
        return Pilot::END_OF_RECORDING;
    if (kind == KIND_GAP)
        return Pilot::RESTART;
    if (interval(pass) > FIRST_INTERVAL_MAX || interval(pass) <= 0)
        return Pilot::RESTART;
    b.reference_interval = static_cast<float>(interval(pass));

    for (std::int32_t i = 0; i < s.pilot_lock_count; ++i) {
        kind = next_event(pass);
        if (kind == KIND_END)
            return Pilot::END_OF_RECORDING;
        if (kind == KIND_GAP)
            return Pilot::RESTART;
        const double ratio = interval(pass) / static_cast<double>(b.reference_interval);
        if (interval(pass) <= 0 || !ratio_within(ratio, s.pilot_ratio_min, s.pilot_ratio_max))
            return Pilot::RESTART;
        b.reference_interval = static_cast<float>(interval(pass));
        pilot_tick(pass, PilotTick::SEARCH);
    }

    b.decoder_phase = PHASE_PILOT;
    pass.detector.pulse_estimate = pilot_estimate(pass);
    b.pilot_count = s.pilot_lock_count;

    for (;;) {
        kind = next_event(pass);
        if (kind == KIND_END)
            return Pilot::END_OF_RECORDING;
        if (kind == KIND_GAP)
            return Pilot::ENDED;
        const EdgeEvent& e = current_event(pass.detector);
        if (e.avg_level < s.pilot_min_level)
            return Pilot::RESTART;
        // The estimate holds two units.
        if (e.width > 0.5 * MERGED_SYNC_WIDTH * s.pilot_ratio * pass.detector.pulse_estimate)
            return Pilot::ENDED;
        const std::int32_t cycle = interval(pass);
        const double ratio = cycle / static_cast<double>(b.reference_interval);
        if (!ratio_within(ratio, s.pilot_ratio_min, s.pilot_ratio_max))
            return Pilot::ENDED;
        if (cycle <= 0)
            return Pilot::RESTART;
        const double speed = 2.0 * s.nominal_unit * s.pilot_ratio / cycle;
        if (!ratio_within(speed, s.speed_min, s.speed_max))
            return Pilot::RESTART;
        b.reference_interval = static_cast<float>(cycle);
        ++b.pilot_count;
        pass.detector.pulse_estimate = pilot_estimate(pass);
        pilot_tick(pass, PilotTick::LOCKED);
    }
}

}  // namespace

void search_preset(const DecoderPass& pass)
{
    EdgeDetector& d = pass.detector;
    const DecoderSettings& s = pass.settings;
    d.zero_min_ratio = d.zero_max_ratio = s.search_width_ratio;
    d.mid_zero_ratio = d.mid_one_ratio = s.search_width_ratio;
    d.one_max_ratio = s.search_one_max_ratio;
    pass.analyser.window_len = 30;
    d.pulse_estimate = 30.0f;
}

void data_preset(const DecoderPass& pass)
{
    EdgeDetector& d = pass.detector;
    const DecoderSettings& s = pass.settings;
    d.zero_max_ratio = s.data_zero_max_ratio;
    d.mid_zero_ratio = s.data_mid_zero_ratio;
    d.mid_one_ratio = s.data_mid_one_ratio;
}

namespace {

// Places the reference point behind the sync pulses from the last pilot
// events. The sync pair is shorter than a pilot cycle; where it lands depends
// on the signal's polarity, which the trough after the last pilot event (or a
// merged, over-wide last event) tells. Inverting makes the data's falling
// transitions the ones the detector reports.
double sync_reference(const DecoderPass& pass, float unit)
{
    const DecoderSettings& s = pass.settings;
    const EdgeEvent& e = current_event(pass.detector);
    const EdgeEvent& e1 = event_back(pass.detector, 1);
    const EdgeEvent& e2 = event_back(pass.detector, 2);
    const double u = unit;
    const double inverted_offset =
        (2.0 * (static_cast<double>(s.sync_ratio) + s.pilot_ratio) - 1.0) * u;
    if (e.kind >= 0 && e.width > MERGED_SYNC_WIDTH * s.pilot_ratio * u) {
        invert_polarity(pass.store);
        return e1.position + inverted_offset;
    }
    if (e1.trough > SHALLOW_TROUGH) {
        invert_polarity(pass.store);
        return e2.position + inverted_offset;
    }
    return e1.position + (2.0 * s.sync_ratio + s.pilot_ratio - 1.0) * u;
}

// Moves the analysis back to the start of the data, so that it is analysed
// again with the data's window and polarity.
void rewind_to(const DecoderPass& pass, std::int32_t position)
{
    SampleStore& store = pass.store;
    const std::int32_t slot =
        std::clamp(slot_of_position(store, position), LOWEST_REWIND_SLOT, std::max(store.cursor, LOWEST_REWIND_SLOT));
    store.cursor = slot;
    pass.events.rewound(position_of_slot(store, slot));
}

// Switches to the data: returns false when the recording ends right there.
bool start_data(const DecoderPass& pass)
{
    BlockDecoder& b = pass.decoder;
    EdgeDetector& d = pass.detector;
    const DecoderSettings& s = pass.settings;

    b.decoder_phase = PHASE_DATA;
    const float u = d.pulse_estimate * 0.5f;  // from a one-bit cycle to one unit
    d.pulse_estimate = u;
    pass.analyser.window_len = std::clamp(trunc_to_i32(u + 0.5), 1, WINDOW_MAX);
    data_preset(pass);
    // Zero pairs are judged against the pilot's level until the data has one.
    d.pair_level = d.last_level;

    // The first data interval is measured from the end of the sync pulses.
    b.last_bit_pos = trunc_to_i32(sync_reference(pass, u));
    b.data_start = b.last_bit_pos;
    const std::int32_t restart = trunc_to_i32(b.last_bit_pos + static_cast<double>(u));
    rewind_to(pass, restart);

    if (next_event(pass) == KIND_END)
        return false;

    pass.events.data_started(b.last_bit_pos, b.last_bit_pos + static_cast<double>(u), restart);

    reset_data_statistics(pass, u);
    prime_history(b.unit_history, b.last_bit_pos, u, s.history_span);
    return true;
}

}  // namespace

void reset_data_statistics(const DecoderPass& pass, float unit)
{
    BlockDecoder& b = pass.decoder;
    EdgeDetector& d = pass.detector;
    const DecoderSettings& s = pass.settings;
    b.break_run = 0;
    b.break_run_adaptive = 0;
    b.max_zero_size = 0.0f;
    start_data_statistics(d);
    b.rest_zero_count = 0;
    b.counted_stretches.clear();
    b.gap_bits_before = -1;
    b.gap_bits_after = -1;
    // The pilot-like window: one pilot cycle, less and more 5 %.
    b.break_window_min = pilot_watch_bound(s, s.break_ratio_min, unit);
    b.break_window_max = pilot_watch_bound(s, s.break_ratio_max, unit);
}

EdgeKind next_event(const DecoderPass& pass)
{
    const std::uint8_t phase = pass.decoder.decoder_phase;
    const SpeedSampling sampling = phase == PHASE_DATA    ? SpeedSampling::DATA
                                   : phase == PHASE_PILOT ? SpeedSampling::PILOT
                                                          : SpeedSampling::NONE;
    return next_edge(pass.detector, EdgeSource{pass.analyser, pass.store, pass.events, pass.decoder.speed, sampling});
}

void block_reset(const DecoderPass& pass)
{
    pass.bits.bit_count = 0;
    pass.decoder.float_zero_count = 0;
    search_preset(pass);
    pass.decoder.decoder_phase = PHASE_SEARCH;
    next_event(pass);
}

EdgeKind decode_block(const DecoderPass& pass)
{
    block_reset(pass);
    for (;;) {
        const Pilot pilot = follow_pilot(pass);
        if (pilot == Pilot::END_OF_RECORDING) {
            // The last search started where the recording ended.
            pass.decoder.block_start = current_event(pass.detector).position;
            return KIND_END;
        }
        if (pilot == Pilot::RESTART || pass.decoder.pilot_count < pass.settings.pilot_min_count)
            continue;
        const EdgeKind pilot_end_kind = current_event(pass.detector).kind;
        if (!start_data(pass))
            return pilot_end_kind;  // no data: the next search meets the end
        return decode_data(pass);
    }
}
