#include "output/tape_image.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "decoder/loaders/pulse_measurer.h"
#include "decoder/rom/settings.h"
#include "output/run_log.h"
#include "output/rom_block_timing.h"
#include "decoder/loaders/loose_signal.h"
#include "output/tzx_pulses.h"
#include "output/tzx_writer.h"
#include "signal/sample_time.h"

namespace {

// A tape deck runs up to this much fast or slow: a block read further from
// the ROM's speed was saved in timing of its own, in the ROM's proportions.
constexpr double DECK_SPEED_ERROR = 0.13;

std::uint16_t scaled(std::uint16_t tstates, double speed)
{
    return static_cast<std::uint16_t>(std::min(65535.0, std::floor(tstates / speed + 0.5)));
}

// A pilot shorter than this share of the ROM's count, or longer than this
// many times it, was saved by a loader of its own: a ROM save's pilot is
// counted within a few per cent, even where noise delays the lock.
constexpr double SHORT_PILOT_SHARE = 0.2;
constexpr double LONG_PILOT_TIMES = 1.5;

// The ROM's pilot pulses before a block that begins with `flag`.
std::int32_t rom_pilot_count(std::uint8_t flag)
{
    return flag < 128 ? ROM_PILOT_HEADER : ROM_PILOT_DATA;
}

// Whether the block's pilot, as counted, is not the ROM's: a loader of its
// own saved it in the ROM's encoding but with a pilot of its own length
// (and often syncs of its own, which are measured then).
// How far before a block the recording is read for the start of its pilot,
// and on into the part counted, so that the pulses counted by their length
// lie clear of the stretch's end, where the drift filter has no signal after
// them to go by and their level comes out too low.
constexpr std::int64_t PILOT_LOOK_BACK = 2 * SAMPLES_PER_SECOND;
constexpr std::int64_t PILOT_LOOK_ON = SAMPLES_PER_SECOND / 50;
// Pilot pulses are at most this much longer than the pilot's, and at least
// this loud against the block.
constexpr double PILOT_STRETCH = 1.3;
constexpr float PILOT_FAINT = 0.5f;

// The first pass counts a pilot from where its search locked on, which noise
// may put well into the pilot, and the rescue from where its stretch began,
// which may lie inside the pilot where the block before ran on into it. The
// pilot before that is measured on the
// recording by its length, so that a pulse noise split counts as the one it
// was, back to the silence before it: returns its pulses of `pilot` samples
// and moves `start` back to its first edge.
std::int32_t pilot_before(const RomBlockSource& source, double pilot, std::int32_t& start,
                          std::int64_t look_back = PILOT_LOOK_BACK)
{
    const std::int64_t count = std::min<std::int64_t>(look_back, start);
    if (!source.read || count <= 0 || !(pilot > 0.0))
        return 0;
    PulseScratch& scratch = source.scratch;
    scratch.samples.clear();
    std::string error;
    try {
        if (!source.read(start - count, static_cast<std::int32_t>(count + PILOT_LOOK_ON), scratch.samples, error))
            return 0;
        find_pulses(scratch, false);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    const float faint = std::max(PILOT_FAINT * source.level, SILENCE_LEVEL);
    double first = static_cast<double>(count);
    for (auto k = scratch.pulses.size(); k-- > 0;) {
        const TapePulse& p = scratch.pulses[k];
        if (p.start + p.width > static_cast<double>(count))
            continue;  // it runs on into the part the first pass counted
        if (p.width > PILOT_STRETCH * pilot || p.level < faint)
            break;
        first = p.start;
    }
    const double length = static_cast<double>(count) - first;
    start -= static_cast<std::int32_t>(length);
    return static_cast<std::int32_t>(std::floor(length / pilot + 0.5));
}

// A pilot counted from where the first pass locked on (or the rescue's
// stretch began) may have begun well before (noise delays the lock, and a
// block that ran on into the next block's pilot ends inside it): a count
// short of the ROM's is taken only once the pilot before has been measured
// too, as far back as a short pilot reaches. Returns the pulses of a short
// pilot (`start` moved back to its first edge), -1 for a long one (whose
// pulses before the lock are still to be counted), or 0 for the ROM's.
std::int32_t other_pilot(const RomBlockSource& source, const std::uint8_t* bytes, std::int32_t byte_count,
                         const RomBlockSpan& span, double unit, std::int32_t& start)
{
    if (span.pilot_pulses <= 0 || byte_count <= 0)
        return 0;
    const double rom = rom_pilot_count(bytes[0]);
    if (span.pilot_pulses > LONG_PILOT_TIMES * rom)
        return -1;
    if (span.pilot_pulses >= SHORT_PILOT_SHARE * rom || !(unit > 0.0))
        return 0;
    const double pilot = unit * ROM_PILOT / ROM_ONE;
    const auto reach = static_cast<std::int64_t>(SHORT_PILOT_SHARE * rom * pilot) + 1;
    std::int32_t first = start;
    const std::int32_t pulses = span.pilot_pulses + pilot_before(source, pilot, first, reach);
    if (pulses >= SHORT_PILOT_SHARE * rom)
        return 0;
    start = first;
    return pulses;
}

// A broken block's pulses run on this far past the event that ended it: the
// edges of the pulses are taken a little later than the first pass takes them.
constexpr std::int64_t END_SLACK = SAMPLES_PER_SECOND / 1000;
// A pilot has at least this many pulses, and its first sync pulse is
// shorter than this share of them (the ROM's is less than a third, its bit
// pulses more than a third).
constexpr std::size_t MIN_PILOT_PULSES = 32;
constexpr double SYNC_SHARE = 0.6;
// Pulses this short (samples; 146 T-states) average out over any pulse of a
// tape's: to a decoder they are silence.
constexpr double BUZZ_PULSE = 2.0;
// The first pass places an event within a few samples of the edge it stands
// for: at most this share of a one bit's pulse.
constexpr double EDGE_SEEN_REACH = 0.3;

// Whether the signal is at least `faint` on average over the `width` samples from `at`.
bool loud_after(const StretchSignal& signal, double at, double width, float faint)
{
    const auto from = static_cast<std::size_t>(std::max(0.0, at));
    const auto to = std::min(signal.smooth.size(), static_cast<std::size_t>(std::max(0.0, at + width)));
    if (to <= from)
        return false;
    double sum = 0.0;
    for (std::size_t k = from; k < to; ++k)
        sum += std::fabs(signal.smooth[k]);
    return sum >= static_cast<double>(faint) * static_cast<double>(to - from);
}

// What a broken block's text line says: which block, where, and why it is
// kept as pulses.
std::string broken_block_text(const std::uint8_t* bytes, std::int32_t byte_count, std::int32_t start)
{
    std::string text = "Block at " + time_stamp(start) + ", ";
    text += byte_count > 0 ? "flag " + std::to_string(bytes[0]) + ", " : std::string{};
    text += std::to_string(byte_count) + " bytes: checksum ERROR, kept as the pulses it was read from";
    return text;
}

// Whether the pulses `widths` of a block, from its pilot of pulses about
// `pilot` samples long on, end with a whole bit: after the pilot and its two
// sync pulses, each bit is two pulses. A block whose sync cannot be found
// is taken not to.
bool whole_bits(const std::vector<double>& widths, double pilot)
{
    std::size_t k = 0;
    while (k < widths.size() && widths[k] >= SYNC_SHARE * pilot && widths[k] <= PILOT_STRETCH * pilot)
        ++k;
    if (k < MIN_PILOT_PULSES || k + 2 > widths.size() || widths[k] >= SYNC_SHARE * pilot)
        return false;
    return (widths.size() - k - 2) % 2 == 0;
}

// The pulse of `pulses` that begins nearest `at`, no further than `reach`
// samples from it; `pulses.size()` when none does.
std::size_t pulse_beginning_near(const std::vector<TapePulse>& pulses, double at, double reach)
{
    const auto after = std::lower_bound(pulses.begin(), pulses.end(), at,
                                        [](const TapePulse& p, double x) { return p.start < x; });
    std::size_t best = pulses.size();
    double best_distance = reach;
    for (auto it = after == pulses.begin() ? after : after - 1; it != pulses.end() && it <= after; ++it) {
        const double distance = std::fabs(it->start - at);
        if (distance <= best_distance) {
            best = static_cast<std::size_t>(it - pulses.begin());
            best_distance = distance;
        }
    }
    return best;
}

// A drop-out the first pass read across, counting the zeros in it from the
// timing: it saw an edge where the silence began or before it, and the next
// where the signal had come back; the edges in between were too faint, or
// came too soon after the silence, to be read. Played back, every edge is as
// loud as the others, and those would be read as bits, shifting the rest of
// the block. So the image has no edge of that sense between the two: from
// the first to the next, one pulse of the other sign and one of the sign
// before the next edge. Where the signal stepped into silence, or out of it,
// with no crossing, the edge seen is that step, and the pulse it cuts is cut
// there (the pulses after keep their sign either way). The pulse beside an
// edge read as a zero bit keeps the width of a zero's, so that the edge is
// read as a zero again (a long one beside it would widen it into a one):
// the long pulse lies on the other side. Between two zeros of one run
// neither side can take it: there the silence is played as a buzz of pulses
// far shorter than any of a tape's, which a decoder hears as silence, and
// both zeros keep their pulses beside them.
struct ReadAcross {
    std::size_t seen;  // the pulse that begins at the edge seen before the drop-out, or that it cuts
    std::size_t next;  // the pulse that begins at the next edge seen, or that it cuts
    double edge;       // where the first edge lies
    double turn;       // where the pulse of the other sign begins
    double next_edge;  // where the next edge lies
    double rounding;   // samples that make the stretch hold its zeros exactly
    double buzz_end;   // between two zeros: where the buzz that stands for the silence ends; else negative
};

// The pulse that begins within `reach` of `at` (`cut` false) or, where none
// does, the one `at` lies in (`cut` true); `pulses.size()` when there is none.
std::size_t pulse_of_edge(const std::vector<TapePulse>& pulses, double at, double reach, bool& cut)
{
    std::size_t k = pulse_beginning_near(pulses, at, reach);
    cut = k >= pulses.size();
    if (cut) {
        const auto after = std::upper_bound(pulses.begin(), pulses.end(), at,
                                            [](double x, const TapePulse& p) { return x < p.start; });
        k = after == pulses.begin() ? pulses.size() : static_cast<std::size_t>(after - pulses.begin()) - 1;
        if (k < pulses.size() && at >= pulses[k].start + pulses[k].width)
            k = pulses.size();
    }
    return k;
}

// The drop-outs among `pulses` that the first pass read across: of the
// stretches `counted` (positions from `origin`), those with a pulse quieter
// than `faint` in them, in order. `unit` is a one bit's pulse in samples.
std::vector<ReadAcross> drop_outs_read_across(const std::vector<TapePulse>& pulses,
                                              const std::vector<CountedStretch>& counted, double origin,
                                              double unit, float faint)
{
    const double reach = EDGE_SEEN_REACH * unit;
    std::vector<ReadAcross> found;
    for (const CountedStretch& c : counted) {
        bool cut = false;
        bool next_cut = false;
        const double from = c.from - origin;
        const double to = c.to - origin;
        const std::size_t seen = pulse_of_edge(pulses, from, reach, cut);
        const std::size_t next = pulse_of_edge(pulses, to, reach, next_cut);
        if (seen >= pulses.size() || next >= pulses.size() || next <= seen)
            continue;
        // The edges the first pass reads begin pulses of one sign; a step
        // into silence cuts a pulse of the other, a step out of it one of
        // that sign.
        if ((pulses[seen].high != cut) != pulses[next].high)
            continue;
        if (!std::any_of(pulses.begin() + static_cast<std::ptrdiff_t>(seen),
                         pulses.begin() + static_cast<std::ptrdiff_t>(next) + 1,
                         [faint](const TapePulse& p) { return p.level < faint; }))
            continue;
        const double edge = cut ? from : pulses[seen].start;
        const double next_edge = next_cut ? to : pulses[next].start;
        // The pulse before the next edge as recorded where it is loud, or
        // else as long as the one after it.
        const double after = pulses[next].start + pulses[next].width - next_edge;
        double turn = next_edge - std::min(after, (next_edge - edge) / 2);
        if (!next_cut && next - 1 > seen && pulses[next - 1].start > edge && pulses[next - 1].level >= faint)
            turn = pulses[next - 1].start;
        const double before_next = turn;
        if (!cut && (c.from_zero || !c.to_zero)) {
            // Where the signal fell silent right after a zero's edge, the
            // pulse after it is kept as long as the one before it.
            double width = pulses[seen].width;
            if (c.from_zero && seen > 0 && pulses[seen].level < faint)
                width = std::min(width, pulses[seen - 1].width);
            turn = std::min(edge + width, next_edge - 1.0);
        }
        if (!(turn > edge) || !(next_edge > turn))
            continue;
        const bool between_zeros = c.from_zero && c.to_zero && !cut && !next_cut && before_next > turn;
        found.push_back({seen, next, edge, turn, next_edge, c.rounding, between_zeros ? before_next : -1.0});
    }
    std::sort(found.begin(), found.end(), [](const ReadAcross& a, const ReadAcross& b) { return a.seen < b.seen; });
    return found;
}

// The pulses of a broken block among `pulses`: from the pilot's first, found
// back from `start` (where the first pass locked on) to the silence before
// it, up to `end`, without the ripples of the silence after the block. Its
// pilot pulses last about `pilot` samples; pulses quieter than `faint` are
// no part of the tape's signal. `counted` are the stretches where the first
// pass counted zeros back from the timing (positions from `origin`), `unit`
// a one bit's pulse in samples. Returns the index of the first; `widths`
// is empty when there is none.
std::size_t broken_block_pulses(const PulseScratch& scratch, double start, double end, double pilot, float faint,
                                const std::vector<CountedStretch>& counted, double origin, double unit,
                                std::vector<double>& widths)
{
    const std::vector<TapePulse>& pulses = scratch.pulses;
    widths.clear();
    std::size_t first = 0;
    while (first < pulses.size() && pulses[first].start < start)
        ++first;
    while (first > 0 && pulses[first - 1].width <= PILOT_STRETCH * pilot && pulses[first - 1].level >= faint)
        --first;
    std::size_t stop = first;
    while (stop < pulses.size() && pulses[stop].start + pulses[stop].width <= end)
        ++stop;
    while (stop > first && (pulses[stop - 1].level < faint || pulses[stop - 1].width > PILOT_STRETCH * pilot))
        --stop;
    const std::vector<ReadAcross> read_across =
        drop_outs_read_across(pulses, counted, origin, unit, faint);
    auto across = read_across.begin();
    for (std::size_t k = first; k < stop;) {
        while (across != read_across.end() && across->seen < k)
            ++across;
        if (across != read_across.end() && across->seen == k && across->next < stop) {
            if (across->edge > pulses[k].start)
                widths.push_back(across->edge - pulses[k].start);
            // The first pass counted the zeros to the nearest whole one; the
            // longer pulse takes what they lack of it, so that a count it
            // made near one half is made the same again.
            const double buzz = across->buzz_end - across->turn + across->rounding;
            if (across->buzz_end >= 0.0 && buzz >= 2.0 * BUZZ_PULSE) {
                const auto buzz_pulses = static_cast<std::size_t>(2.0 * std::floor(buzz / (2.0 * BUZZ_PULSE)));
                widths.push_back(across->turn - across->edge);
                widths.insert(widths.end(), buzz_pulses, buzz / static_cast<double>(buzz_pulses));
                widths.push_back(across->next_edge - across->buzz_end);
            } else {
                double other = across->turn - across->edge;
                double last = across->next_edge - across->turn;
                double& longer = other > last ? other : last;
                if (longer + across->rounding > 0.0)
                    longer += across->rounding;
                widths.push_back(other);
                widths.push_back(last);
            }
            const TapePulse& next = pulses[across->next];
            k = across->next;
            if (across->next_edge > next.start) {
                widths.push_back(next.start + next.width - across->next_edge);
                ++k;
            }
            continue;
        }
        // Elsewhere a drop-out is silence in which the first pass saw no
        // edge: the ripples found there are one pulse, or none where the
        // signal comes back on the other side, so that the pulses after it
        // keep their polarity.
        std::size_t quiet_end = k;
        double quiet = 0.0;
        const std::size_t quiet_stop =
            across != read_across.end() && across->next < stop ? std::min(stop, across->seen) : stop;
        while (quiet_end < quiet_stop && pulses[quiet_end].level < faint)
            quiet += pulses[quiet_end++].width;
        const std::size_t run_length = quiet_end - k;
        if (run_length < 2 || widths.empty()) {
            widths.push_back(pulses[k++].width);
            continue;
        }
        if (run_length % 2 == 1)
            widths.push_back(quiet);
        else
            widths.back() += quiet;
        k = quiet_end;
    }
    // The block's last pulse may run into the silence, where no crossing
    // ends it: where the signal is loud after the last pulse kept, that is
    // the other half of the last bit, as long as the first half. But where
    // the tape holds its level after the last bit, the last crossing is
    // there and the level after it is the pause's: the bits are whole when
    // the data after the sync pulses are an even number of pulses.
    if (!widths.empty() && stop < pulses.size() && pulses[stop].start < end &&
        !whole_bits(widths, pilot) && loud_after(scratch.signal, pulses[stop].start, widths.back(), faint))
        widths.push_back(widths.back());
    return first;
}

// A block whose checksum stays wrong goes into the image as the pulses the
// recording has from its pilot's first to the end of the block: played back,
// it gives the tape's own signal, faults and all, to be read again (a
// standard block would play the bytes as read, which were never on the
// tape). A text line before it says which block it is. `counted` are the
// stretches where the decoder that read it counted zeros from the timing.
// Returns the end of the pulses kept, or -1 when its stretch cannot be read.
std::int64_t keep_broken_block(TapeImage& image, const RomBlockSource& source, const std::uint8_t* bytes,
                               std::int32_t byte_count, const RomBlockSpan& span, double unit,
                               const std::vector<CountedStretch>& counted)
{
    const std::int64_t from = std::max<std::int64_t>(image.tape.last_end, span.start - PILOT_LOOK_BACK);
    const std::int64_t to = static_cast<std::int64_t>(span.end) + END_SLACK;
    if (!source.read || !(unit > 0.0) || span.start < from || to - from > std::numeric_limits<std::int32_t>::max())
        return -1;
    PulseScratch& scratch = source.scratch;
    scratch.samples.clear();
    std::string error;
    try {
        if (!source.read(from, static_cast<std::int32_t>(to - from), scratch.samples, error))
            return -1;
        find_pulses(scratch, false);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    const float level = source.level;
    std::vector<double> widths;
    const std::size_t first = broken_block_pulses(
        scratch, static_cast<double>(span.start - from), static_cast<double>(to - from), unit * ROM_PILOT / ROM_ONE,
        std::max(PILOT_FAINT * level, SILENCE_LEVEL), counted, static_cast<double>(from), unit, widths);
    if (widths.empty())
        return -1;
    const LoosePiece piece = piece_of(widths, scratch.pulses[first].start);
    TzxBlock text;
    text.id = TZX_TEXT;
    text.text = broken_block_text(bytes, byte_count, span.start);
    const std::int64_t piece_start = from + static_cast<std::int64_t>(piece.start);
    add_tape_block(image.tape, std::move(text), piece_start, piece_start);
    add_piece_blocks(image.tape, piece, from);
    return from + static_cast<std::int64_t>(piece.end);
}

}  // namespace

void add_piece_blocks(TzxTape& tape, const LoosePiece& piece, std::int64_t origin)
{
    const std::int64_t start = origin + static_cast<std::int64_t>(piece.start);
    const std::int64_t end = origin + static_cast<std::int64_t>(piece.end);
    std::int64_t at = start;
    if (piece.tone_count > 0) {
        TzxBlock tone;
        tone.id = TZX_PURE_TONE;
        tone.pilot_pulse = samples_to_tstates(piece.tone_pulse);
        tone.pilot_count = static_cast<std::uint16_t>(std::min(piece.tone_count, 65535));
        const std::int64_t tone_end =
            piece.pulses.empty() ? end : start + static_cast<std::int64_t>(piece.tone_pulse * piece.tone_count);
        add_tape_block(tape, std::move(tone), at, tone_end);
        at = tone_end;
    }
    if (!piece.pulses.empty()) {
        std::vector<std::uint16_t> pulses;
        pulses.reserve(piece.pulses.size());
        for (const double width : piece.pulses)
            pulses.push_back(samples_to_tstates(width));
        add_tape_block(tape, pulse_block(pulses), at, end);
    }
}

std::int64_t keep_rom_block(TapeImage& image, const RomBlockSource& source, const std::uint8_t* bytes,
                            std::int32_t byte_count, const RomBlockSpan& span, const BlockTail& tail)
{
    std::int64_t kept_until = -1;
    TzxBlock block;
    block.id = TZX_STANDARD;
    block.data.assign(bytes, bytes + byte_count);
    const double unit = (static_cast<double>(tail.unit_min) + tail.unit_max) / 2;
    const double speed = unit > 0.0 ? source.nominal_unit / unit : 1.0;
    // The first pass's stretches; a block the rescue read has none kept.
    const std::vector<CountedStretch> none;
    if (tail.block_xor != 0 &&
        (kept_until = keep_broken_block(image, source, bytes, byte_count, span, unit,
                                        tail.rescued ? none : source.counted)) >= 0) {
        // Counted with the blocks read in the ROM's timing, as its TAP file has it.
    } else if (std::int32_t start = span.start, pilot_pulses = other_pilot(source, bytes, byte_count, span, unit, start);
               pilot_pulses != 0 || std::fabs(speed - 1.0) > DECK_SPEED_ERROR) {
        block.id = TZX_TURBO;
        block.pilot_pulse = scaled(ROM_PILOT, speed);
        block.sync1 = scaled(ROM_SYNC1, speed);
        block.sync2 = scaled(ROM_SYNC2, speed);
        block.zero = scaled(ROM_ZERO, speed);
        block.one = scaled(ROM_ONE, speed);
        block.pilot_count = rom_pilot_count(byte_count > 0 ? bytes[0] : 0xFF);
        if (pilot_pulses <= 0 && span.pilot_pulses > 0)
            pilot_pulses = span.pilot_pulses + pilot_before(source, unit * ROM_PILOT / ROM_ONE, start);
        if (pilot_pulses > 0)
            block.pilot_count = static_cast<std::uint16_t>(std::min(pilot_pulses, 65535));
        measure_rom_block_timing(source.read, source.scratch, start, span.end, block);
        add_tape_block(image.tape, std::move(block), start, span.end);
    } else {
        add_tape_block(image.tape, std::move(block), span.start, span.end);
    }
    ++image.tape.rom_blocks;
    return kept_until;
}

void add_other_block(TzxTape& tape, const TurboBlock& b, std::int64_t start, std::int64_t data_start,
                     std::int64_t end)
{
    // A leader broken by clicks: a tone for each run and the click after
    // it, then the block from its own pilot run.
    const std::int64_t origin = start - static_cast<std::int64_t>(b.start);
    for (const LoosePiece& piece : b.leader)
        add_piece_blocks(tape, piece, origin);
    if (!b.leader.empty())
        start = origin + static_cast<std::int64_t>(b.leader.back().end);
    TzxBlock data;
    data.data = b.bytes;
    data.zero = samples_to_tstates(b.zero);
    data.one = samples_to_tstates(b.one);
    data.used_bits = static_cast<std::uint8_t>(used_bits(b));
    if (b.kind == TurboKind::SYNCED) {
        data.id = TZX_TURBO;
        data.pilot_pulse = samples_to_tstates(b.pilot_pulse);
        data.pilot_count = static_cast<std::uint16_t>(std::min(b.pilot_count, 65535));
        data.sync1 = samples_to_tstates(b.lead_pulses[0]);
        data.sync2 = samples_to_tstates(b.lead_pulses[1]);
        add_tape_block(tape, std::move(data), start, end);
        return;
    }
    TzxBlock tone;
    tone.id = TZX_PURE_TONE;
    tone.pilot_pulse = samples_to_tstates(b.pilot_pulse);
    tone.pilot_count = static_cast<std::uint16_t>(std::min(b.pilot_count, 65535));
    const std::int64_t lead = data_start - static_cast<std::int64_t>(b.data_start - tone_end(b));
    add_tape_block(tape, std::move(tone), start, lead);
    if (!b.lead_pulses.empty()) {
        TzxBlock pulses;
        pulses.id = TZX_PULSES;
        for (const double width : b.lead_pulses)
            pulses.pulses.push_back(samples_to_tstates(width));
        add_tape_block(tape, std::move(pulses), lead, data_start);
    }
    data.id = TZX_PURE_DATA;
    add_tape_block(tape, std::move(data), data_start, end);
}

std::string tape_image_name(const std::string& folder)
{
    std::string name = std::filesystem::path(folder).filename().string();
    if (name.empty())
        name = "tape";
    return name + ".tzx";
}

bool write_tape_image(TapeImage& image, const std::string& folder, std::int64_t end)
{
    // A recording without a single block gives no image, as it gives no TAP file.
    if (!image.enabled || image.tape.rom_blocks + image.tape.other_blocks == 0)
        return true;
    end_tape(image.tape, end);
    return write_tzx_file(tape_image_name(folder), image.tape.blocks, image.write_error);
}
