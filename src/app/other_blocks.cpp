#include "app/other_blocks.h"

#include <algorithm>
#include <vector>

#include "app/morvane.h"
#include "decoder/loaders/other_block_end.h"
#include "decoder/tape_block.h"
#include "output/timing_line.h"
#include "scope/other_block_display.h"
#include "scope/status_line.h"

namespace {

// The timing a block line gives a block in other timings, in T-states.
BlockTiming timing_of(const TurboBlock& b, std::uint8_t block_xor)
{
    BlockTiming timing;
    timing.synced = b.kind == TurboKind::SYNCED;
    timing.pilot_pulse = samples_to_tstates(b.pilot_pulse);
    timing.pilot_count = b.pilot_count;
    if (timing.synced) {
        timing.sync1 = samples_to_tstates(b.lead_pulses[0]);
        timing.sync2 = samples_to_tstates(b.lead_pulses[1]);
    }
    timing.lead_pulses = static_cast<std::int32_t>(b.lead_pulses.size());
    timing.zero = samples_to_tstates(b.zero);
    timing.one = samples_to_tstates(b.one);
    timing.used_bits = used_bits(b);
    timing.block_xor = block_xor;
    timing.loader = b.loader;
    return timing;
}

// Writes a block found in the stretch from `origin` (decoded from `pulses`):
// its line, its place in the TZX image, the status at the foot of the canvas.
void write_other_block(Morvane& run, const TurboBlock& b, const std::vector<TapePulse>& pulses, std::int64_t origin)
{
    BlockCompletion& c = run.completion;
    const auto start = static_cast<std::int32_t>(origin + static_cast<std::int64_t>(b.start));
    const auto end = static_cast<std::int32_t>(origin + static_cast<std::int64_t>(b.end));
    const auto data_start = static_cast<std::int64_t>(origin + static_cast<std::int64_t>(b.data_start));
    const std::uint8_t block_xor = xor_of(b.bytes.data(), static_cast<std::int32_t>(b.bytes.size()));

    if (static_cast<std::int64_t>(start) - c.prev_block_end > run.settings.pause_min_samples)
        write_pause_line(run.log, c.prev_block_end, start);
    begin_block_line(run.log, start, end);
    const auto count = static_cast<std::int32_t>(b.bytes.size());
    if (is_header(b.bytes.data(), count))
        add_header_fields(run.log, b.bytes.data());
    else
        add_data_fields(run.log, count);
    BlockTiming timing = timing_of(b, block_xor);
    // A block that ends where its data go on was ended early; with the
    // rescue on, its right checksum is not taken for a whole block.
    timing.suspect = block_xor == 0 && c.read_stretch && data_go_on_after(b, pulses);
    add_timing_fields(run.log, timing);
    if (run.events == &run.scope_display) {
        show_other_block(run.canvas, run.scope, *run.events, run.settings.nominal_unit, b, pulses, origin);
        show_other_status(run.canvas, run.scope, run.log.log_line, block_xor, run.other_timings.first_pass_done);
    }
    end_block_line(run.log);
    if (timing.suspect)
        write_log_note(run.log, "The block above passes its checksum but cannot be whole: it ends where its data go "
                                "on without a pause; it is stored as decoded, and is probably damaged");

    add_other_block(run.tape_image.tape, b, start, data_start, end);
    ++run.tape_image.tape.other_blocks;
    c.prev_block_end = std::max(c.prev_block_end, end);
}

}  // namespace

OtherFindings other_findings(Morvane& run)
{
    OtherFindings findings;
    findings.block = [&run](const TurboBlock& b, const std::vector<TapePulse>& pulses, std::int64_t origin) {
        write_other_block(run, b, pulses, origin);
    };
    findings.piece = [&run](const LoosePiece& piece, std::int64_t origin) {
        add_piece_blocks(run.tape_image.tape, piece, origin);
        ++run.tape_image.tape.loose_pieces;
    };
    findings.tape_begun = [&run] { return !run.tape_image.tape.blocks.empty(); };
    return findings;
}

void examine_gap(Morvane& run, std::int64_t to)
{
    examine_gap(run.other_timings, run.store, to, other_findings(run));
}

void examine_rest(Morvane& run)
{
    examine_rest(run.other_timings, run.store, other_findings(run));
}
