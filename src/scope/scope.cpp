/*
 * Resets parts of the canvas together with the scope's matching position: the marker region with
 * the page origin and current column, and the speed panel with its next column.
 */
#include "scope/scope.h"

#include "scope/colours.h"
#include "scope/layout.h"

void rewind_scope(Scope& scope, Canvas& canvas, std::int32_t position)
{
    scope.scope_x = position - scope.page_origin;
    // Cleared before the column is wrapped: going back to 1500 from a page at 1600 gives column
    // -100, so the whole width is emptied, and the loop then settles on column 700 of the page at
    // 800.
    fill_box(canvas, scope.scope_x, LAYOUT.upper_bottom, canvas.canvas_width - 1, LAYOUT.upper_top,
             PAGE_YELLOW);
    while (scope.scope_x < 0) {
        scope.scope_x += canvas.canvas_width;
        scope.page_origin -= canvas.canvas_width;
    }
}

void clear_speed_panel(Scope& scope, Canvas& canvas)
{
    fill_box(canvas, 0, LAYOUT.speed_base, canvas.canvas_width - 1,
             LAYOUT.speed_base + LAYOUT.speed_height, SPEED_BLUE);
    scope.speed_plot_x = 0;
    select_pen(canvas, GUIDE_BLUE);
    const std::int32_t nominal_row = LAYOUT.speed_base + LAYOUT.speed_height / 2;
    for (std::int32_t x = 0; x < canvas.canvas_width; x += 2)
        plot_pixel(canvas, x, nominal_row);
}

void clear_upper_region(Canvas& canvas)
{
    fill_box(canvas, 0, LAYOUT.upper_bottom, canvas.canvas_width - 1, LAYOUT.upper_top, PAGE_YELLOW);
}
