#include "scope/other_block_display.h"

#include <algorithm>
#include <utility>

#include "decoder/tape_block.h"
#include "decoder/rom/decoder_events.h"
#include "scope/canvas.h"
#include "scope/scope.h"
#include "scope/layout.h"

namespace {

// The block's first page starts this many samples before its pilot.
constexpr std::int32_t LEAD = 40;
// Pilot cycles marked as searched before the pilot counts as locked, as the
// first pass marks them.
constexpr std::int32_t SEARCH_CYCLES = 10;
// Every so many bits samples the speed chart.
constexpr std::size_t SPEED_SPACING = 16;

// Moves the scope on to `position`, ending the pages it passes.
struct Walk {
    DecoderEvents& events;
    std::int32_t now;
    void to(std::int32_t position)
    {
        if (position > now) {
            events.samples_analysed(position - now);
            now = position;
        }
    }
};

// Copies rows `bottom`..`top` of columns `left`..`right` from one canvas to another.
void copy_box(const Canvas& from, Canvas& to, std::int32_t left, std::int32_t right, std::int32_t bottom,
              std::int32_t top)
{
    for (std::int32_t x = std::max(left, 0); x <= std::min(right, to.canvas_width - 1); ++x) {
        const std::size_t first = pixel_index(to, x, std::max(bottom, 0));
        const std::size_t last = pixel_index(to, x, std::min(top, to.canvas_height - 1));
        std::copy(from.pixels.begin() + static_cast<std::ptrdiff_t>(first),
                  from.pixels.begin() + static_cast<std::ptrdiff_t>(last) + 1,
                  to.pixels.begin() + static_cast<std::ptrdiff_t>(first));
    }
}

// Puts the first pass's page back when the block has been shown (or the run
// ends while it is shown), keeping what the block drew into the preview and
// the speed chart.
struct PageKeeper {
    Canvas& canvas;
    Scope& scope;
    Canvas saved;
    std::int32_t page_origin;
    std::int32_t scope_x;
    PanelValues panel;
    PageKeeper(Canvas& c, Scope& s)
        : canvas(c), scope(s), saved(c), page_origin(s.page_origin), scope_x(s.scope_x), panel(s.panel)
    {
    }
    PageKeeper(const PageKeeper&) = delete;
    PageKeeper& operator=(const PageKeeper&) = delete;
    ~PageKeeper()
    {
        Canvas shown = std::move(canvas);
        canvas = std::move(saved);
        copy_box(shown, canvas, 0, shown.canvas_width - 1, LAYOUT.speed_base,
                 LAYOUT.speed_base + LAYOUT.speed_height);
        copy_box(shown, canvas, LAYOUT.preview_left, shown.canvas_width - 1, 0, LAYOUT.preview_top);
        scope.page_origin = page_origin;
        scope.scope_x = scope_x;
        scope.panel = panel;
    }
};

}  // namespace

void show_other_block(Canvas& canvas, Scope& scope, DecoderEvents& events, double nominal_unit,
                      const TurboBlock& block, const std::vector<TapePulse>& pulses, std::int64_t origin)
{
    if (block.data_pulse_index >= pulses.size())
        return;
    const auto at = [origin](double position) {
        return static_cast<std::int32_t>(origin + static_cast<std::int64_t>(position));
    };
    const PageKeeper keeper(canvas, scope);
    clear_upper_region(canvas);
    scope.page_origin = at(block.start) - LEAD;
    scope.scope_x = 0;
    Walk walk{events, scope.page_origin};

    // A pilot cycle is two pulses.
    std::int32_t cycle = 0;
    for (std::size_t k = block.pilot_pulse_index + 1; k < block.data_pulse_index; k += 2, ++cycle) {
        const std::int32_t end = at(pulses[k].start + pulses[k].width);
        walk.to(end);
        events.pilot_cycle(end, cycle < SEARCH_CYCLES ? PilotTick::SEARCH : PilotTick::LOCKED);
    }
    const std::int32_t data = at(block.data_start);
    walk.to(data);
    events.data_started(data, data, data);

    // A flagged block that passes its checksum is drawn as the ROM's data
    // blocks are, its flag byte left out.
    const bool flagged = block.bytes.size() > 1 && block.bit_count % 8 == 0 &&
                         xor_of(block.bytes.data(), static_cast<std::int32_t>(block.bytes.size())) == 0;
    for (std::int64_t i = 0; i < block.bit_count; ++i) {
        const std::size_t k = block.data_pulse_index + 2 * static_cast<std::size_t>(i);
        if (k >= pulses.size())
            break;
        const int bit = (block.bytes[static_cast<std::size_t>(i / 8)] >> (7 - i % 8)) & 1;
        const TapePulse& a = pulses[k];
        const std::int32_t first_end = at(a.start + a.width);
        double width = a.width;
        std::int32_t end = first_end;
        if (k + 1 < pulses.size() && pulses[k + 1].start + pulses[k + 1].width <= block.end + 0.5) {
            width += pulses[k + 1].width;
            end = at(pulses[k + 1].start + pulses[k + 1].width);
        } else {
            width *= 2;
        }
        walk.to(end);
        if (bit == 0)
            events.zero_pair(first_end, end);
        // The unit the chart shows: the ROM's, as far off as this bit is from the block's own width.
        const double wanted = bit ? 2 * block.one : 2 * block.zero;
        const auto unit = static_cast<float>(nominal_unit * width / wanted);
        const bool sampled = static_cast<std::size_t>(i) % SPEED_SPACING == 0;
        events.edge_marked(EdgeMarker{end, bit ? EdgeMarkKind::ONE : EdgeMarkKind::ZERO, a.level,
                                      sampled, sampled ? unit : 0.0f, true});
        events.bit_stored(static_cast<std::int32_t>(i), bit, flagged);
    }
    // The last page is shown to its end.
    walk.to(scope.page_origin + canvas.canvas_width);
}
