#include "scope/markers.h"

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
