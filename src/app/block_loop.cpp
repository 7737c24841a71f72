/*
 * Drives one recording from its first block to its last: each turn decodes one block, completes it
 * and reports progress, until the decoder gives KIND_END as the reason a block ended. The hooks
 * set by connect_display work from inside the display, at the end of every page, and share the
 * same run with the loop. They must therefore be connected before the loop starts, and a quit
 * request leaves them as an exception.
 */
#include "app/block_loop.h"

#include "app/morvane.h"
#include "app/other_blocks.h"
#include "platform/platform.h"
#include "scope/paging.h"

namespace {

void report(Morvane& run, Platform& platform, long long total_samples, bool finished)
{
    const long long position = position_of_slot(run.store, run.store.cursor);
    platform.report_progress(Progress{finished ? total_samples : position, total_samples,
                                      run.completion.blocks_completed,
                                      run.completion.block_xor == 0 && !run.completion.block_suspect, finished,
                                      run.completion.rescued_blocks});
}

}  // namespace

void connect_display(Morvane& run, Platform& platform, long long total_samples)
{
    // Every page, drawn or not: the progress, and one message taken.
    const auto page_end = [&run, &platform, total_samples] {
        // Reported before the messages are taken, so the progress is up to date even when the next
        // line ends the run.
        report(run, platform, total_samples, false);
        if (platform.pump_messages())
            throw QuitRequested{};
    };
    // The hooks keep references to the run and the platform, so both must outlive any decoding
    // that uses them; the sample total is copied.
    run.quiet_display.page_end = page_end;
    run.scope.page_flush = [&run, &platform, page_end] {
        platform.present(run.canvas, Platform::Pace::SCREEN);
        page_end();
        const PanelValues values{run.decoder.float_zero_count, run.decoder.max_zero_size,
                                 run.detector.min_one_size,    run.detector.mid_zero_count,
                                 run.detector.mid_one_count,   run.decoder.rest_zero_count,
                                 run.bits.bit_count};
        // The page ends with its last column: the next one begins at the
        // sample after it (the analysis may have gone on since).
        start_next_page(run.canvas, run.scope, values, run.scope.page_origin + run.canvas.canvas_width);
    };
}

void run_block_loop(Morvane& run, Platform& platform, long long total_samples)
{
    for (;;) {
        const EdgeKind end_reason = decode_block(decoder_pass(run));
        // Set before complete_block, which is handed the whole run and so finds the flag already
        // true for the last block.
        run.other_timings.first_pass_done = end_reason == KIND_END;
        complete_block(run, end_reason);
        // The last block is completed above like any other before the rest is examined; the report
        // after the loop then gives the full length in place of the cursor's position.
        if (end_reason == KIND_END) {
            examine_rest(run);
            break;
        }
        report(run, platform, total_samples, false);
    }
    report(run, platform, total_samples, true);
}
