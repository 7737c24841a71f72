// The edges of a stretch of the recording: the zero crossings of its smoothed
// signal, taken with hysteresis. The signal must go beyond a third of the
// local envelope on the other side before the next crossing counts, so that
// noise riding on a pulse does not split it. Every decoder that reads a
// stretch again (the rescue, the decoder of other timings, the checks of a
// block's start) finds its pulses between these edges.
#pragma once

#include <cstdint>
#include <vector>

struct StretchSignal;

struct SignalEdge {
    double position;  // where the smoothed signal crosses zero, in samples
    bool rising;
    // Not a zero crossing but where a pulse steps out of silence (see
    // decoder/loaders/pulse_measurer.cpp).
    bool step = false;
};

// The hysteresis edges of `signal.smooth` from `from` to `to` (sample indices).
void find_edges(const StretchSignal& signal, std::int32_t from, std::int32_t to, std::vector<SignalEdge>& edges);
