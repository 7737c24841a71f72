// Marker shapes the detector and the decoder leave on the current page.
#pragma once

#include <cstdint>

#include "scope/canvas.h"

struct Scope;

// Five rows pointing up in the current pen: row apex - k covers columns
// x - k .. x + k, for k = 0 .. 4 (1, 3, 5, 7 and 9 pixels).
void arrowhead(Canvas& canvas, std::int32_t x, std::int32_t apex);

// An arrowhead in the colour at the column of an absolute sample position,
// just below the trace band.
void mark_arrow(Canvas& canvas, const Scope& scope, std::int32_t position, Colour colour);

// The smallest and largest data unit sampled for the speed chart during one
// block: the block's speed range.
struct SpeedRange {
    float unit_min = 100.0f;
    float unit_max = 0.0f;
};

// What an edge marker shows: the column, the colour, the run's level for the
// amplitude bar, and what the speed chart samples.
struct EdgeMark {
    std::int32_t x;
    Colour colour;
    float marker_level;
    std::uint8_t ring_pos;
    std::uint8_t decoder_phase;
    float pulse_estimate;
    float nominal_unit;
};

// A full edge marker: a line up through the trace band, an arrowhead below
// the amplitude bar, the bar itself and, at every 32nd ring position outside
// the search, a point of the speed chart.
void mark_edge(Canvas& canvas, Scope& scope, SpeedRange& speed, const EdgeMark& mark);
