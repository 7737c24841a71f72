#include "scope/scope_display.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "decoder/rom/numeric.h"
#include "decoder/rom/settings.h"
#include "scope/canvas.h"
#include "scope/colours.h"
#include "scope/layout.h"
#include "scope/markers.h"
#include "scope/preview.h"
#include "scope/scope.h"

namespace {

// A line through the trace band, from the analyser's base to the top.
void trace_line(Canvas& canvas, std::int32_t x, Colour colour)
{
    select_pen(canvas, colour);
    vertical_line(canvas, x, LAYOUT.analyser_base, LAYOUT.trace_base + LAYOUT.trace_height);
}

}  // namespace

// Column by column, as plot_column moves, but a page at a time: the
// columns before a page's last one only move the current column.
void ScopeDisplay::samples_analysed(std::int32_t count)
{
    while (count > 0) {
        const std::int32_t room = std::max(canvas.canvas_width - scope.scope_x, 1);
        if (count < room) {
            scope.scope_x += count;
            return;
        }
        count -= room;
        scope.scope_x = canvas.canvas_width - 1;
        plot_column(scope, canvas);  // the page's last column ends it
    }
}

void ScopeDisplay::edge_marked(const EdgeMarker& marker)
{
    mark_edge(canvas, scope, marker, settings.nominal_unit);
}

// Two short bars under the amplitude bars of the paired edges.
void ScopeDisplay::zero_pair(std::int32_t earlier, std::int32_t later)
{
    select_pen(canvas, PAIR_GREEN);
    for (const std::int32_t position : {later, earlier}) {
        const std::int32_t x = column_of(scope, position);
        const std::int32_t y = LAYOUT.amp_bar_base;
        draw_segment(canvas, x - 4, y - 8, x + 4, y - 8);
        draw_segment(canvas, x - 4, y - 9, x + 4, y - 9);
    }
}

// A bar half-way between the two edges, as deep as the signal swung.
void ScopeDisplay::swing(std::int32_t later, std::int32_t distance, float trough)
{
    const std::int32_t x = column_of(scope, later) - distance / 2;
    const auto top = static_cast<std::int32_t>(LAYOUT.analyser_base - static_cast<double>(trough));
    select_pen(canvas, TROUGH_BLUE);
    draw_segment(canvas, x, LAYOUT.analyser_base, x, top);
    draw_segment(canvas, x + 1, LAYOUT.analyser_base, x + 1, top);
}

// A red arrowhead at the column being analysed when the buffer moved on.
void ScopeDisplay::buffer_refilled()
{
    select_pen(canvas, MARK_RED);
    arrowhead(canvas, scope.scope_x, LAYOUT.trace_base - 2);
}

void ScopeDisplay::pilot_cycle(std::int32_t position, PilotTick tick)
{
    trace_line(canvas, column_of(scope, position), tick == PilotTick::SEARCH ? PILOT_ORANGE : PILOT_PALE);
}

void ScopeDisplay::rewound(std::int32_t position)
{
    rewind_scope(scope, canvas, position);
}

void ScopeDisplay::data_started(std::int32_t reference, double restart_line, std::int32_t restart)
{
    trace_line(canvas, trunc_to_i32(restart_line - scope.page_origin), PILOT_ORANGE);
    mark_arrow(canvas, scope, reference, MARK_RED);
    mark_arrow(canvas, scope, restart, MARK_ORANGE);
}

void ScopeDisplay::zero_run_started(std::int32_t reference, std::int32_t first)
{
    mark_arrow(canvas, scope, reference, MARK_RED);
    mark_arrow(canvas, scope, first, MARK_GREEN);
}

void ScopeDisplay::zero_boundary(double boundary)
{
    trace_line(canvas, trunc_to_i32(boundary - scope.page_origin), MARK_ORANGE);
}

// Arrows at the one bit and at the run's last zero, and the count of zeros
// the stretch holds, red when it was ambiguous.
void ScopeDisplay::gap_measured(std::int32_t end, std::int32_t run_last, double zero_count, bool ambiguous)
{
    mark_arrow(canvas, scope, end, MARK_PINK);
    mark_arrow(canvas, scope, run_last, MARK_BLUE);
    char text[64];
    const int length = std::snprintf(text, sizeof text, "%.2f", zero_count);
    const std::int32_t x = end - scope.page_origin - 50;
    text_out(canvas, x, flip_y(canvas, LAYOUT.trace_base - 20),
             std::string_view(text, static_cast<std::size_t>(std::max(length, 0))), ambiguous ? MARK_RED : TEXT_BLACK);
}

void ScopeDisplay::bit_stored(std::int32_t bit_index, int bit, bool after_header)
{
    preview_bit(canvas, bit_index, bit, after_header);
}
