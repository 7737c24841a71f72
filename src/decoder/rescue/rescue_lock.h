// The rescue decoder's pilot and sync: the block's own timing, polarity and
// amplitude, measured on its pilot tone, and where its first bit begins.
//
// The edges are the zero crossings of the smoothed signal, taken with
// hysteresis (see signal/zero_crossings.h). A pilot is a long run of pulses of one width (2168
// T-states at nominal speed); the sync is the pair of short pulses (667 and
// 735 T-states) that ends it. Every data bit then begins with a pulse of the
// same sign as the first sync pulse.
#pragma once

#include <cstdint>
#include <vector>

#include "signal/sample_time.h"
#include "signal/zero_crossings.h"

struct StretchSignal;

struct RescueLock {
    double pilot_start = 0.0;  // the first edge of the pilot run that ended in the sync
    double data_start = 0.0;   // the edge that ends the second sync pulse
    double unit = 0.0;         // one data unit (1710 T-states) in samples, from the pilot
    int polarity = 1;          // +1 when the bits begin with a positive pulse
    double amplitude = 0.0;    // mean level of the pilot's pulses
    // Where the bits begin, and their sign, had the sync been read another
    // way: a muffled head may round the short sync pulses away (see
    // rescue_lock.cpp), so that the edges alone cannot tell.
    double other_start = 0.0;
    int other_polarity = 1;
};

// Nominal pulse of the pilot tone and the data unit at 48 kHz, in samples.
constexpr double PILOT_PULSE_SAMPLES = 2168.0 * SAMPLES_PER_SECOND / 3500000.0;
constexpr double UNIT_PER_PILOT = 1710.0 / 2168.0;

// Finds the first pilot of at least PILOT_MIN_PULSES pulses closed by a sync
// among the edges from position `from` on. False when there is none.
bool lock_pilot(const StretchSignal& signal, const std::vector<SignalEdge>& edges, double from, RescueLock& lock);

constexpr std::int32_t PILOT_MIN_PULSES = 100;
