#include "app/block_loop.h"

#include "app/morvane.h"
#include "platform/platform.h"
#include "scope/paging.h"

void connect_display(Morvane& run, Platform& platform)
{
    run.scope.page_flush = [&run, &platform] {
        platform.present(run.canvas);
        if (platform.pump_messages())
            throw QuitRequested{};
        const PanelValues values{run.decoder.float_zero_count, run.decoder.max_zero_size,
                                 run.detector.min_one_size,    run.detector.mid_zero_count,
                                 run.detector.mid_one_count,   run.decoder.rest_zero_count,
                                 run.bits.bit_count};
        start_next_page(run.canvas, run.scope, values, position_of_slot(run.store, run.store.cursor));
    };
}

void run_block_loop(Morvane& run)
{
    for (;;) {
        const std::int8_t end_reason = decode_block(run);
        complete_block(run, end_reason);
        if (end_reason == KIND_END)
            break;
    }
}
