// Marker shapes the detector and the decoder leave on the current page.
#pragma once

#include <cstdint>

#include "scope/canvas.h"
#include "signal/signal_events.h"

struct Scope;

// Five rows pointing up in the current pen: row apex - k covers columns
// x - k .. x + k, for k = 0 .. 4 (1, 3, 5, 7 and 9 pixels).
void arrowhead(Canvas& canvas, std::int32_t x, std::int32_t apex);

// An arrowhead in the colour at the column of an absolute sample position,
// just below the trace band.
void mark_arrow(Canvas& canvas, const Scope& scope, std::int32_t position, Colour colour);

// A full edge marker at the edge's column: a line up through the trace band,
// an arrowhead below the amplitude bar, the bar itself and, when the edge
// sampled the speed, a point of the speed chart (the nominal unit on its
// dotted line).
void mark_edge(Canvas& canvas, Scope& scope, const EdgeMarker& marker, float nominal_unit);
