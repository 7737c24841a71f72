// Edge events: the falling transitions of the signal that the edge detector
// finds, kept in a ring of 256 entries that the block decoder reads.
#pragma once

#include <array>
#include <cstdint>

// What an entry of the ring holds. The kinds below zero are no events but
// the end of what the detector could find: `kind < 0` tests for them.
enum EdgeKind : std::int8_t {
    KIND_ZERO = 0,   // a narrow run: half of a zero-bit cycle's worth
    KIND_ONE = 1,    // a wide run: a one bit, or a pilot cycle
    KIND_END = -1,   // the recording ended before another event
    KIND_GAP = -2,   // no event within the search span
};

struct EdgeEvent {
    EdgeKind kind = KIND_ZERO;
    float pulse_ref = 0.0f;      // pulse_estimate when the event was accepted
    std::int32_t position = 0;   // absolute sample of the event
    std::int32_t width = 0;      // run length in samples
    float avg_level = 0.0f;      // mean level over the run
    bool paired = false;         // one of the two events of a zero pair
    float trough = 0.0f;         // lowest shape after the run, never above 0
};

// Indexed by 8-bit positions that wrap, so look-backs are taken modulo 256.
using EdgeRing = std::array<EdgeEvent, 256>;
