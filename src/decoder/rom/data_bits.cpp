// The data phase of a block. In the data the detector reports one event per
// bit cycle: KIND_ONE for a one bit (two pulses of 1710 T-states, two units),
// KIND_ZERO for a zero bit (two pulses of 855, one unit). A one bit counts on
// its own; a zero counts only as part of a confirmed pair, and zeros whose
// events were lost are counted back from the time between trusted events.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include "decoder/rom/block_decoder.h"
#include "decoder/rom/bit_sink.h"
#include "decoder/rom/decoder_pass.h"
#include "decoder/rom/settings.h"
#include "signal/analyser.h"
#include "signal/edge_detector.h"
#include "signal/sample_store.h"
#include "decoder/rom/numeric.h"

namespace {

// A stretch that hides zeros counts a whole number of them; one whose zero
// count ends near one half could be either, and is counted as ambiguous.
constexpr double AMBIGUOUS_FRACTION_LOW = 0.4;
constexpr double AMBIGUOUS_FRACTION_HIGH = 0.6;

// A block ends with the kind that ended it; nothing means decoding goes on.
using BlockEnd = std::optional<EdgeKind>;

void emit(const DecoderPass& pass, int bit)
{
    const std::int32_t index = pass.bits.bit_count;
    if (emit_bit(pass.bits, bit))
        pass.events.bit_stored(index, bit, pass.after_header);
}

double unit_now(const DecoderPass& pass)
{
    return pass.detector.pulse_estimate;
}

// A short event that nobody paired still stands for one zero bit when the
// block ends right after it.
void flush_unpaired_zero(const DecoderPass& pass)
{
    const EdgeEvent& previous = event_back(pass.detector, 1);
    if (previous.kind == KIND_ZERO && !previous.paired)
        emit(pass, 0);
}

void reestimate(const DecoderPass& pass, const TimingHistory& history)
{
    reestimate_unit(history, pass.settings.history_span, pass.detector.pulse_estimate);
}

// Remembers where a pilot-like run began, to cut the block back to it.
void note_break_start(const DecoderPass& pass)
{
    BlockDecoder& b = pass.decoder;
    b.break_run_bits = pass.bits.bit_count;
    b.break_rest_zero_count = b.rest_zero_count;
    b.break_float_zero_count = b.float_zero_count;
    const bool after_gap = pass.bits.bit_count == b.gap_bits_after;
    b.break_gap_bits = after_gap ? b.gap_bits_before : -1;
    b.break_gap_rest_zero_count = b.gap_rest_zero_count;
    b.break_gap_float_zero_count = b.gap_float_zero_count;
    b.break_gap_counted_stretches = b.gap_counted_stretches;
}

// Ten one-bit intervals in a row as long as a pilot cycle are the next
// block's pilot: the block ends where they began. Returns true when it fired.
bool pilot_watch(const DecoderPass& pass, std::int32_t interval)
{
    BlockDecoder& b = pass.decoder;
    const DecoderSettings& s = pass.settings;
    const double u = unit_now(pass);

    if (b.break_window_min <= interval && interval <= b.break_window_max) {
        if (b.break_run == 0)
            note_break_start(pass);
        ++b.break_run;
    } else {
        b.break_run = 0;
    }

    if (b.adaptive_window_min <= interval && interval <= b.adaptive_window_max && b.break_run_adaptive != 0)
        ++b.break_run_adaptive;
    else
        b.break_run_adaptive = 0;
    const float low = pilot_watch_bound(s, s.break_ratio_min, u);
    if (interval >= low) {
        const float high = pilot_watch_bound(s, s.break_ratio_max, u);
        if (interval <= high && b.break_run_adaptive == 0) {
            b.adaptive_window_min = low;
            b.adaptive_window_max = high;
            note_break_start(pass);
            b.break_run_adaptive = 1;
        }
    }

    if (b.break_run < s.pilot_break_count && b.break_run_adaptive < s.pilot_break_count)
        return false;
    if (b.break_gap_bits > 0 && b.break_gap_bits % 8 == 0 && b.break_run_bits / 8 > b.break_gap_bits / 8) {
        // The pilot began with the one bit that closed a stretch of zeros
        // counted from the timing, after whole bytes: that stretch was the
        // pause before the pilot, too short to be seen as a gap, and the
        // block ended with it. Its zeros would add a byte the tape never
        // had, one that leaves the checksum as it was. (Where the bits
        // before it are no whole bytes, its zeros complete the last byte,
        // whose zero bits were lost before the pause.)
        pass.bits.bit_count = b.break_gap_bits;
        b.rest_zero_count = b.break_gap_rest_zero_count;
        b.float_zero_count = b.break_gap_float_zero_count;
        b.counted_stretches.resize(b.break_gap_counted_stretches);
        return true;
    }
    pass.bits.bit_count = b.break_run_bits;
    b.rest_zero_count = b.break_rest_zero_count;
    b.float_zero_count = b.break_float_zero_count;
    return true;
}

// A one bit after a stretch that hides zero bits (a zero run, or a long
// interval whose zero events were lost): the missing zeros are counted from
// the time, then the one bit.
BlockEnd gap_step(const DecoderPass& pass)
{
    BlockDecoder& b = pass.decoder;
    const DecoderSettings& s = pass.settings;
    const EdgeEvent& e = current_event(pass.detector);

    if (event_back(pass.detector, -1).kind < 0) {
        // The recording or the signal ends right after this bit.
        flush_unpaired_zero(pass);
        emit(pass, 1);
        return next_event(pass);
    }

    b.gap_end_pos = e.position;
    b.gap_bits_before = pass.bits.bit_count;
    b.gap_rest_zero_count = b.rest_zero_count;
    b.gap_float_zero_count = b.float_zero_count;
    b.gap_counted_stretches = b.counted_stretches.size();
    const double u = unit_now(pass);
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
    const bool ambiguous = fraction >= AMBIGUOUS_FRACTION_LOW && fraction < AMBIGUOUS_FRACTION_HIGH;
    if (ambiguous)
        ++b.float_zero_count;
    pass.events.gap_measured(e.position, b.zero_run_last, b.zero_run_bits + z, ambiguous);

    if (zeros > 0) {
        if (zeros > 1) {
            b.rest_zero_count += zeros;
            // With a run, the zeros may be missing before it or after it;
            // the longer of the two takes the count's rounding.
            const double rounding = (zeros - z) / (s.half_unit * 2);
            if (b.zero_run_bits > 0) {
                const double before = (b.zero_run_first - b.zero_run_ref) / static_cast<double>(b.zero_run_unit);
                const double after = (e.position - b.zero_run_last) / u;
                const bool first_part = before > after;
                b.counted_stretches.push_back({b.zero_run_ref, b.zero_run_first, false, true,
                                               first_part ? rounding * b.zero_run_unit : 0.0});
                b.counted_stretches.push_back(
                    {b.zero_run_last, e.position, true, false, first_part ? 0.0 : rounding * u});
            } else {
                b.counted_stretches.push_back({b.zero_run_ref, e.position, false, false, rounding * u});
            }
        }
        for (std::int32_t i = 0; i < zeros && pass.bits.bit_count / 8 < BIT_BUF_BYTES; ++i)
            emit(pass, 0);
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
            reestimate(pass, b.unit_history);
    }

    b.last_bit_pos = e.position;
    emit(pass, 1);
    b.gap_bits_after = pass.bits.bit_count;
    return std::nullopt;
}

BlockEnd one_bit_step(const DecoderPass& pass)
{
    BlockDecoder& b = pass.decoder;
    const DecoderSettings& s = pass.settings;
    const EdgeEvent& e = current_event(pass.detector);
    const std::int32_t interval = e.position - b.last_bit_pos;

    if (s.detect_next_pilot && pilot_watch(pass, interval))
        return KIND_ONE;

    if (interval < (static_cast<double>(s.half_unit) + 2.0) * unit_now(pass)) {
        push_history(b.unit_history, b.last_bit_pos + 0.5 * interval);
        push_history(b.unit_history, e.position);
        if (!s.fixed_unit)
            reestimate(pass, b.unit_history);
        b.last_bit_pos = e.position;
        emit(pass, 1);
        return std::nullopt;
    }
    b.zero_run_ref = b.last_bit_pos;
    b.zero_run_bits = 0;
    return gap_step(pass);
}

void note_zero_size(const DecoderPass& pass)
{
    const float size = static_cast<float>(current_event(pass.detector).width) /
                       static_cast<float>(pass.analyser.window_len);
    if (size > pass.decoder.max_zero_size)
        pass.decoder.max_zero_size = size;
}

void start_zero_run(const DecoderPass& pass, std::int32_t position)
{
    BlockDecoder& b = pass.decoder;
    note_zero_size(pass);
    prime_history(b.zero_history, position, 2.0 * pass.settings.half_unit * unit_now(pass),
                  pass.settings.history_span);
    emit(pass, 0);
    b.zero_run_bits = 1;
}

// A paired zero event inside a run: the zero units since the last boundary,
// rounded, with the lost boundaries between them interpolated.
void continue_zero_run(const DecoderPass& pass)
{
    BlockDecoder& b = pass.decoder;
    const DecoderSettings& s = pass.settings;
    note_zero_size(pass);
    const double last = newest_boundary(b.zero_history);
    const double distance = current_event(pass.detector).position - last;
    const double zero_bit = 2.0 * s.half_unit * unit_now(pass);
    const std::int32_t n = trunc_to_i32(distance / zero_bit + s.half_unit);
    if (n > 0) {
        const double step = distance / n;
        b.zero_run_bits += n;
        if (n > 1) {
            b.rest_zero_count += n - 1;
            b.counted_stretches.push_back(
                {b.zero_run_last, current_event(pass.detector).position, true, true, n * zero_bit - distance});
        }
        double boundary = last;
        for (std::int32_t i = 1; i <= n; ++i) {
            boundary += step;
            push_history(b.zero_history, boundary);
            if (pass.bits.bit_count / 8 < BIT_BUF_BYTES)
                emit(pass, 0);
            if (i < n)
                pass.events.zero_boundary(boundary);
        }
    }
    reestimate(pass, b.zero_history);
}

BlockEnd zero_step(const DecoderPass& pass)
{
    BlockDecoder& b = pass.decoder;
    b.break_run = 0;
    b.break_run_adaptive = 0;
    const EdgeEvent& e = current_event(pass.detector);
    if (!e.paired)
        return std::nullopt;  // its bit comes back from the timing of the next one bit

    b.zero_run_last = b.zero_run_first = e.position;
    b.zero_run_ref = b.last_bit_pos;
    b.zero_run_unit = e.pulse_ref;
    start_zero_run(pass, e.position);
    pass.events.zero_run_started(b.zero_run_ref, b.zero_run_first);

    for (;;) {
        const EdgeKind kind = next_event(pass);
        if (kind < 0)
            return kind;  // the run's zeros are already emitted
        if (kind == KIND_ONE)
            return gap_step(pass);
        if (current_event(pass.detector).paired) {
            continue_zero_run(pass);
            b.zero_run_last = current_event(pass.detector).position;
        }
    }
}

}  // namespace

EdgeKind decode_data(const DecoderPass& pass)
{
    for (;;) {
        const EdgeKind kind = next_event(pass);
        if (kind < 0) {
            flush_unpaired_zero(pass);
            return kind;
        }
        const BlockEnd end = kind == KIND_ONE ? one_bit_step(pass) : zero_step(pass);
        if (end)
            return *end;
    }
}
