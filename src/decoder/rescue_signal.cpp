/*
 * Prefix sums do the averaging here: a window's mean comes from the difference of two running
 * totals, so a wide window costs no more per sample than a narrow one. prepare_signal takes the
 * drift out and sums what remains; resmooth_signal derives the smoothed copy and then the envelope
 * from that sum, and integrate reads it too. Both therefore need prepare_signal to have run first.
 */
#include "decoder/rescue_signal.h"

#include <algorithm>
#include <cmath>

namespace {

// Centred moving average of `in` over `width` samples (odd), the window cut
// short at both ends of the stretch.
void moving_average(const std::vector<double>& running, std::int32_t width, std::vector<float>& out)
{
    const auto n = static_cast<std::int32_t>(running.size()) - 1;
    out.resize(static_cast<std::size_t>(n));
    const std::int32_t half = width / 2;
    for (std::int32_t i = 0; i < n; ++i) {
        // With a width of 7, sample 0 averages [0, 4) and divides by 4, so the ends are not pulled
        // towards zero.
        const std::int32_t lo = std::max(0, i - half);
        const std::int32_t hi = std::min(n, i + half + 1);
        out[static_cast<std::size_t>(i)] = static_cast<float>((running[hi] - running[lo]) / (hi - lo));
    }
}

void running_sum(const std::vector<float>& in, std::vector<double>& running)
{
    running.resize(in.size() + 1);
    running[0] = 0.0;
    for (std::size_t i = 0; i < in.size(); ++i)
        running[i + 1] = running[i] + in[i];
}

}  // namespace

void prepare_signal(const std::vector<float>& samples, std::int32_t smooth_width, RescueSignal& signal)
{
    std::vector<double> raw;
    running_sum(samples, raw);
    std::vector<float> drift;
    moving_average(raw, DRIFT_WINDOW, drift);
    signal.level.resize(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i)
        signal.level[i] = samples[i] - drift[i];
    running_sum(signal.level, signal.running);
    resmooth_signal(signal, smooth_width);
}

void resmooth_signal(RescueSignal& signal, std::int32_t smooth_width)
{
    // An even width goes up to the next odd one, 6 to 7, so the window has a middle sample.
    signal.smooth_width = smooth_width | 1;
    moving_average(signal.running, signal.smooth_width, signal.smooth);
    std::vector<float> magnitude(signal.smooth.size());
    for (std::size_t i = 0; i < magnitude.size(); ++i)
        magnitude[i] = std::fabs(signal.smooth[i]);
    std::vector<double> running;
    running_sum(magnitude, running);
    moving_average(running, ENVELOPE_WINDOW, signal.envelope);
}

double integrate(const RescueSignal& signal, double from, double to)
{
    const auto n = static_cast<double>(signal.level.size());
    // The running sum at a fractional position: whole samples, then the
    // covered part of the sample the position falls in.
    const auto at = [&](double x) {
        if (x <= 0.0)
            return 0.0;
        // This also keeps the index below inside `level`.
        if (x >= n)
            return signal.running.back();
        const auto i = static_cast<std::size_t>(x);
        // At 2.25 this gives samples 0 and 1 whole plus a quarter of sample 2.
        return signal.running[i] + (x - static_cast<double>(i)) * signal.level[i];
    };
    return at(to) - at(from);
}
