#include "app/tape_image.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <new>
#include <string>

#include "app/morvane.h"
#include "app/rom_block_timing.h"
#include "decoder/loose_signal.h"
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
// may put well into the pilot. The pilot before that is measured on the
// recording by its length, so that a pulse noise split counts as the one it
// was, back to the silence before it: returns its pulses of `pilot` samples
// and moves `start` back to its first edge.
std::int32_t pilot_before(Morvane& run, double pilot, std::int32_t& start)
{
    TapeImage& image = run.tape_image;
    const std::int64_t count = std::min<std::int64_t>(PILOT_LOOK_BACK, start);
    if (!image.read_stretch || count <= 0 || !(pilot > 0.0))
        return 0;
    PulseScratch& scratch = image.scratch;
    scratch.samples.clear();
    std::string error;
    try {
        if (!image.read_stretch(start - count, static_cast<std::int32_t>(count + PILOT_LOOK_ON), scratch.samples,
                                error))
            return 0;
        find_pulses(scratch, false);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    const float level = run.detector.pair_level > 0.0f ? run.detector.pair_level : run.detector.last_level;
    const float faint = std::max(PILOT_FAINT * level, SILENCE_LEVEL);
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

// A broken block's pulses run on this far past the event that ended it: the
// edges of the pulses are taken a little later than the first pass takes them.
constexpr std::int64_t END_SLACK = SAMPLES_PER_SECOND / 1000;

// Whether the signal is at least `faint` on average over the `width` samples from `at`.
bool loud_after(const RescueSignal& signal, double at, double width, float faint)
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

// The pulses of a broken block among `pulses`: from the pilot's first, found
// back from `start` (where the first pass locked on) to the silence before
// it, up to `end`, without the ripples of the silence after the block. Its
// pilot pulses last about `pilot` samples; pulses quieter than `faint` are
// no part of the tape's signal. Returns the index of the first; `widths`
// is empty when there is none.
std::size_t broken_block_pulses(const PulseScratch& scratch, double start, double end, double pilot, float faint,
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
    // A drop-out in the block is silence in which the first pass saw no
    // edge: the ripples found there are one pulse, or none where the signal
    // comes back on the other side, so that the pulses after it keep their
    // polarity.
    for (std::size_t k = first; k < stop;) {
        std::size_t quiet_end = k;
        double quiet = 0.0;
        while (quiet_end < stop && pulses[quiet_end].level < faint)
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
    // The block's last pulse runs into the silence, where no crossing ends
    // it: where the signal is loud after the last pulse kept, that is the
    // other half of the last bit, as long as the first half.
    if (!widths.empty() && stop < pulses.size() && pulses[stop].start < end &&
        loud_after(scratch.signal, pulses[stop].start, widths.back(), faint))
        widths.push_back(widths.back());
    return first;
}

// A block whose checksum stays wrong goes into the image as the pulses the
// recording has from its pilot's first to the end of the block: played back,
// it gives the tape's own signal, faults and all, to be read again (a
// standard block would play the bytes as read, which were never on the
// tape). A text line before it says which block it is. Returns false when
// its stretch cannot be read.
bool keep_broken_block(Morvane& run, const std::uint8_t* bytes, std::int32_t byte_count, const RomBlockSpan& span,
                       double unit)
{
    TapeImage& image = run.tape_image;
    const std::int64_t from = std::max<std::int64_t>(image.tape.last_end, span.start - PILOT_LOOK_BACK);
    const std::int64_t to = static_cast<std::int64_t>(span.end) + END_SLACK;
    if (!image.read_stretch || !(unit > 0.0) || span.start < from || to - from > std::numeric_limits<std::int32_t>::max())
        return false;
    PulseScratch& scratch = image.scratch;
    scratch.samples.clear();
    std::string error;
    try {
        if (!image.read_stretch(from, static_cast<std::int32_t>(to - from), scratch.samples, error))
            return false;
        find_pulses(scratch, false);
    } catch (const std::bad_alloc&) {
        return false;
    }
    const float level = run.detector.pair_level > 0.0f ? run.detector.pair_level : run.detector.last_level;
    std::vector<double> widths;
    const std::size_t first =
        broken_block_pulses(scratch, static_cast<double>(span.start - from), static_cast<double>(to - from),
                            unit * ROM_PILOT / ROM_ONE, std::max(PILOT_FAINT * level, SILENCE_LEVEL), widths);
    if (widths.empty())
        return false;
    const LoosePiece piece = piece_of(widths, scratch.pulses[first].start);
    TzxBlock text;
    text.id = TZX_TEXT;
    text.text = broken_block_text(bytes, byte_count, span.start);
    const std::int64_t piece_start = from + static_cast<std::int64_t>(piece.start);
    add_tape_block(image.tape, std::move(text), piece_start, piece_start);
    add_piece_blocks(image.tape, piece, from);
    image.loose_until = std::max(image.loose_until, from + static_cast<std::int64_t>(piece.end));
    return true;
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

void keep_rom_block(Morvane& run, const std::uint8_t* bytes, std::int32_t byte_count, const RomBlockSpan& span,
                    const BlockTail& tail)
{
    TapeImage& image = run.tape_image;
    if (!image.enabled)
        return;
    TzxBlock block;
    block.id = TZX_STANDARD;
    block.data.assign(bytes, bytes + byte_count);
    const double unit = (static_cast<double>(tail.unit_min) + tail.unit_max) / 2;
    const double speed = unit > 0.0 ? run.settings.nominal_unit / unit : 1.0;
    if (tail.block_xor != 0 && keep_broken_block(run, bytes, byte_count, span, unit)) {
        // Counted with the blocks read in the ROM's timing, as its TAP file has it.
    } else if (std::fabs(speed - 1.0) > DECK_SPEED_ERROR) {
        block.id = TZX_TURBO;
        block.pilot_pulse = scaled(ROM_PILOT, speed);
        block.sync1 = scaled(ROM_SYNC1, speed);
        block.sync2 = scaled(ROM_SYNC2, speed);
        block.zero = scaled(ROM_ZERO, speed);
        block.one = scaled(ROM_ONE, speed);
        block.pilot_count = byte_count > 0 && bytes[0] < 128 ? ROM_PILOT_HEADER : ROM_PILOT_DATA;
        std::int32_t start = span.start;
        if (span.pilot_pulses > 0) {
            const std::int32_t before =
                span.pilot_from_lock ? pilot_before(run, unit * ROM_PILOT / ROM_ONE, start) : 0;
            block.pilot_count = static_cast<std::uint16_t>(std::min(span.pilot_pulses + before, 65535));
        }
        measure_rom_block_timing(run, start, span.end, block);
        add_tape_block(image.tape, std::move(block), start, span.end);
    } else {
        add_tape_block(image.tape, std::move(block), span.start, span.end);
    }
    ++image.tape.rom_blocks;
    // The level of the block's zero pairs, inside its data; the last edge's
    // may be that of a pulse fading into the silence after the block.
    const float level = run.detector.pair_level > 0.0f ? run.detector.pair_level : run.detector.last_level;
    if (level > 0.0f)
        image.signal_level = level;
    image.examined_until = std::max<std::int64_t>(image.examined_until, span.end);
}

std::string tape_image_name(const std::string& folder)
{
    std::string name = std::filesystem::path(folder).filename().string();
    if (name.empty())
        name = "tape";
    return name + ".tzx";
}

bool write_tape_image(Morvane& run, const std::string& folder, std::int64_t end)
{
    TapeImage& image = run.tape_image;
    // A recording without a single block gives no image, as it gives no TAP file.
    if (!image.enabled || image.tape.rom_blocks + image.tape.other_blocks == 0)
        return true;
    end_tape(image.tape, end);
    return write_tzx_file(tape_image_name(folder), image.tape.blocks, image.write_error);
}
