#include "app/other_track.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace {

void remove_mean(std::vector<float>& x)
{
    if (x.empty())
        return;
    double sum = 0.0;
    for (const float v : x)
        sum += v;
    const auto mean = static_cast<float>(sum / static_cast<double>(x.size()));
    for (float& v : x)
        v -= mean;
}

// Sums over the windows compared, for each shift of the other track.
struct LagSums {
    double decoded_energy = 0.0;
    double product[2 * MAX_LAG_SAMPLES + 1] = {};
    double other_energy[2 * MAX_LAG_SAMPLES + 1] = {};
};

// Adds a window of the decoded track and the other track's samples around
// it (MAX_LAG_SAMPLES more on either side) to the sums.
void add_window(std::vector<float>& decoded, std::vector<float>& other, LagSums& sums)
{
    remove_mean(decoded);
    remove_mean(other);
    for (const float v : decoded)
        sums.decoded_energy += static_cast<double>(v) * v;
    for (std::int32_t lag = -MAX_LAG_SAMPLES; lag <= MAX_LAG_SAMPLES; ++lag) {
        const std::size_t shift = static_cast<std::size_t>(lag + MAX_LAG_SAMPLES);
        double product = 0.0;
        double energy = 0.0;
        for (std::size_t t = 0; t < decoded.size() && t + shift < other.size(); ++t) {
            const double v = other[t + shift];
            product += decoded[t] * v;
            energy += v * v;
        }
        sums.product[shift] += product;
        sums.other_energy[shift] += energy;
    }
}

// The shift at which the tracks correlate best over the windows, and that
// correlation.
std::int32_t best_lag(const LagSums& sums, double& correlation)
{
    std::int32_t best = 0;
    correlation = 0.0;
    for (std::int32_t lag = -MAX_LAG_SAMPLES; lag <= MAX_LAG_SAMPLES; ++lag) {
        const std::size_t k = static_cast<std::size_t>(lag + MAX_LAG_SAMPLES);
        const double energy = sums.decoded_energy * sums.other_energy[k];
        const double c = energy > 0.0 ? sums.product[k] / std::sqrt(energy) : 0.0;
        if (c > correlation) {
            correlation = c;
            best = lag;
        }
    }
    return best;
}

}  // namespace

BlockCompletion::StretchReader aligned_track(BlockCompletion::StretchReader decoded,
                                             BlockCompletion::StretchReader other)
{
    return [decoded = std::move(decoded), other = std::move(other)](
               std::int64_t first, std::int32_t count, std::vector<float>& samples, std::string& error) {
        // Windows spread evenly over the stretch: its pauses, pilots and data.
        const std::int32_t window = std::min(count, ALIGN_WINDOW);
        LagSums sums;
        std::vector<float> a;
        std::vector<float> b;
        for (std::int32_t w = 0; w < ALIGN_WINDOWS; ++w) {
            const std::int64_t at =
                first + static_cast<std::int64_t>(count - window) * w / std::max(1, ALIGN_WINDOWS - 1);
            if (at < MAX_LAG_SAMPLES)
                continue;
            if (!decoded(at, window, a, error) || !other(at - MAX_LAG_SAMPLES, window + 2 * MAX_LAG_SAMPLES, b, error))
                return false;
            add_window(a, b, sums);
        }
        double correlation = 0.0;
        const std::int32_t lag = best_lag(sums, correlation);
        if (correlation < ALIGN_CORRELATION) {
            error = "the other track holds another signal here";
            return false;
        }
        // The other track's stretch from the sample in line with `first`.
        const std::int64_t from = first + lag;
        if (!other(std::max<std::int64_t>(0, from), count, samples, error))
            return false;
        if (from < 0)
            samples.insert(samples.begin(), static_cast<std::size_t>(-from), 0.0f);
        samples.resize(std::min(samples.size(), static_cast<std::size_t>(count)));
        return true;
    };
}
