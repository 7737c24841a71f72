#include "decoder/rescue/other_track.h"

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

void add_sums(const LagSums& one, LagSums& all)
{
    all.decoded_energy += one.decoded_energy;
    for (std::size_t k = 0; k < std::size(all.product); ++k) {
        all.product[k] += one.product[k];
        all.other_energy[k] += one.other_energy[k];
    }
}

double correlation_at(const LagSums& sums, std::int32_t lag)
{
    const std::size_t k = static_cast<std::size_t>(lag + MAX_LAG_SAMPLES);
    const double energy = sums.decoded_energy * sums.other_energy[k];
    return energy > 0.0 ? sums.product[k] / std::sqrt(energy) : 0.0;
}

// The shift at which the tracks correlate best over the windows, and that
// correlation.
std::int32_t best_lag(const LagSums& sums, double& correlation)
{
    std::int32_t best = 0;
    correlation = 0.0;
    for (std::int32_t lag = -MAX_LAG_SAMPLES; lag <= MAX_LAG_SAMPLES; ++lag) {
        const double c = correlation_at(sums, lag);
        if (c > correlation) {
            correlation = c;
            best = lag;
        }
    }
    return best;
}

// The shift of the best whole lag refined to a fraction of a sample: the
// vertex of the parabola through the correlations at it and either side.
double fine_lag(const LagSums& sums, std::int32_t lag)
{
    if (lag <= -MAX_LAG_SAMPLES || lag >= MAX_LAG_SAMPLES)
        return lag;
    const double before = correlation_at(sums, lag - 1);
    const double at = correlation_at(sums, lag);
    const double after = correlation_at(sums, lag + 1);
    const double bend = before - 2.0 * at + after;
    if (!(bend < 0.0))
        return lag;
    return lag + std::clamp(0.5 * (before - after) / bend, -0.5, 0.5);
}

// Where the other track is in line with the decoded one, measured in one
// window: its centre and the shift there.
struct LagAt {
    double centre;
    double lag;
};

// The shift at `position`, followed from window to window in a straight
// line (a head whose azimuth shifts moves the delay slowly), and held
// before the first window and after the last.
double lag_at(const std::vector<LagAt>& lags, double position)
{
    if (position <= lags.front().centre)
        return lags.front().lag;
    for (std::size_t k = 1; k < lags.size(); ++k)
        if (position <= lags[k].centre) {
            const LagAt& a = lags[k - 1];
            const LagAt& b = lags[k];
            return a.lag + (b.lag - a.lag) * (position - a.centre) / (b.centre - a.centre);
        }
    return lags.back().lag;
}

// Whether the windows' shifts follow one straight line, within
// LAG_SCATTER samples: a delay that drifts along the stretch, where no one
// shift fits it all. Another signal on the other track matches the decoded
// one in a window now and then (two pilot tones), at shifts that keep to
// no line.
bool on_one_line(const std::vector<LagAt>& lags)
{
    constexpr std::size_t LEAST_WINDOWS = 3;
    constexpr double LAG_SCATTER = 1.5;
    if (lags.size() < LEAST_WINDOWS)
        return false;
    double sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0;
    for (const LagAt& l : lags) {
        sx += l.centre;
        sy += l.lag;
        sxx += l.centre * l.centre;
        sxy += l.centre * l.lag;
    }
    const auto n = static_cast<double>(lags.size());
    const double spread = n * sxx - sx * sx;
    const double slope = spread > 0.0 ? (n * sxy - sx * sy) / spread : 0.0;
    const double offset = (sy - slope * sx) / n;
    return std::all_of(lags.begin(), lags.end(), [&](const LagAt& l) {
        return std::fabs(offset + slope * l.centre - l.lag) <= LAG_SCATTER;
    });
}

}  // namespace

StretchReader aligned_track(StretchReader decoded,
                                             StretchReader other)
{
    return [decoded = std::move(decoded), other = std::move(other)](
               std::int64_t first, std::int32_t count, std::vector<float>& samples, std::string& error) {
        // Windows spread evenly over the stretch: its pauses, pilots and
        // data. Each gives the shift where it lies, where it holds the same
        // signal on both tracks; all of them together say whether the
        // tracks are one signal here at all.
        const std::int32_t window = std::min(count, ALIGN_WINDOW);
        LagSums all;
        std::vector<LagAt> lags;
        std::vector<float> a;
        std::vector<float> b;
        for (std::int32_t w = 0; w < ALIGN_WINDOWS; ++w) {
            const std::int64_t at =
                first + static_cast<std::int64_t>(count - window) * w / std::max(1, ALIGN_WINDOWS - 1);
            if (at < MAX_LAG_SAMPLES)
                continue;
            if (!decoded(at, window, a, error) || !other(at - MAX_LAG_SAMPLES, window + 2 * MAX_LAG_SAMPLES, b, error))
                return false;
            LagSums one;
            add_window(a, b, one);
            add_sums(one, all);
            double correlation = 0.0;
            const std::int32_t lag = best_lag(one, correlation);
            if (correlation >= ALIGN_CORRELATION)
                lags.push_back({static_cast<double>(at - first) + 0.5 * window, fine_lag(one, lag)});
        }
        double correlation = 0.0;
        best_lag(all, correlation);
        if (lags.empty() || (correlation < ALIGN_CORRELATION && !on_one_line(lags))) {
            error = "the other track holds another signal here";
            return false;
        }
        // The other track's stretch, from the sample in line with `first`
        // on, each sample read where the shift there puts it.
        double least = lags.front().lag;
        double most = least;
        for (const LagAt& l : lags) {
            least = std::min(least, l.lag);
            most = std::max(most, l.lag);
        }
        const std::int64_t from = first + static_cast<std::int64_t>(std::floor(least));
        const auto span = static_cast<std::int32_t>(count + std::ceil(most) - std::floor(least) + 2);
        std::vector<float> track;
        if (!other(std::max<std::int64_t>(0, from), span, track, error))
            return false;
        if (from < 0)
            track.insert(track.begin(), static_cast<std::size_t>(-from), 0.0f);
        samples.assign(static_cast<std::size_t>(count), 0.0f);
        for (std::int32_t i = 0; i < count; ++i) {
            const double at = static_cast<double>(first - from + i) + lag_at(lags, i);
            const auto k = static_cast<std::size_t>(std::floor(at));
            const double fraction = at - std::floor(at);
            if (k + 1 < track.size())
                samples[static_cast<std::size_t>(i)] =
                    static_cast<float>((1.0 - fraction) * track[k] + fraction * track[k + 1]);
        }
        return true;
    };
}
