// The rescue decoder's view of one stretch of a recording: the samples with
// their slow drift (DC offset, tape hum) taken out, a lightly smoothed copy
// for finding the zero crossings, a running sum for integrating the signal
// between any two (fractional) positions, and the local amplitude envelope.
//
// The rescue decoder reads a block again after the first pass failed on it,
// so it works on its own copy of the samples and knows nothing of the sample
// store; positions here are indices into the stretch.
#pragma once

#include <cstdint>
#include <vector>

struct RescueSignal {
    std::vector<float> level;     // the samples less their mean over DRIFT_WINDOW
    std::vector<float> smooth;    // `level` averaged over `smooth_width` samples
    std::vector<double> running;  // running[i]: sum of level[0..i)
    std::vector<float> envelope;  // mean |smooth| over ENVELOPE_WINDOW samples
    std::int32_t smooth_width = 0;
};

// Samples over which the drift is measured: several pilot cycles, and long
// against any bit, so that a stretch of ones or zeros does not move the zero line.
constexpr std::int32_t DRIFT_WINDOW = 401;
// Samples over which the envelope is taken: about four pilot cycles.
constexpr std::int32_t ENVELOPE_WINDOW = 241;

// Builds `level`, `running` and `envelope` from the samples, and `smooth`
// with the given (odd) width.
void prepare_signal(const std::vector<float>& samples, std::int32_t smooth_width, RescueSignal& signal);

// Smooths `level` again with another width, leaving the rest as it is.
void resmooth_signal(RescueSignal& signal, std::int32_t smooth_width);

// The integral of `level` from position `from` to `to` (from <= to), the
// signal taken as constant over each sample's interval [i, i + 1). Positions
// outside the stretch count as silence.
double integrate(const RescueSignal& signal, double from, double to);
