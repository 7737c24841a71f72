// The end of a display page: the finished page has been shown, the marker
// region is emptied for the next one, and the statistics panel is written.
#pragma once

#include <cstdint>

struct Canvas;
struct Scope;

// The per-block counters the statistics panel shows.
struct PanelValues {
    std::int32_t float_zero_count;
    float max_zero_size;
    float min_one_size;
    std::int32_t mid_zero_count;
    std::int32_t mid_one_count;
    std::int32_t rest_zero_count;
    std::int32_t bit_count;
};

// Empties the upper region, moves the page to start at `next_position` (the
// next sample to be analysed) and writes the panel with the page's time.
void start_next_page(Canvas& canvas, Scope& scope, const PanelValues& values, std::int32_t next_position);
