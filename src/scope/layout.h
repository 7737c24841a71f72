// Where everything lies on the 800 x 550 canvas. Rows are counted from the
// bottom; text rows are device rows counted from the top.
#pragma once

#include <cstdint>

struct ScopeLayout {
    std::int32_t upper_bottom;    // lowest row of the upper (marker) region
    std::int32_t upper_top;       // top row named by the page clears; above the canvas on purpose
    std::int32_t trace_height;    // marker lines end at trace_base + trace_height (cut by the canvas)
    std::int32_t trace_base;      // arrows hang just below it, gap labels start 20 rows lower
    std::int32_t analyser_base;   // lower end of every marker line, base of the trough bars
    std::int32_t amp_bar_height;  // full height of an edge's amplitude bar
    std::int32_t amp_bar_base;    // lowest row of the amplitude bar
    std::int32_t speed_height;    // height of the speed panel
    std::int32_t speed_base;      // lowest row of the speed panel
    std::int32_t preview_left;    // leftmost column of the screen-memory preview
    std::int32_t preview_top;     // top row of the screen-memory preview
};

inline constexpr ScopeLayout LAYOUT = {
    .upper_bottom = 305,
    .upper_top = 680,
    .trace_height = 162,
    .trace_base = 515,
    .analyser_base = 400,
    .amp_bar_height = 50,
    .amp_bar_base = 320,
    .speed_height = 80,
    .speed_base = 220,
    .preview_left = 130,
    .preview_top = 192,
};
