#include "scope/paging.h"

#include <algorithm>
#include <cstdio>

#include "scope/canvas.h"
#include "scope/colours.h"
#include "scope/font.h"
#include "scope/layout.h"
#include "scope/scope.h"
#include "signal/sample_time.h"

namespace {


// The panel lies left of the screen-memory preview: a line holds as many
// character cells as fit there, and a longer one (a huge counter) is cut.
constexpr std::size_t PANEL_CHARS = LAYOUT.preview_left / FONT_WIDTH;

// One panel line at column 0, its cell top k rows above the canvas's bottom edge.
template <typename... Args>
void panel_line(Canvas& canvas, std::int32_t k, const char* format, Args... args)
{
    char text[64];
    const int length = std::snprintf(text, sizeof text, format, args...);
    if (length > 0)
        text_out_kept(canvas, 0, canvas.canvas_height - k,
                      std::string_view(text, std::min({static_cast<std::size_t>(length), sizeof text - 1, PANEL_CHARS})),
                      TEXT_BLACK);
}

}  // namespace

void start_next_page(Canvas& canvas, Scope& scope, const PanelValues& values, std::int32_t next_position)
{
    clear_upper_region(canvas);
    scope.scope_x = 0;
    scope.page_origin = next_position;
    scope.panel = values;
    write_panel(canvas, values, scope.page_origin);
}

void write_panel(Canvas& canvas, const PanelValues& values, std::int32_t page_origin)
{
    panel_line(canvas, 51, "Byte: %d", static_cast<int>(values.bit_count >> 3));
    panel_line(canvas, 181, "Float-Zeros: %d", static_cast<int>(values.float_zero_count));
    panel_line(canvas, 164, "Max '0' Size: %.2f", static_cast<double>(values.max_zero_size));
    panel_line(canvas, 147, "Min '1' Size: %.2f", static_cast<double>(values.min_one_size));
    panel_line(canvas, 130, "Mid '0' Ctr: %d", static_cast<int>(values.mid_zero_count));
    panel_line(canvas, 113, "Mid '1' Ctr: %d", static_cast<int>(values.mid_one_count));
    panel_line(canvas, 96, "Rest '0' Ctr: %d", static_cast<int>(values.rest_zero_count));
    panel_line(canvas, 34, "TimeStamp: %s", time_stamp(page_origin).c_str());
    panel_line(canvas, 17, "Disp: %d", static_cast<int>(page_origin));
}
