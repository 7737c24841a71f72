// The data phase of a block. In the data the detector reports one event per
// bit cycle: KIND_ONE for a one bit (two pulses of 1710 T-states, two units),
// KIND_ZERO for a zero bit (two pulses of 855, one unit). A one bit counts on
// its own; a zero counts only as part of a confirmed pair, and zeros whose
// events were lost are counted back from the time between trusted events.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include "app/morvane.h"
#include "decoder/numeric.h"

namespace {

// A block ends with the kind that ended it; nothing means decoding goes on.
using BlockEnd = std::optional<std::int8_t>;

void emit(Morvane& run, int bit)
{
    const std::int32_t index = run.bits.bit_count;
    if (emit_bit(run.bits, bit))
        run.events->bit_stored(index, bit, run.completion.prev_was_header != 0);
}

double unit_now(const Morvane& run)
{
    return run.detector.pulse_estimate;
}

// A short event that nobody paired still stands for one zero bit when the
// block ends right after it.
void flush_unpaired_zero(Morvane& run)
{
    const EdgeEvent& previous = event_back(run.detector, 1);
    if (previous.kind == KIND_ZERO && !previous.paired)
        emit(run, 0);
}

void reestimate(Morvane& run, const TimingHistory& history)
{
    reestimate_unit(history, run.settings.history_span, run.detector.pulse_estimate);
}

// Remembers where a pilot-like run began, to cut the block back to it.
void note_break_start(Morvane& run)
{
    BlockDecoder& b = run.decoder;
    b.break_run_bits = run.bits.bit_count;
    b.break_rest_zero_count = b.rest_zero_count;
    b.break_float_zero_count = b.float_zero_count;
}

// Ten one-bit intervals in a row as long as a pilot cycle are the next
// block's pilot: the block ends where they began. Returns true when it fired.
bool pilot_watch(Morvane& run, std::int32_t interval)
{
    BlockDecoder& b = run.decoder;
    const DecoderSettings& s = run.settings;
    const double u = unit_now(run);

    if (b.break_window_min <= interval && interval <= b.break_window_max) {
        if (b.break_run == 0)
            note_break_start(run);
        ++b.break_run;
    } else {
        b.break_run = 0;
    }

    if (b.adaptive_window_min <= interval && interval <= b.adaptive_window_max && b.break_run_adaptive != 0)
        ++b.break_run_adaptive;
    else
        b.break_run_adaptive = 0;
    const auto low = static_cast<float>(2.0 * s.break_ratio_min * s.pilot_ratio * u);
    if (interval >= low) {
        const auto high = static_cast<float>(2.0 * s.break_ratio_max * s.pilot_ratio * u);
        if (interval <= high && b.break_run_adaptive == 0) {
            b.adaptive_window_min = low;
            b.adaptive_window_max = high;
            note_break_start(run);
            b.break_run_adaptive = 1;
        }
    }

    if (b.break_run < s.pilot_break_count && b.break_run_adaptive < s.pilot_break_count)
        return false;
    run.bits.bit_count = b.break_run_bits;
    b.rest_zero_count = b.break_rest_zero_count;
    b.float_zero_count = b.break_float_zero_count;
    return true;
}

// A one bit after a stretch that hides zero bits (a zero run, or a long
// interval whose zero events were lost): the missing zeros are counted from
// the time, then the one bit.
BlockEnd gap_step(Morvane& run)
{
    BlockDecoder& b = run.decoder;
    const DecoderSettings& s = run.settings;
    const EdgeEvent& e = current_event(run.detector);

    if (event_back(run.detector, -1).kind < 0) {
        // The recording or the signal ends right after this bit.
        flush_unpaired_zero(run);
        emit(run, 1);
        return next_event(run);
    }

    b.gap_end_pos = e.position;
    const double u = unit_now(run);
    double length;  // in units, from the reference to this event
    if (b.zero_run_bits > 0)
        length = (b.zero_run_first - b.zero_run_ref) / static_cast<double>(b.zero_run_unit) +
                 (e.position - b.zero_run_last) / u - 1.0;
    else
        length = (e.position - b.zero_run_ref) / u;

    // The one bit's two units are not zeros.
    const double z = (length - 2.0) * s.half_unit * 2;
    const std::int32_t zeros = trunc_to_i32(z + 0.5);
    const double fraction = z - std::trunc(z);
    const bool ambiguous = fraction >= 0.4 && fraction < 0.6;
    if (ambiguous)
        ++b.float_zero_count;
    run.events->gap_measured(e.position, b.zero_run_last, b.zero_run_bits + z, ambiguous);

    if (zeros > 0) {
        if (zeros > 1)
            b.rest_zero_count += zeros;
        for (std::int32_t i = 0; i < zeros && run.bits.bit_count / 8 < BIT_BUF_BYTES; ++i)
            emit(run, 0);
    }

    const std::int64_t total = static_cast<std::int64_t>(b.zero_run_bits) + zeros + 2;
    if (total > s.history_span) {
        prime_history(b.unit_history, e.position, u, s.history_span);
    } else if (total > 0) {
        const double last = newest_boundary(b.unit_history);
        const double step = (e.position - last) / static_cast<double>(total);
        double boundary = last;
        for (std::int64_t i = 0; i < total; ++i) {
            boundary += step;
            push_history(b.unit_history, boundary);
        }
        if (!s.fixed_unit)
            reestimate(run, b.unit_history);
    }

    b.last_bit_pos = e.position;
    emit(run, 1);
    return std::nullopt;
}

BlockEnd one_bit_step(Morvane& run)
{
    BlockDecoder& b = run.decoder;
    const DecoderSettings& s = run.settings;
    const EdgeEvent& e = current_event(run.detector);
    const std::int32_t interval = e.position - b.last_bit_pos;

    if (s.detect_next_pilot && pilot_watch(run, interval))
        return KIND_ONE;

    if (interval < (static_cast<double>(s.half_unit) + 2.0) * unit_now(run)) {
        push_history(b.unit_history, b.last_bit_pos + 0.5 * interval);
        push_history(b.unit_history, e.position);
        if (!s.fixed_unit)
            reestimate(run, b.unit_history);
        b.last_bit_pos = e.position;
        emit(run, 1);
        return std::nullopt;
    }
    b.zero_run_ref = b.last_bit_pos;
    b.zero_run_bits = 0;
    return gap_step(run);
}

void note_zero_size(Morvane& run)
{
    const float size = static_cast<float>(current_event(run.detector).width) /
                       static_cast<float>(run.analyser.window_len);
    if (size > run.decoder.max_zero_size)
        run.decoder.max_zero_size = size;
}

void start_zero_run(Morvane& run, std::int32_t position)
{
    BlockDecoder& b = run.decoder;
    note_zero_size(run);
    prime_history(b.zero_history, position, 2.0 * run.settings.half_unit * unit_now(run),
                  run.settings.history_span);
    emit(run, 0);
    b.zero_run_bits = 1;
}

// A paired zero event inside a run: the zero units since the last boundary,
// rounded, with the lost boundaries between them interpolated.
void continue_zero_run(Morvane& run)
{
    BlockDecoder& b = run.decoder;
    const DecoderSettings& s = run.settings;
    note_zero_size(run);
    const double last = newest_boundary(b.zero_history);
    const double distance = current_event(run.detector).position - last;
    const std::int32_t n = trunc_to_i32(distance / (2.0 * s.half_unit * unit_now(run)) + s.half_unit);
    if (n > 0) {
        const double step = distance / n;
        b.zero_run_bits += n;
        if (n > 1)
            b.rest_zero_count += n - 1;
        double boundary = last;
        for (std::int32_t i = 1; i <= n; ++i) {
            boundary += step;
            push_history(b.zero_history, boundary);
            if (run.bits.bit_count / 8 < BIT_BUF_BYTES)
                emit(run, 0);
            if (i < n)
                run.events->zero_boundary(boundary);
        }
    }
    reestimate(run, b.zero_history);
}

BlockEnd zero_step(Morvane& run)
{
    BlockDecoder& b = run.decoder;
    b.break_run = 0;
    b.break_run_adaptive = 0;
    const EdgeEvent& e = current_event(run.detector);
    if (!e.paired)
        return std::nullopt;  // its bit comes back from the timing of the next one bit

    b.zero_run_last = b.zero_run_first = e.position;
    b.zero_run_ref = b.last_bit_pos;
    b.zero_run_unit = e.pulse_ref;
    start_zero_run(run, e.position);
    run.events->zero_run_started(b.zero_run_ref, b.zero_run_first);

    for (;;) {
        const std::int8_t kind = next_event(run);
        if (kind < 0)
            return kind;  // the run's zeros are already emitted
        if (kind == KIND_ONE)
            return gap_step(run);
        if (current_event(run.detector).paired) {
            continue_zero_run(run);
            b.zero_run_last = current_event(run.detector).position;
        }
    }
}

}  // namespace

std::int8_t decode_data(Morvane& run)
{
    for (;;) {
        const std::int8_t kind = next_event(run);
        if (kind < 0) {
            flush_unpaired_zero(run);
            return kind;
        }
        const BlockEnd end = kind == KIND_ONE ? one_bit_step(run) : zero_step(run);
        if (end)
            return *end;
    }
}
