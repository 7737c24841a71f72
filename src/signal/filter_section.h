// One second-order section of a filter (transposed direct form II, states in
// double), with the coefficients of the audio cookbook's high-pass and
// low-pass at a cut-off frequency and quality factor.
#pragma once

#include <cmath>
#include <numbers>

#include "signal/sample_time.h"

struct FilterSection {
    double b0, b1, b2, a1, a2;  // a0 divided out
    double z1 = 0.0, z2 = 0.0;

    double step(double in)
    {
        const double out = b0 * in + z1;
        z1 = b1 * in - a1 * out + z2;
        z2 = b2 * in - a2 * out;
        return out;
    }
    // The state of a filter that has had `level` for ever.
    void settle(double level)
    {
        z2 = (b2 - a2) * level;
        z1 = (b1 - a1) * level + z2;
    }
};

inline FilterSection high_pass_section(double cutoff_hz, double q)
{
    const double w0 = 2.0 * std::numbers::pi * cutoff_hz / SAMPLES_PER_SECOND;
    const double alpha = std::sin(w0) / (2.0 * q);
    const double a0 = 1.0 + alpha;
    const double b0 = (1.0 + std::cos(w0)) / 2.0 / a0;
    return {b0, -(1.0 + std::cos(w0)) / a0, b0, -2.0 * std::cos(w0) / a0, (1.0 - alpha) / a0};
}

inline FilterSection low_pass_section(double cutoff_hz, double q)
{
    const double w0 = 2.0 * std::numbers::pi * cutoff_hz / SAMPLES_PER_SECOND;
    const double alpha = std::sin(w0) / (2.0 * q);
    const double a0 = 1.0 + alpha;
    const double b0 = (1.0 - std::cos(w0)) / 2.0 / a0;
    return {b0, (1.0 - std::cos(w0)) / a0, b0, -2.0 * std::cos(w0) / a0, (1.0 - alpha) / a0};
}
