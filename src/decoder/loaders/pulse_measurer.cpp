#include "decoder/loaders/pulse_measurer.h"

#include <algorithm>
#include <cmath>

#include "decoder/loaders/pulses_between_silences.h"
#include "signal/sample_time.h"

namespace {

constexpr std::int32_t SMOOTHING = 3;  // samples
// Rounds of putting back what the drift filter took out of the pulses:
// the second starts from edges the first has already put nearly in place.
// Where the recording rounds the edges, a short pulse's neighbours move its
// edges by more, and each round's model starts from edges further off:
// ROUNDED_ROUNDS then.
constexpr int UNBIAS_ROUNDS = 2;
constexpr int ROUNDED_ROUNDS = 4;
// How far (samples) an edge is looked for around where it was found.
constexpr std::int32_t EDGE_REACH = 3;
// Pulses on either side of one over which the tape's level is taken.
constexpr std::size_t NEAR_PULSES = 2;
// Longer than any pulse of a tape's (4,000 T-states), in samples: silence.
constexpr double LONGEST_PULSE = 4000.0 * SAMPLES_PER_SECOND / 3500000.0;
// A pulse steps out of silence (find_steps) when it stays below QUIET_SHARE
// of its height for STEP_QUIET_SHARE of its length, and for STEP_QUIET_MIN
// samples at least, at its start; ripples no higher than
// STEP_HEIGHT are silence whatever their shape.
constexpr double QUIET_SHARE = 0.25;
constexpr double STEP_QUIET_SHARE = 0.25;
constexpr double STEP_QUIET_MIN = 2.0;
constexpr double STEP_HEIGHT = 2.0 * SILENCE_LEVEL;

// Where the tape comes back after a silence, the first pulse may have the
// sign of the ripple the silence ends with: the signal steps out of silence
// into it without crossing zero, and the pulse begins at that ripple's zero
// crossing, as long as the ripple makes it and as faint as the silence in
// it, so that it is lost. Such a pulse is cut where the signal passes half
// of its height, which is where a step's edge lies, and the silence before
// is left as a pulse of its own. A pulse is taken to step out of silence
// when it stays below a quarter of its height for a quarter of its length
// or more at its start: a rounded pulse of a tape stays there for less than
// a tenth. (The end of the tape's last pulse before a silence is left as it
// is: the decoders tell the end of a block by it.)
// The mean of |s| over the samples whose values sit from `from` to `to`.
double mean_size(const std::vector<float>& s, double from, double to)
{
    const auto first = std::max<std::int64_t>(0, static_cast<std::int64_t>(std::ceil(from - 0.5)));
    const auto last = std::min<std::int64_t>(static_cast<std::int64_t>(s.size()) - 1,
                                             static_cast<std::int64_t>(std::floor(to - 0.5)));
    double sum = 0.0;
    for (std::int64_t i = first; i <= last; ++i)
        sum += std::fabs(s[static_cast<std::size_t>(i)]);
    return last >= first ? sum / static_cast<double>(last - first + 1) : 0.0;
}

void find_steps(const StretchSignal& signal, std::vector<SignalEdge>& edges)
{
    const std::vector<float>& s = signal.smooth;
    const auto n = static_cast<std::int64_t>(s.size());
    std::vector<SignalEdge> found;
    found.reserve(edges.size());
    for (std::size_t k = 0; k < edges.size(); ++k) {
        found.push_back(edges[k]);
        if (k + 1 == edges.size())
            break;
        const double from = edges[k].position;
        const double to = edges[k + 1].position;
        // The samples whose values sit inside the pulse (sample i's at i + 0.5).
        const auto first = std::max<std::int64_t>(0, static_cast<std::int64_t>(std::ceil(from - 0.5)));
        const auto last = std::min<std::int64_t>(n - 1, static_cast<std::int64_t>(std::floor(to - 0.5)));
        if (last - first < 2)
            continue;
        const double sign = edges[k].rising ? 1.0 : -1.0;
        const auto v = [&](std::int64_t i) { return sign * s[static_cast<std::size_t>(i)]; };
        double height = 0.0;
        for (std::int64_t i = first; i <= last; ++i)
            height = std::max(height, v(i));
        if (height < STEP_HEIGHT)
            continue;
        const double quiet = QUIET_SHARE * height;
        const double half = height / 2.0;
        std::int64_t lead = first;
        while (lead <= last && v(lead) < quiet)
            ++lead;
        // After a pulse of silence, a little ripple on the step may put the
        // crossing a sample or two before it: a quiet start of one sample is
        // enough there.
        const bool after_silence = k > 0 && mean_size(s, edges[k - 1].position, from) < QUIET_SHARE * quiet;
        const double enough =
            after_silence ? 1.0 : std::max(STEP_QUIET_MIN, STEP_QUIET_SHARE * (to - from));
        // The pulse after one that has just stepped out of silence does not
        // step out of it again: a muffled recording's pulse may rise slowly
        // from its zero crossing.
        const bool after_step = found.size() > 1 && found[found.size() - 2].step &&
                                mean_size(s, found[found.size() - 2].position, from) >= half;
        if (static_cast<double>(lead - first) >= enough && !after_step) {
            std::int64_t i = lead;
            while (v(i) < half)
                ++i;
            const double at = static_cast<double>(i) - 0.5 + (half - v(i - 1)) / (v(i) - v(i - 1));
            found.push_back({at, edges[k].rising, true});
        }
    }
    edges = std::move(found);
}

// The signal the pulses make by themselves: each pulse a flat level of its
// own sign, nothing before the first edge or after the last.
// Sample i holds the mean over [i, i + 1).
struct PulseModel {
    const std::vector<SignalEdge>& edges;
    const std::vector<TapePulse>& pulses;
    // What the recording's rounding of the edges takes from a pulse's
    // level, as a width (see rounding_loss).
    double rounding_loss = 0.0;

    static bool is_tape(const TapePulse& p)
    {
        return p.width <= LONGEST_PULSE && p.level >= SILENCE_LEVEL && !p.quiet;
    }

    // The tape's level around a pulse. The filter has moved the zero line,
    // so the pulses of one sign come out louder than those of the other,
    // and a short pulse whose edges a muffled recording rounded does not
    // reach the level at all: the level is the mean of the two signs'
    // levels over the pulse and two on either side, each sign's weighted
    // by the pulses' widths (less what a recording that rounds the edges
    // takes from each pulse's level: see rounding_loss). Pulses longer than
    // any of a tape's, or as faint as silence, are silence: they keep their
    // own level and give none to their neighbours.
    double level_of(std::size_t pulse) const
    {
        const TapePulse& p = pulses[pulse];
        if (!is_tape(p))
            return p.high ? p.level : -p.level;
        double sum[2] = {0.0, 0.0};
        double width[2] = {0.0, 0.0};
        const std::size_t first = pulse >= NEAR_PULSES ? pulse - NEAR_PULSES : 0;
        const std::size_t last = std::min(pulses.size() - 1, pulse + NEAR_PULSES);
        for (std::size_t k = first; k <= last; ++k) {
            const TapePulse& near = pulses[k];
            if (!is_tape(near))
                continue;
            sum[near.high] += near.width * near.level;
            width[near.high] += std::max(near.width / 2.0, near.width - rounding_loss);
        }
        double level = p.level;
        if (width[0] > 0.0 && width[1] > 0.0)
            level = (sum[0] / width[0] + sum[1] / width[1]) / 2.0;
        else if (width[0] > 0.0 || width[1] > 0.0)
            level = (sum[0] + sum[1]) / (width[0] + width[1]);
        return p.high ? level : -level;
    }

    // The mean over [i, i + 1), from the edges around edge `near`.
    double sample(std::int64_t i, std::size_t near) const
    {
        const auto from = static_cast<double>(i);
        const double to = from + 1.0;
        std::size_t k = near;
        while (k > 0 && edges[k].position > from)
            --k;
        double sum = 0.0;
        for (; k < edges.size() && edges[k].position < to; ++k) {
            if (k >= pulses.size())
                break;
            const double a = std::max(from, edges[k].position);
            const double b = std::min(to, edges[k + 1].position);
            if (b > a)
                sum += (b - a) * level_of(k);
        }
        return sum;
    }

    void render(std::vector<float>& out) const
    {
        std::fill(out.begin(), out.end(), 0.0f);
        const auto n = static_cast<std::int64_t>(out.size());
        for (std::size_t k = 0; k < pulses.size(); ++k) {
            const double a = std::clamp(edges[k].position, 0.0, static_cast<double>(n));
            const double b = std::clamp(edges[k + 1].position, 0.0, static_cast<double>(n));
            if (!(b > a))
                continue;
            const double level = level_of(k);
            const auto first = static_cast<std::int64_t>(a);
            const auto last = static_cast<std::int64_t>(b);
            if (first == last) {
                out[static_cast<std::size_t>(first)] += static_cast<float>(level * (b - a));
                continue;
            }
            out[static_cast<std::size_t>(first)] += static_cast<float>(level * (static_cast<double>(first + 1) - a));
            for (std::int64_t i = first + 1; i < last; ++i)
                out[static_cast<std::size_t>(i)] = static_cast<float>(level);
            if (last < n)
                out[static_cast<std::size_t>(last)] += static_cast<float>(level * (b - static_cast<double>(last)));
        }
    }
};

// Where the smoothed signal crosses `level` nearest to `at` in the edge's
// direction; `at` itself when it does not within EDGE_REACH samples.
double crossing_near(const std::vector<float>& s, double at, bool rising, double level)
{
    const auto n = static_cast<std::int64_t>(s.size());
    const auto centre = static_cast<std::int64_t>(std::floor(at - 0.5));
    double best = at;
    double best_distance = 1.0e300;
    for (std::int64_t j = std::max<std::int64_t>(0, centre - EDGE_REACH);
         j <= std::min(n - 2, centre + EDGE_REACH); ++j) {
        const double a = s[static_cast<std::size_t>(j)] - level;
        const double b = s[static_cast<std::size_t>(j) + 1] - level;
        if ((a <= 0.0) == (b <= 0.0) || (b > a) != rising)
            continue;
        // Sample j stands for the interval [j, j + 1): its value sits at j + 0.5.
        const double position = static_cast<double>(j) + 0.5 + a / (a - b);
        if (std::fabs(position - at) < best_distance) {
            best = position;
            best_distance = std::fabs(position - at);
        }
    }
    return best;
}

// Where the recording rounds the edges (see signal/channel_response.h), an edge
// crosses zero late by the channel's delay and, near a short pulse, moved by
// what its neighbours' rise and ringing add there. That share is had by
// passing the pulses' own signal (`model`, before the drift is taken out of
// it) through the channel as measured and smoothing it as the signal is:
// where each of its edges crosses the level half-way between its pulses,
// less where the edge would cross on its own, is what the neighbours moved
// it by. Nothing moves when the channel is flat.
void measure_rounding(PulseScratch& scratch, const PulseModel& pulses)
{
    const std::vector<SignalEdge>& edges = scratch.edges;
    scratch.rounding.assign(edges.size(), 0.0);
    if (!scratch.channel.low_pass)
        return;
    scratch.rounded = scratch.model;
    pass_channel(scratch.channel, scratch.rounded);
    const std::int32_t width = scratch.signal.smooth_width;
    moving_average(scratch.rounded, width, scratch.rounded_smooth);
    for (std::size_t k = 1; k + 1 < edges.size(); ++k) {
        if (edges[k].step)
            continue;
        const double alone = channel_crossing(scratch.channel, edges[k].position, width);
        const double half_way = (pulses.level_of(k - 1) + pulses.level_of(k)) / 2.0;
        scratch.rounding[k] = crossing_near(scratch.rounded_smooth, alone, edges[k].rising, half_way) - alone;
    }
}

// The drift filter takes out everything below a few hundred hertz, the
// pulses' own share there too: where a short pulse stands between longer
// ones of the other sign (a sync after its pilot, a sequence of single
// pulses, a click), the signal's mean over a millisecond or two is not zero,
// the filter moves the zero line by it, and the crossings move by up to a
// sample. That share is had by filtering the signal the pulses make by
// themselves (PulseModel) in the same way: what the filter takes out of it
// is put back, so that each edge is where the signal crosses the zero line
// the tape had. A pilot or a run of bits, whose halves are equal, keeps
// its edges.
void unbias_edges(PulseScratch& scratch)
{
    std::vector<SignalEdge>& edges = scratch.edges;
    const std::vector<float>& smooth = scratch.signal.smooth;
    if (edges.size() < 3)
        return;
    std::vector<float>& model = scratch.model;
    const std::vector<SignalEdge> found = edges;
    const double loss = rounding_loss(scratch.channel, scratch.signal.smooth_width);
    const int rounds = scratch.channel.low_pass ? ROUNDED_ROUNDS : UNBIAS_ROUNDS;
    for (int round = 0; round < rounds; ++round) {
        const PulseModel pulses{edges, scratch.pulses, loss};
        model.resize(smooth.size());
        pulses.render(model);
        measure_rounding(scratch, pulses);
        take_out_drift(model);
        const auto n = static_cast<std::int64_t>(model.size());
        std::vector<SignalEdge> moved = found;
        for (std::size_t k = 1; k + 1 < edges.size(); ++k) {
            // A step's edge lies at half the pulse's height, not on the zero line.
            if (found[k].step)
                continue;
            // What the filter took out of the pulses at the edge: the model
            // less its filtered self, between the samples around it.
            const double at = edges[k].position - 0.5;
            const auto i = static_cast<std::int64_t>(std::floor(at));
            if (i < 0 || i + 1 >= n)
                continue;
            const double f = at - static_cast<double>(i);
            const double taken = (1.0 - f) * (pulses.sample(i, k) - model[static_cast<std::size_t>(i)]) +
                                 f * (pulses.sample(i + 1, k) - model[static_cast<std::size_t>(i) + 1]);
            const double position =
                crossing_near(smooth, found[k].position, found[k].rising, -taken) - scratch.rounding[k];
            // Edges keep their order.
            if (position > moved[k - 1].position && position < found[k + 1].position)
                moved[k].position = position;
        }
        edges = std::move(moved);
        measure_pulses(scratch.signal, edges, scratch.pulses);
    }
}

}  // namespace

void find_pulses(PulseScratch& scratch, bool cut_steps)
{
    StretchSignal& signal = scratch.signal;
    prepare_signal(std::move(scratch.samples), SMOOTHING, signal);
    find_edges(signal, 0, static_cast<std::int32_t>(signal.level.size()), scratch.edges);
    if (cut_steps)
        find_steps(signal, scratch.edges);
    measure_pulses(signal, scratch.edges, scratch.pulses);
    scratch.channel = fit_channel(signal, scratch.edges, scratch.pulses);
    unbias_edges(scratch);
    if (cut_steps)
        place_pulses_between_silences(scratch);
    // The samples' storage serves the next stretch.
    scratch.samples = std::move(signal.level);
    scratch.samples.clear();
}
