// The end of a display page: the finished page has been shown, the marker
// region is emptied for the next one, and the statistics panel is written.
#pragma once

#include <cstdint>

#include "scope/scope.h"

// Empties the upper region, moves the page to start at `next_position` (the
// next sample to be analysed) and writes the panel with the page's time;
// the scope keeps the values written.
void start_next_page(Canvas& canvas, Scope& scope, const PanelValues& values, std::int32_t next_position);

// Writes the panel: the counters and the time of the page at `page_origin`.
void write_panel(Canvas& canvas, const PanelValues& values, std::int32_t page_origin);
