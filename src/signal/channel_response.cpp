#include "signal/channel_response.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "signal/filter_section.h"
#include "signal/stretch_signal.h"
#include "signal/tape_pulse.h"
#include "signal/sample_time.h"

namespace {

// The pulses of a run have widths within this share of the one before.
constexpr double RUN_TOLERANCE = 0.1;
// A run is fitted when it has this many pulses; the first and last
// RUN_SKIP of them are left out (the pilot's start may still be rising,
// its end has the sync in it), and at most FIT_PULSES are used.
constexpr std::size_t FIT_MIN_PULSES = 48;
constexpr std::size_t RUN_SKIP = 8;
constexpr std::size_t FIT_PULSES = 96;
// Pulses drawn before those fitted, for the filter's past.
constexpr std::size_t FIT_HISTORY = 4;
// The low-passes tried: a coarse grid of cut-off frequencies and qualities,
// then a finer one around the best. Above FIT_HIGHEST_HZ a 48 kHz
// recording's edges are as good as sharp. A quality well below 0.5 puts the
// two poles far apart, which is how a first-order roll-off fits.
constexpr double FIT_LOWEST_HZ = 1500.0;
constexpr double FIT_HIGHEST_HZ = 12000.0;
constexpr double COARSE_STEP = 1.12;
constexpr double COARSE_Q[] = {0.35, 0.55, 0.707, 0.9, 1.15};
constexpr double FINE_STEPS[] = {0.94, 0.97, 1.0, 1.03, 1.06};
constexpr double FINE_Q[] = {0.9, 0.95, 1.0, 1.05, 1.1};
// A low-pass is taken when it leaves no more than this share of what sharp
// edges leave unexplained: hiss alone lets a gentle one fit a little better.
constexpr double FIT_GAIN = 0.8;

// Puts a step of `height` at `position` (samples into `out`) among the
// changes from one sample to the next that `out` holds (see add_up): sample
// i takes the share of [i, i + 1) that lies after it.
template <typename Samples>
void put_step(Samples& out, double position, double height)
{
    const auto n = static_cast<std::int64_t>(out.size());
    const auto i = static_cast<std::int64_t>(std::floor(position));
    if (i < 0) {
        out[0] += height;
        return;
    }
    const double after = position - static_cast<double>(i);
    if (i < n)
        out[static_cast<std::size_t>(i)] += height * (1.0 - after);
    if (i + 1 < n)
        out[static_cast<std::size_t>(i) + 1] += height * after;
}

// The signal from the changes put in it.
template <typename Samples>
void add_up(Samples& out)
{
    for (std::size_t i = 1; i < out.size(); ++i)
        out[i] += out[i - 1];
}

// The run of pulses of one width, [first, end) in `pulses`, longest in the stretch.
std::pair<std::size_t, std::size_t> longest_run(const std::vector<TapePulse>& pulses)
{
    std::pair<std::size_t, std::size_t> best{0, 0};
    std::size_t start = 0;
    for (std::size_t k = 0; k <= pulses.size(); ++k) {
        const bool goes_on = k < pulses.size() && k > start && pulses[k].level >= SILENCE_LEVEL && !pulses[k].quiet &&
                             std::fabs(pulses[k].width - pulses[k - 1].width) <= RUN_TOLERANCE * pulses[k - 1].width;
        if (goes_on)
            continue;
        if (k - start > best.second - best.first)
            best = {start, k};
        start = k;
    }
    return best;
}

// The pulses [first, end) drawn as a square wave of +-1 with their edges at
// `shift` samples before where they were found, from sample `origin` on.
struct SquareRun {
    const std::vector<SignalEdge>& edges;
    const std::vector<TapePulse>& pulses;
    std::size_t first, end;
    std::int64_t origin;

    void draw(const ChannelResponse& channel, double shift, std::vector<double>& out) const
    {
        const double before = pulses[first].high ? -1.0 : 1.0;
        std::fill(out.begin(), out.end(), 0.0);
        out[0] = before;
        for (std::size_t k = first; k < end; ++k)
            put_step(out, edges[k].position - shift - static_cast<double>(origin), pulses[k].high ? 2.0 : -2.0);
        // The last pulse's far edge.
        put_step(out, edges[end].position - shift - static_cast<double>(origin), pulses[end - 1].high ? -2.0 : 2.0);
        add_up(out);
        if (!channel.low_pass)
            return;
        FilterSection section = low_pass_section(channel.cutoff_hz, channel.q);
        section.settle(before);
        for (double& v : out)
            v = section.step(v);
    }
};

// What the best amplitude of `model` leaves unexplained of `level` over
// the samples from `from` on.
double residual(const std::vector<float>& level, std::int64_t origin, const std::vector<double>& model, std::size_t from)
{
    double yy = 0.0, ym = 0.0, mm = 0.0;
    for (std::size_t i = from; i < model.size(); ++i) {
        const double y = level[static_cast<std::size_t>(origin) + i];
        yy += y * y;
        ym += y * model[i];
        mm += model[i] * model[i];
    }
    return mm > 0.0 ? yy - ym * ym / mm : yy;
}

}  // namespace

void pass_channel(const ChannelResponse& channel, std::vector<float>& samples)
{
    if (!channel.low_pass || samples.empty())
        return;
    FilterSection section = low_pass_section(channel.cutoff_hz, channel.q);
    section.settle(samples.front());
    for (float& v : samples)
        v = static_cast<float>(section.step(v));
}

double channel_crossing(const ChannelResponse& channel, double position, std::int32_t smooth_width)
{
    if (!channel.low_pass)
        return position;
    // The step drawn from a few samples before it, until its rise and
    // ringing are well past half-way.
    constexpr std::int64_t BEFORE = 4;
    constexpr std::size_t LENGTH = 32;
    const std::int64_t origin = static_cast<std::int64_t>(std::floor(position)) - BEFORE;
    std::array<double, LENGTH> step{};
    put_step(step, position - static_cast<double>(origin), 1.0);
    add_up(step);
    FilterSection section = low_pass_section(channel.cutoff_hz, channel.q);
    for (double& v : step)
        v = section.step(v);
    // Smoothed as the signal is, the window cut short at the ends.
    const std::int64_t half = smooth_width / 2;
    std::array<double, LENGTH> smooth{};
    for (std::int64_t i = 0; i < static_cast<std::int64_t>(LENGTH); ++i) {
        double sum = 0.0;
        std::int64_t count = 0;
        for (std::int64_t j = std::max<std::int64_t>(0, i - half);
             j <= std::min<std::int64_t>(LENGTH - 1, i + half); ++j, ++count)
            sum += step[static_cast<std::size_t>(j)];
        smooth[static_cast<std::size_t>(i)] = sum / static_cast<double>(count);
    }
    for (std::size_t j = 0; j + 1 < LENGTH; ++j)
        if (smooth[j] < 0.5 && smooth[j + 1] >= 0.5)
            return static_cast<double>(origin) + static_cast<double>(j) + 0.5 +
                   (0.5 - smooth[j]) / (smooth[j + 1] - smooth[j]);
    return position;
}

double rounding_loss(const ChannelResponse& channel, std::int32_t smooth_width)
{
    if (!channel.low_pass)
        return 0.0;
    // A long pulse between two of the other sign, measured as the pulses are:
    // from crossing to crossing of the smoothed signal, its level the mean of
    // the samples as they are.
    constexpr std::size_t LENGTH = 128;
    constexpr double START = 32.0;
    constexpr double WIDTH = 48.0;
    std::vector<double> out(LENGTH, 0.0);
    out[0] = -1.0;
    put_step(out, START, 2.0);
    put_step(out, START + WIDTH, -2.0);
    add_up(out);
    FilterSection section = low_pass_section(channel.cutoff_hz, channel.q);
    section.settle(-1.0);
    std::vector<float> rounded(LENGTH);
    for (std::size_t i = 0; i < LENGTH; ++i)
        rounded[i] = static_cast<float>(section.step(out[i]));
    std::vector<float> smooth;
    moving_average(rounded, smooth_width, smooth);
    double crossing[2] = {0.0, 0.0};
    int found = 0;
    for (std::size_t j = 0; j + 1 < LENGTH && found < 2; ++j)
        if ((smooth[j] < 0.0f) != (smooth[j + 1] < 0.0f))
            crossing[found++] = static_cast<double>(j) + 0.5 + smooth[j] / (smooth[j] - smooth[j + 1]);
    if (found < 2)
        return 0.0;
    StretchSignal signal;
    signal.level = std::move(rounded);
    const double area = integrate(signal, crossing[0], crossing[1]);
    return std::max(0.0, crossing[1] - crossing[0] - area);
}

ChannelResponse fit_channel(const StretchSignal& signal, const std::vector<SignalEdge>& edges,
                            const std::vector<TapePulse>& pulses)
{
    const ChannelResponse sharp;
    const auto [run_first, run_end] = longest_run(pulses);
    if (run_end - run_first < FIT_MIN_PULSES || edges.size() < pulses.size() + 1)
        return sharp;
    const std::size_t fitted = std::min(FIT_PULSES, run_end - run_first - 2 * RUN_SKIP);
    const std::size_t first = run_first + RUN_SKIP;
    const std::size_t end = first + fitted;
    const SquareRun run{edges, pulses, first - FIT_HISTORY, end,
                        static_cast<std::int64_t>(std::floor(edges[first - FIT_HISTORY].position)) - 1};
    const auto stop = static_cast<std::int64_t>(std::floor(edges[end].position));
    if (run.origin < 0 || stop > static_cast<std::int64_t>(signal.level.size()))
        return sharp;
    std::vector<double> model(static_cast<std::size_t>(stop - run.origin));
    const auto from = static_cast<std::size_t>(std::ceil(edges[first].position) - static_cast<double>(run.origin));

    const auto unexplained = [&](const ChannelResponse& c) {
        // The edges were found on the smoothed signal, late by the channel's delay.
        const double delay = channel_crossing(c, 0.5, signal.smooth_width) - 0.5;
        run.draw(c, delay, model);
        return residual(signal.level, run.origin, model, from);
    };
    return search_channel(unexplained);
}

ChannelResponse search_channel(const std::function<double(const ChannelResponse&)>& unexplained)
{
    const ChannelResponse sharp;
    const double flat = unexplained(sharp);
    ChannelResponse best{true, FIT_LOWEST_HZ, COARSE_Q[0]};
    double best_left = unexplained(best);
    const auto consider = [&](double cutoff, double q) {
        const ChannelResponse c{true, cutoff, q};
        const double left = unexplained(c);
        if (left < best_left) {
            best_left = left;
            best = c;
        }
    };
    for (double cutoff = FIT_LOWEST_HZ; cutoff <= FIT_HIGHEST_HZ; cutoff *= COARSE_STEP)
        for (const double q : COARSE_Q)
            consider(cutoff, q);
    const ChannelResponse coarse = best;
    for (const double step : FINE_STEPS)
        for (const double q : FINE_Q)
            consider(coarse.cutoff_hz * step, coarse.q * q);
    if (best.cutoff_hz > FIT_HIGHEST_HZ || !(best_left < FIT_GAIN * flat))
        return sharp;
    return best;
}
