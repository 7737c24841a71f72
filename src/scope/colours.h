// Named colours of the scope display, each a 0x00BBGGRR value.
#pragma once

#include "scope/canvas.h"

constexpr Colour PAGE_YELLOW = rgb(255, 255, 228);   // canvas background and clears
constexpr Colour SPEED_BLUE = rgb(155, 230, 255);    // speed panel background
constexpr Colour GUIDE_BLUE = rgb(0, 100, 200);      // dotted nominal-speed line
constexpr Colour SPEED_GREEN = rgb(0, 150, 0);       // speed point outside the data
constexpr Colour SPEED_NAVY = rgb(0, 0, 200);        // speed point in the data
constexpr Colour AMP_PINK = rgb(255, 100, 230);      // amplitude bar of an edge
constexpr Colour EDGE_GREEN = rgb(0, 200, 100);      // short edge (zero class)
constexpr Colour EDGE_YELLOW = rgb(240, 240, 0);     // short edge on the wide side
constexpr Colour EDGE_SKY = rgb(0, 200, 250);        // long edge (one class, pilot)
constexpr Colour EDGE_ORCHID = rgb(240, 150, 240);   // long edge on the narrow side
constexpr Colour PAIR_GREEN = rgb(100, 200, 64);     // bars under a zero pair
constexpr Colour TROUGH_BLUE = rgb(0, 128, 240);     // trough bars before the data
constexpr Colour MARK_RED = rgb(255, 0, 0);          // refill, data start, zero-run reference, errors
constexpr Colour MARK_ORANGE = rgb(255, 128, 64);    // filled zeros, end of sync
constexpr Colour PILOT_ORANGE = rgb(255, 150, 70);   // pilot lock ticks, data-start line
constexpr Colour PILOT_PALE = rgb(255, 240, 240);    // pilot ticks after the lock
constexpr Colour MARK_GREEN = rgb(0, 255, 0);        // first paired zero of a run
constexpr Colour MARK_PINK = rgb(255, 128, 200);     // event closing a gap
constexpr Colour MARK_BLUE = rgb(0, 128, 255);       // last paired zero before a gap
constexpr Colour TEXT_GREEN = rgb(0, 200, 0);        // "Checksum OK!"
constexpr Colour PREVIEW_BLUE = rgb(0, 100, 255);    // a one bit in the screen preview
constexpr Colour PREVIEW_CYAN = rgb(128, 255, 255);  // a zero bit in the screen preview
