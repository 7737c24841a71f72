/*
 * Draws the edge markers and arrowheads of the current page. Absolute sample positions become
 * canvas columns through column_of, and the shapes use whichever pen was selected last, so each
 * colour is picked just before its shape. An edge that sampled the speed also adds a point to the
 * chart, whose next column is kept in the scope between calls.
 */
#include "scope/markers.h"

#include "scope/colours.h"
#include "scope/layout.h"
#include "scope/scope.h"

void arrowhead(Canvas& canvas, std::int32_t x, std::int32_t apex)
{
    plot_pixel(canvas, x, apex);
    for (std::int32_t k = 1; k <= 4; ++k)
        draw_segment(canvas, x - k, apex - k, x + k, apex - k);
}

void mark_arrow(Canvas& canvas, const Scope& scope, std::int32_t position, Colour colour)
{
    select_pen(canvas, colour);
    arrowhead(canvas, column_of(scope, position), LAYOUT.trace_base - 2);
}

namespace {

// One point of the speed chart: eight rows per sample of deviation from the
// nominal unit, slower tapes (longer units) below the dotted line.
void plot_speed(Canvas& canvas, Scope& scope, const EdgeMarker& marker, float nominal_unit)
{
    const double centre = LAYOUT.speed_base + LAYOUT.speed_height / 2;
    // The panel spans rows 220 to 300, so its centre is row 260: a unit 2 samples above nominal
    // lands on row 244, and deviations beyond 5 samples are held at the panel's edge.
    const double row = centre - (static_cast<double>(marker.unit) - nominal_unit) * 8.0;
    std::int32_t y;
    if (row < LAYOUT.speed_base)
        y = LAYOUT.speed_base;
    else if (row > LAYOUT.speed_base + LAYOUT.speed_height)
        y = LAYOUT.speed_base + LAYOUT.speed_height;
    else
        y = static_cast<std::int32_t>(row);
    select_pen(canvas, marker.in_data ? SPEED_NAVY : SPEED_GREEN);
    plot_pixel(canvas, scope.speed_plot_x, y);
    // Filling the last column empties the whole panel and restarts at column 0, which also leaves
    // the guide colour as the current pen.
    if (++scope.speed_plot_x >= canvas.canvas_width)
        clear_speed_panel(scope, canvas);
}

Colour edge_colour(EdgeMarkKind kind)
{
    switch (kind) {
    case EdgeMarkKind::ZERO:
        return EDGE_GREEN;
    case EdgeMarkKind::MID_ZERO:
        return EDGE_YELLOW;
    case EdgeMarkKind::ONE:
        return EDGE_SKY;
    case EdgeMarkKind::MID_ONE:
        return EDGE_ORCHID;
    }
    return EDGE_GREEN;
}

}  // namespace

void mark_edge(Canvas& canvas, Scope& scope, const EdgeMarker& marker, float nominal_unit)
{
    const std::int32_t x = column_of(scope, marker.position);
    select_pen(canvas, edge_colour(marker.kind));
    vertical_line(canvas, x, LAYOUT.analyser_base, LAYOUT.trace_base + LAYOUT.trace_height);
    arrowhead(canvas, x, LAYOUT.amp_bar_base - 2);

    // About one row per 60 sample units of level; 1/3000 is held as a float.
    const float scale = 0.000333333f;
    const double bar = LAYOUT.amp_bar_height * static_cast<double>(marker.marker_level) * scale;
    // A level of 1230 gives about 20.5, cut to 20 rows; from about 3000 upwards the height stays
    // at 49.
    const std::int32_t height = bar >= LAYOUT.amp_bar_height ? LAYOUT.amp_bar_height - 1
                                                             : static_cast<std::int32_t>(bar);
    select_pen(canvas, AMP_PINK);
    for (std::int32_t column : {x, x - 1, x + 1})
        vertical_line(canvas, column, LAYOUT.amp_bar_base, LAYOUT.amp_bar_base + height);

    if (marker.speed_sampled)
        plot_speed(canvas, scope, marker, nominal_unit);
}
