#include "decoder/loaders/stretch_bit_widths.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

#include "signal/sample_time.h"

namespace {

constexpr double SAMPLES_PER_TSTATE = SAMPLES_PER_SECOND / 3500000.0;
// Widths looked at: from the fastest loader's pulse to the longest pulse of any.
constexpr double SHORTEST = 150 * SAMPLES_PER_TSTATE;
constexpr double LONGEST = 4000 * SAMPLES_PER_TSTATE;
// Bins of the histogram: this many to a doubling of the width (about 2 %).
constexpr int BINS_PER_OCTAVE = 32;
// The 1 peak lies this many bins above the 0 peak: 1.75 to 2.3 times its width.
constexpr int PAIR_LOW = 26;
constexpr int PAIR_HIGH = 38;
// Between the two peaks of a pair, the histogram falls to this share of the
// smaller one at least: the widths of bits are two clusters, not a spread of
// noise.
constexpr double VALLEY_SHARE = 0.25;
// The peaks of two pairs lie this far apart at least (a share of the width).
constexpr double APART = 0.1;
// A peak's mean is taken over the pulses this near its middle.
constexpr double PEAK_REACH = 0.15;

int bin_count()
{
    return static_cast<int>(std::ceil(std::log2(LONGEST / SHORTEST) * BINS_PER_OCTAVE));
}

int bin_of(double width)
{
    return static_cast<int>(std::floor(std::log2(width / SHORTEST) * BINS_PER_OCTAVE));
}

double middle_of(int bin)
{
    return SHORTEST * std::exp2((bin + 0.5) / BINS_PER_OCTAVE);
}

struct Pair {
    int zero;
    int one;
    double score;  // the pulses of the smaller peak: a pair of bit widths has both
};

// The mean of the loud pulses within PEAK_REACH of `middle`.
double peak_mean(const std::vector<TapePulse>& pulses, float faintest, double middle)
{
    double sum = 0.0;
    double count = 0.0;
    for (const TapePulse& p : pulses)
        if (p.level >= faintest && std::fabs(p.width - middle) <= PEAK_REACH * middle) {
            sum += p.width;
            count += 1.0;
        }
    return count > 0.0 ? sum / count : middle;
}

}  // namespace

void stretch_bit_widths(const std::vector<TapePulse>& pulses, float faintest, std::size_t most, double least,
                        std::vector<BitWidths>& found)
{
    found.clear();
    const int bins = bin_count();
    std::vector<double> count(static_cast<std::size_t>(bins), 0.0);
    for (const TapePulse& p : pulses)
        if (p.level >= faintest && p.width >= SHORTEST && p.width < LONGEST)
            count[static_cast<std::size_t>(std::clamp(bin_of(p.width), 0, bins - 1))] += 1.0;
    // Each bin with its two neighbours: a peak that falls on a bin's edge
    // counts whole.
    std::vector<double> smooth(count.size(), 0.0);
    for (int b = 0; b < bins; ++b)
        for (int n = std::max(0, b - 1); n <= std::min(bins - 1, b + 1); ++n)
            smooth[static_cast<std::size_t>(b)] += count[static_cast<std::size_t>(n)];
    const auto at = [&smooth, bins](int b) { return b < 0 || b >= bins ? 0.0 : smooth[static_cast<std::size_t>(b)]; };
    const auto is_peak = [&](int b) { return at(b) >= least && at(b) >= at(b - 1) && at(b) > at(b + 1); };

    std::vector<Pair> pairs;
    for (int zero = 0; zero < bins; ++zero) {
        if (!is_peak(zero))
            continue;
        int best = -1;
        for (int one = zero + PAIR_LOW; one <= zero + PAIR_HIGH && one < bins; ++one)
            if (is_peak(one) && (best < 0 || at(one) > at(best)))
                best = one;
        if (best < 0)
            continue;
        double valley = at(zero);
        for (int b = zero + 1; b < best; ++b)
            valley = std::min(valley, at(b));
        if (valley > VALLEY_SHARE * std::min(at(zero), at(best)))
            best = -1;
        if (best >= 0)
            pairs.push_back({zero, best, std::min(at(zero), at(best))});
    }
    std::stable_sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) { return a.score > b.score; });
    // A peak's mean, near enough from the bins' middles to tell two pairs apart.
    const auto bin_mean = [&count, bins](int peak) {
        double sum = 0.0;
        double n = 0.0;
        for (int b = 0; b < bins; ++b)
            if (std::fabs(middle_of(b) - middle_of(peak)) <= PEAK_REACH * middle_of(peak)) {
                sum += count[static_cast<std::size_t>(b)] * middle_of(b);
                n += count[static_cast<std::size_t>(b)];
            }
        return n > 0.0 ? sum / n : middle_of(peak);
    };
    std::vector<std::pair<double, double>> means;
    for (const Pair& pair : pairs) {
        if (found.size() >= most)
            break;
        const double zero = bin_mean(pair.zero);
        const double one = bin_mean(pair.one);
        const auto apart = [zero, one](const std::pair<double, double>& other) {
            for (const double a : {zero, one})
                for (const double b : {other.first, other.second})
                    if (std::fabs(a - b) < APART * b)
                        return false;
            return true;
        };
        if (!std::all_of(means.begin(), means.end(), apart))
            continue;
        means.emplace_back(zero, one);
        found.push_back({peak_mean(pulses, faintest, middle_of(pair.zero)),
                         peak_mean(pulses, faintest, middle_of(pair.one)), pair.score});
    }
}
