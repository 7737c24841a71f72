#include "app/block_completion.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "app/morvane.h"
#include "app/other_blocks.h"
#include "decoder/rescue/block_rescue.h"
#include "decoder/rom/block_checks.h"
#include "decoder/rescue/gap_search.h"
#include "decoder/rescue/signal_after_block.h"
#include "decoder/rescue/signal_before_block.h"
#include "scope/status_line.h"

namespace {

// A failed piece of the first pass that runs on this far past a rescued
// block is searched for more blocks: a second of pilot and sync at least.
constexpr std::int32_t RUN_ON_SAMPLES = 48000;

// Puts a block read in the ROM's encoding into the TZX image, and tells the
// decoders of other timings that the tape up to its end is taken.
void keep_in_image(Morvane& run, const std::uint8_t* bytes, std::int32_t byte_count, const RomBlockSpan& span,
                   const BlockTail& tail)
{
    if (!run.tape_image.enabled)
        return;
    OtherTimings& other = run.other_timings;
    // The level of the block's zero pairs, inside its data; the last edge's
    // may be that of a pulse fading into the silence after the block.
    const float level = run.detector.pair_level > 0.0f ? run.detector.pair_level : run.detector.last_level;
    const RomBlockSource source{other.read_stretch, other.scratch, level, run.settings.nominal_unit,
                                run.decoder.counted_stretches};
    const std::int64_t kept_until = keep_rom_block(run.tape_image, source, bytes, byte_count, span, tail);
    if (kept_until >= 0)
        other.loose_until = std::max(other.loose_until, kept_until);
    if (level > 0.0f)
        other.signal_level = level;
    other.examined_until = std::max<std::int64_t>(other.examined_until, span.end);
}

void apply_naming_rule(Morvane& run, const std::uint8_t* bytes, bool header)
{
    const std::int8_t mode = run.settings.naming_mode;
    if (header) {
        if (mode >= 2 || (mode == 1 && bytes[1] == 0))
            set_tap_name(run.tap, bytes + 2, 10);
    } else if (mode == 3) {
        set_noname(run.tap);
    }
}

// What goes into a block line besides the bytes.
struct LineFields {
    std::int32_t start;
    std::int32_t end;
    BlockTail tail;  // its nominal unit is filled in when written
    std::int32_t pilot_pulses = 0;  // as measured, 0 when not known
};

// Writes the block: its line in the log, the bytes into the TAP file, the
// status at the foot of the canvas.
void write_block(Morvane& run, const std::uint8_t* bytes, std::int32_t byte_count, LineFields fields)
{
    BlockCompletion& c = run.completion;
    begin_block_line(run.log, fields.start, fields.end);
    const bool header = is_header(bytes, byte_count);
    apply_naming_rule(run, bytes, header);
    if (header) {
        add_header_fields(run.log, bytes);
        std::copy(bytes, bytes + HEADER_LENGTH, c.last_header.begin());
        c.prev_was_header = true;
        c.last_header_sound = fields.tail.block_xor == 0;
    } else {
        add_data_fields(run.log, byte_count);
        c.prev_was_header = false;
    }
    fields.tail.nominal_unit = run.settings.nominal_unit;
    add_tail_fields(run.log, fields.tail);
    c.block_xor = fields.tail.block_xor;
    c.block_suspect = fields.tail.suspect;

    std::string error;
    if (opens_file(run.tap))
        add_filename_line(run.log, tap_file_name(run.tap));
    const bool stored = write_tap_block(run.tap, bytes, byte_count, error);
    if (!stored) {
        ++c.unsaved_blocks;
        std::fprintf(stderr, "morvane: block at %s not stored: %s\n", time_stamp(fields.start).c_str(),
                     error.c_str());
    }
    // A block longer than its header says is cut to that length for its
    // TAP file and its line, as the ROM loads it; the image keeps it whole,
    // as the tape has it.
    const std::int32_t whole = fields.tail.block_xor == 0 ? byte_count + fields.tail.overlength : byte_count;
    keep_in_image(run, bytes, whole, RomBlockSpan{fields.start, fields.end, fields.pilot_pulses}, fields.tail);
    if (run.events == &run.scope_display)
        show_block_status(run.canvas, run.log.log_line, c.block_xor, c.block_suspect, fields.tail.rescued);
    end_block_line(run.log);
    // The block line stays as it is; the loss is told on a line of its own.
    if (!stored)
        write_log_note(run.log, "The block above was not stored: " + error);
    c.searched_until = std::max(c.searched_until, fields.end);
    if (run.detector.last_level > 0.0f)
        c.block_level = run.detector.last_level;
    ++c.blocks_completed;
    if (c.block_suspect)
        ++c.suspect_blocks;
    else if (c.block_xor == 0)
        ++c.blocks_checksum_ok;
}

void write_pause_before(Morvane& run, std::int32_t block_start, bool search_gap_first = true);

// Writes a block that the rescue pass found (positions counted from the
// recording's first sample) after the blocks before it.
void write_rescued_block(Morvane& run, const RescueResult& r, std::int64_t origin = 0)
{
    BlockCompletion& c = run.completion;
    const auto start = static_cast<std::int32_t>(origin + static_cast<std::int64_t>(r.pilot_start));
    const auto end = static_cast<std::int32_t>(origin + static_cast<std::int64_t>(r.end));
    // The first pass's repair counters tell nothing of these bytes.
    const BlockTail tail{static_cast<float>(r.unit_max), static_cast<float>(r.unit_min), 0.0f, 0, 0, 0, 0, 0, 0, true};
    write_block(run, r.bytes.data(), static_cast<std::int32_t>(r.bytes.size()),
                LineFields{start, end, tail, rescued_pilot_pulses(r)});
    c.prev_block_end = end;
    c.rescued_until = end;
    ++c.rescued_blocks;
}

// Writes the blocks the rescue pass found in a long stretch where the first
// pass found none, up to `block_start` (see decoder/rescue/gap_search.h).
void write_blocks_in_gap(Morvane& run, std::int32_t block_start)
{
    BlockCompletion& c = run.completion;
    const std::int32_t from = std::max(c.searched_until, c.rescued_until);
    if (!c.read_stretch || block_start - from < GAP_SEARCH_MIN)
        return;
    c.searched_until = block_start;
    std::vector<RescueResult> found;
    search_gap(c.read_stretch, c.block_level, from, block_start, announced_length(c), found);
    for (const RescueResult& r : found) {
        write_pause_before(run, static_cast<std::int32_t>(r.pilot_start), false);
        write_rescued_block(run, r);
    }
}

void write_pause_before(Morvane& run, std::int32_t block_start, bool search_gap_first)
{
    if (search_gap_first)
        write_blocks_in_gap(run, block_start);
    // Blocks in other timings in the silence before come first.
    examine_gap(run, block_start);
    BlockCompletion& c = run.completion;
    const std::int64_t gap = static_cast<std::int64_t>(block_start) - c.prev_block_end;
    if (gap > run.settings.pause_min_samples)
        write_pause_line(run.log, c.prev_block_end, block_start);
}

// What the rescue pass made of a failed block's stretch.
enum class RescueOutcome {
    NOTHING,    // no sound block stands in for the failed one
    REPLACED,   // rescued blocks stand in for it
    CONFIRMED,  // the first pass's doubtful bytes were read again as they are
};

// Writes the blocks the rescue pass found around the failed block that ends
// at `block_end`, each after its pause, up to one that confirms the first
// pass's `doubtful` bytes (empty unless the block passed its checksum).
RescueOutcome write_rescued(Morvane& run, std::int32_t block_end, const std::vector<std::uint8_t>& doubtful = {})
{
    BlockCompletion& c = run.completion;
    const std::int32_t block_start = run.decoder.block_start;
    std::int64_t origin = 0;
    std::vector<RescueResult> found;
    // The channel decoded first, then the others, until one gives a block
    // that stands in for the failed one or confirms it.
    const auto helps = [&] {
        return std::any_of(found.begin(), found.end(), [&](const RescueResult& r) {
            const std::int64_t start = origin + static_cast<std::int64_t>(r.pilot_start);
            return start < block_end && (r.confirms || origin + static_cast<std::int64_t>(r.end) > block_start);
        });
    };
    const FailedBlock failed{block_start, block_end, run.bits.bit_count / 8, announced_length(c), c.prev_block_end,
                             c.rescued_until};
    rescue_failed_block(failed, run.settings.nominal_unit, doubtful, c.read_stretch, origin, found);
    for (std::size_t k = 0; k < c.other_channels.size() && !helps(); ++k)
        rescue_failed_block(failed, run.settings.nominal_unit, doubtful, c.other_channels[k], origin, found);
    bool replaced = false;
    for (const RescueResult& r : found) {
        const auto start = static_cast<std::int32_t>(origin + static_cast<std::int64_t>(r.pilot_start));
        const auto end = static_cast<std::int32_t>(origin + static_cast<std::int64_t>(r.end));
        // What lies after the failed block is the first pass's to find.
        if (start >= block_end)
            break;
        // The first pass's block is written as it stands, after the blocks
        // before it, where the rescue read the same bytes.
        if (r.confirms || (!doubtful.empty() && r.bytes == doubtful))
            return RescueOutcome::CONFIRMED;
        write_pause_before(run, start);
        write_rescued_block(run, r, origin);
        replaced = replaced || end > block_start;
    }
    return replaced ? RescueOutcome::REPLACED : RescueOutcome::NOTHING;
}

}  // namespace

std::int32_t announced_length(const BlockCompletion& completion)
{
    if (!completion.prev_was_header || !completion.last_header_sound)
        return -1;
    return announced_block_length(completion.last_header.data());
}

void complete_block(Morvane& run, EdgeKind end_reason)
{
    BlockCompletion& c = run.completion;
    BlockDecoder& d = run.decoder;

    // A last byte of 1 to 7 bits shares its byte with older bits: dropped.
    std::int32_t byte_count = run.bits.bit_count / 8;
    if (byte_count == 0)
        d.decoder_phase = PHASE_SEARCH;

    const std::int32_t block_end = current_event(run.detector).position;
    if (d.decoder_phase != PHASE_DATA) {
        if (end_reason == KIND_END) {
            write_blocks_in_gap(run, block_end);
            examine_rest(run);
            write_pause_before(run, d.block_start, false);
        }
        c.prev_block_end = std::max(block_end, c.rescued_until);
        return;
    }

    const std::int32_t overlength =
        trim_overlength(run.bits.bit_buf.data(), byte_count, c.prev_was_header ? c.last_header.data() : nullptr,
                        run.settings.overlength_tolerance);
    const std::uint8_t* bytes = run.bits.bit_buf.data();
    const std::uint8_t block_xor = xor_of(bytes, byte_count);

    // What the first pass made of a rescued block's stretch after its start
    // is that block again, or pieces of it: it is left out. A piece that runs
    // on well past the rescued block may hold the next blocks: if it passed
    // its checksum it is one, and is kept; if it failed, its stretch after the
    // rescued block is decoded again.
    if (d.block_start < c.rescued_until) {
        const bool runs_on = block_end > c.rescued_until + RUN_ON_SAMPLES;
        if (!(runs_on && block_xor == 0)) {
            if (runs_on && c.read_stretch)
                write_rescued(run, block_end);
            ++c.dropped_blocks;
            c.prev_block_end = std::max(block_end, c.rescued_until);
            return;
        }
    }

    // What the first pass made of a block in other timings is left out.
    if (inside_other_block(run.other_timings, d.block_start)) {
        c.searched_until = std::max(c.searched_until, block_end);
        ++run.other_timings.dropped_pieces;
        c.prev_block_end = std::max(block_end, c.prev_block_end);
        return;
    }

    // Blocks that the first pass missed in a long stretch before this one
    // come first: a header found there tells this block's length.
    write_blocks_in_gap(run, d.block_start);

    // A block can pass its checksum and still be wrong: bits lost at its
    // start or end can leave bytes whose XOR is 0 by chance. What it claims
    // to be tells: a block of flag 0 is a 19-byte header, a data block behind
    // a sound header has the length the header announced.
    std::string doubt = block_xor == 0 ? doubt_of(bytes, byte_count, announced_length(c)) : std::string{};
    // A block begins with its pilot and sync: one whose bits begin anywhere
    // else began late. A block ends in a pause or in the next block's pilot:
    // one that ends where the signal goes on was cut short.
    // A block that began late cannot be confirmed by a decode that gives
    // the same bytes: the rescue would begin it at the same place.
    const double unit = (static_cast<double>(d.speed.unit_min) + d.speed.unit_max) / 2;
    bool confirmable = true;
    if (block_xor == 0 && doubt.empty()) {
        doubt = doubt_of_start(c.read_stretch, d.data_start, unit);
        confirmable = doubt.empty();
    }
    if (block_xor == 0 && doubt.empty() && ends_inside_signal(c.read_stretch, run.detector.last_level, block_end, unit))
        doubt = "it ends where the signal goes on without a pause";
    // A block that was read on past the length it must have and cut to it
    // passed its checksum over bytes whose end the decoder did not see: in
    // noise, bits gained and lost on the way can leave an XOR of 0 by chance.
    // The rescue reads it again; a sound block that differs takes its place,
    // the same bytes or nothing found leave it as it was.
    const bool second_look = block_xor == 0 && doubt.empty() && overlength > 0;
    bool suspect = false;
    bool confirmed = false;
    if ((block_xor != 0 || !doubt.empty() || second_look) && c.read_stretch) {
        // The bytes whose decode confirms the block: as read, before any
        // were cut off, since the rescue reads the whole block again; as cut
        // for a second look.
        const std::int32_t read_count = run.bits.bit_count / 8;
        std::vector<std::uint8_t> same;
        if (second_look)
            same.assign(bytes, bytes + byte_count);
        else if (!doubt.empty() && confirmable)
            same.assign(bytes, bytes + read_count);
        const RescueOutcome outcome = write_rescued(run, block_end, same);
        if (outcome == RescueOutcome::REPLACED) {
            c.prev_block_end = std::max(block_end, c.rescued_until);
            return;
        }
        // Only a run with the rescue can tell a doubtful block from an odd
        // one that is read the same way twice.
        suspect = !doubt.empty() && outcome == RescueOutcome::NOTHING;
        confirmed = outcome == RescueOutcome::CONFIRMED;
    }
    // A doubtful block read the same way again is what the tape holds.
    if ((block_xor != 0 || (!doubt.empty() && !confirmed)) && take_failed_piece(run.other_timings, run.store, d.block_start, block_end, bytes, byte_count, other_findings(run))) {
        c.searched_until = std::max(c.searched_until, block_end);
        c.prev_block_end = std::max(block_end, c.prev_block_end);
        return;
    }

    write_pause_before(run, d.block_start);
    c.prev_block_end = std::max(block_end, c.rescued_until);
    write_block(run, bytes, byte_count,
                LineFields{d.block_start, block_end,
                           BlockTail{d.speed.unit_max, d.speed.unit_min, 0.0f, block_xor, overlength, d.rest_zero_count,
                                     d.float_zero_count, run.detector.mid_zero_count, run.detector.mid_one_count,
                                     false, suspect},
                           first_pass_pilot_pulses(d)});
    if (suspect)
        write_log_note(run.log, "The block above passes its checksum but cannot be right: " + doubt +
                                    "; it is stored as decoded, and is probably damaged");
}
