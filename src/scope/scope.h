// The scope shows the recording one page at a time: a page is 800 consecutive
// analysed samples, one canvas column each, and column 0 shows the sample at
// `page_origin`.
#pragma once

#include <cstdint>
#include <functional>

#include "scope/canvas.h"

// The per-block counters the statistics panel shows.
struct PanelValues {
    std::int32_t float_zero_count = 0;
    float max_zero_size = 0.0f;
    float min_one_size = 0.0f;
    std::int32_t mid_zero_count = 0;
    std::int32_t mid_one_count = 0;
    std::int32_t rest_zero_count = 0;
    std::int32_t bit_count = 0;
};

struct Scope {
    std::int32_t page_origin = 0;   // absolute sample shown at column 0
    std::int32_t scope_x = 0;       // column of the sample being analysed now
    std::int32_t speed_plot_x = 0;  // column of the next speed chart point
    // Ends a page once its last column has been drawn: shows the page, lets the
    // platform take one message, clears the marker region and moves the page on
    // (setting `scope_x` to 0 and `page_origin` to the next sample's position).
    std::function<void()> page_flush;
    PanelValues panel;  // as the latest page's panel shows them
};

// The canvas column of an absolute sample position; may lie off the canvas,
// where the drawing primitives clip.
inline std::int32_t column_of(const Scope& scope, std::int32_t position)
{
    return position - scope.page_origin;
}

// Called once for every analysed sample; ends the page after its last column.
inline void plot_column(Scope& scope, const Canvas& canvas)
{
    if (++scope.scope_x >= canvas.canvas_width) {
        if (scope.page_flush) {
            scope.page_flush();
        } else {
            scope.scope_x = 0;
            scope.page_origin += canvas.canvas_width;
        }
    }
}

// Moves the display back to an earlier sample where decoding resumes: empties
// the marker region from its column to the right edge and steps the page back
// by whole widths until the column lies on it.
void rewind_scope(Scope& scope, Canvas& canvas, std::int32_t position);

// Empties the speed panel and draws its dotted nominal-speed line.
void clear_speed_panel(Scope& scope, Canvas& canvas);

// The marker region is emptied for the next page; the speed panel, the
// preview and the text block keep their contents.
void clear_upper_region(Canvas& canvas);
