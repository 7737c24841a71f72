// The pulses of a stretch of the recording: a pulse lasts from one edge of
// the signal (see zero_crossings.h) to the next, with its mean level.
#pragma once

#include <vector>

#include "signal/zero_crossings.h"

// A pulse no louder than this (a mean absolute level, in 16-bit units, about
// 50 dB below full scale) is silence on any tape: the ripple that taking the
// drift out leaves on digital silence, or the faintest hiss.
constexpr float SILENCE_LEVEL = 100.0f;

struct TapePulse {
    double start;  // the zero crossing that begins it, in samples into the stretch
    double width;  // in samples
    float level;   // its mean absolute level
    bool high;     // above the zero line
    bool quiet = false;  // the silence before a pulse that steps out of it
    // A silence that holds the level of the last edge before it: that edge
    // ends the tape's last pulse (see decoder/loaders/pulses_between_silences.h).
    bool held = false;
};

// The pulses between `edges`, measured on `signal`.
void measure_pulses(const StretchSignal& signal, const std::vector<SignalEdge>& edges, std::vector<TapePulse>& pulses);
