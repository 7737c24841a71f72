#include "app/block_completion.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "app/morvane.h"
#include "scope/colours.h"
#include "scope/layout.h"

namespace {

// Cuts a block that ran on past the length it should have, when the excess is
// within the tolerance. Returns the bytes cut off.
std::int32_t trim_block(Morvane& run, std::int32_t& byte_count)
{
    const double tolerance = run.settings.overlength_tolerance;
    const std::int32_t expected = expected_length(
        run.bits.bit_buf.data(), run.completion.prev_was_header ? run.completion.last_header.data() : nullptr);
    if (expected < 0 || byte_count <= expected || byte_count > expected + tolerance)
        return 0;
    const std::int32_t overlength = byte_count - expected;
    byte_count = expected;
    return overlength;
}

// The latest block line and its checksum verdict at the foot of the canvas.
void show_status(Morvane& run)
{
    Canvas& canvas = run.canvas;
    fill_box(canvas, 0, 0, LAYOUT.preview_left - 1, 218, PAGE_YELLOW);
    fill_box(canvas, 0, 200, canvas.canvas_width - 1, 218, PAGE_YELLOW);
    if (run.completion.block_xor)
        text_out(canvas, 0, canvas.canvas_height - 201, "Checksum ERROR!", MARK_RED);
    else
        text_out(canvas, 0, canvas.canvas_height - 201, "Checksum OK!", TEXT_GREEN);
    text_out(canvas, 0, canvas.canvas_height - 219, run.log.log_line, TEXT_BLACK);
}

void apply_naming_rule(Morvane& run, bool header)
{
    const std::int8_t mode = run.settings.naming_mode;
    const std::uint8_t* bytes = run.bits.bit_buf.data();
    if (header) {
        if (mode >= 2 || (mode == 1 && bytes[1] == 0))
            set_tap_name(run.tap, bytes + 2, 10);
    } else if (mode == 3) {
        set_noname(run.tap);
    }
}

}  // namespace

void complete_block(Morvane& run, EdgeKind end_reason)
{
    BlockCompletion& c = run.completion;
    BlockDecoder& d = run.decoder;

    // A last byte of 1 to 7 bits shares its byte with older bits: dropped.
    std::int32_t byte_count = run.bits.bit_count / 8;
    if (byte_count == 0)
        d.decoder_phase = PHASE_SEARCH;

    const std::int64_t gap = static_cast<std::int64_t>(d.block_start) - c.prev_block_end;
    if (gap > run.settings.pause_min_samples && (end_reason == KIND_END || d.decoder_phase == PHASE_DATA))
        write_pause_line(run.log, c.prev_block_end, d.block_start);

    const std::int32_t block_end = current_event(run.detector).position;
    c.prev_block_end = block_end;
    if (d.decoder_phase != PHASE_DATA)
        return;

    const std::int32_t overlength = trim_block(run, byte_count);
    const std::uint8_t* bytes = run.bits.bit_buf.data();
    c.block_xor = xor_of(bytes, byte_count);

    begin_block_line(run.log, d.block_start, block_end);
    const bool header = is_header(bytes, byte_count);
    apply_naming_rule(run, header);
    if (header) {
        add_header_fields(run.log, bytes);
        std::copy(bytes, bytes + HEADER_LENGTH, c.last_header.begin());
        c.prev_was_header = true;
    } else {
        add_data_fields(run.log, byte_count);
        c.prev_was_header = false;
    }
    add_tail_fields(run.log, BlockTail{d.speed.unit_max, d.speed.unit_min, run.settings.nominal_unit,
                                       c.block_xor, overlength, d.rest_zero_count, d.float_zero_count,
                                       run.detector.mid_zero_count, run.detector.mid_one_count});

    std::string error;
    if (opens_file(run.tap))
        add_filename_line(run.log, tap_file_name(run.tap));
    const bool stored = write_tap_block(run.tap, bytes, byte_count, error);
    if (!stored) {
        ++c.unsaved_blocks;
        std::fprintf(stderr, "morvane: block at %s not stored: %s\n", time_stamp(d.block_start).c_str(),
                     error.c_str());
    }
    if (run.events == &run.scope_display)
        show_status(run);
    end_block_line(run.log);
    // The block line stays as it is; the loss is told on a line of its own.
    if (!stored)
        write_log_note(run.log, "The block above was not stored: " + error);
    ++c.blocks_completed;
    if (c.block_xor == 0)
        ++c.blocks_checksum_ok;
}
