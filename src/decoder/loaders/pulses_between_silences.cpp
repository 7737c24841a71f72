#include "decoder/loaders/pulses_between_silences.h"

#include <algorithm>
#include <cmath>

#include "signal/sample_time.h"

namespace {

// Longer than any pulse of a tape's (4,000 T-states), in samples: silence.
constexpr double LONGEST_PULSE = 4000.0 * SAMPLES_PER_SECOND / 3500000.0;
// A run of more pulses is a block's, where the pulses even out the filter.
constexpr std::size_t MOST_PULSES = 256;
// How far (samples) the silence around a run is taken into the fit: the
// drift filter's ringing after a step has died away by then (10 ms).
constexpr double MARGIN = SAMPLES_PER_SECOND / 100.0;
// A run's loudest pulse is this much louder than the silences on either
// side of it, and than the quietest tenth of the stretch's pulses (hiss
// peaks reach about five times that).
constexpr double LOUDER = 2.0;
constexpr double NOISE_FACTOR = 10.0;
// Rounds of fitting the levels to the edges and finding the edges again, at
// most: each round takes a good share of what is left of the first edges'
// error out, and they stop when no edge moves by more than SETTLED samples.
constexpr int ROUNDS = 8;
// Rounds where the recording rounds the edges: each moves the edges by what
// is left of the share of the rounding, which takes longer to settle.
constexpr int ROUNDED_ROUNDS = 16;
// A pulse this long (samples, 1,000 T-states) shows a low-pass's step
// response whole: the channel is fitted to runs that have one.
constexpr double CHANNEL_PULSE = 1000.0 * SAMPLES_PER_SECOND / 3500000.0;
constexpr double SETTLED = 0.002;
// The fit is used when what it leaves unexplained (its root mean square) is
// below this share of half the swing between the two pulse levels.
constexpr double WORST_FIT = 0.3;
// An edge between the two pulse levels is taken once the signal is this
// share of half the swing past their middle (noise on a pulse does not
// split it); a step out of or into silence once it has come this share of
// the way from the silence's level to the pulse's.
constexpr double HYSTERESIS = 0.3;
constexpr double STEP_SHARE = 0.75;

bool is_tape(const TapePulse& p)
{
    return p.width <= LONGEST_PULSE && p.level >= SILENCE_LEVEL && !p.quiet;
}

// Adds the part of [a, b) that each sample's interval [i, i + 1) holds to
// `out`, whose first sample is `origin`.
void add_span(std::vector<float>& out, std::int64_t origin, double a, double b)
{
    const auto n = static_cast<std::int64_t>(out.size());
    a = std::max(a, static_cast<double>(origin));
    b = std::min(b, static_cast<double>(origin + n));
    if (!(b > a))
        return;
    const auto first = static_cast<std::int64_t>(std::floor(a));
    const auto last = std::min(origin + n - 1, static_cast<std::int64_t>(std::floor(b)));
    for (std::int64_t i = first; i <= last; ++i) {
        const double from = std::max(a, static_cast<double>(i));
        const double to = std::min(b, static_cast<double>(i + 1));
        if (to > from)
            out[static_cast<std::size_t>(i - origin)] += static_cast<float>(to - from);
    }
}

// The levels a run steps between; the silence before it is 0 (the filter
// takes out any level all share). The run's last pulse has a level of its
// own: where a player holds the level after the last edge for a while
// before it falls silent, that pulse is long, and a muffled recording takes
// less off it than off the short pulses before.
struct Levels {
    double high = 0.0;
    double low = 0.0;
    double last = 0.0;
    double after = 0.0;  // the silence after the run's last edge
    double middle() const { return (high + low) / 2.0; }
    double half_swing() const { return (high - low) / 2.0; }
    // A silence nearer the middle of the two pulse levels (a recording that
    // falls back to its rest level) than either of them (a player that
    // holds the last level).
    bool at_middle(double silence) const { return std::fabs(silence - middle()) < half_swing() / 2.0; }
};

// The run's signal over a window of the stretch: for each of the four
// levels, the part of each sample it covers, as drawn and as the drift
// filter leaves it.
struct RunFit {
    static constexpr int LEVELS = 4;  // high, low, last, after
    std::int64_t origin = 0;
    std::vector<float> drawn[LEVELS];
    std::vector<float> rounded[LEVELS];  // as the recording's channel rounds the edges
    std::vector<float> filtered[LEVELS];
    ChannelResponse channel;
    // The pulse level that is the silence's (0), where a player holds one of
    // its two levels through a silence: 0 high, 1 low, -1 neither. The
    // silence after the run is then at the level its last edge leaves.
    int pinned = -1;
    bool own_last = false;  // the last pulse has a level of its own
    bool last_rising = false;
    bool after_rising = false;
    Levels levels;
    // The levels the edges are looked for between: those the recording
    // shows, which a rounded short pulse does not reach (`levels` unless set).
    const Levels* seen = nullptr;
    const Levels& marks() const { return seen ? *seen : levels; }
    double unexplained = 0.0;  // the power the fitted levels leave, per sample
    std::vector<float> restored;  // the smoothed signal with the filter's share of the levels put back

    // `edges`: the run's edges; the pulse after each but the last two is at
    // the high or the low level, as the edge rises or falls; then the last
    // pulse, at a level of its own where both others have pulses before it,
    // and the silence after the last edge.
    void draw(const std::vector<SignalEdge>& edges, std::size_t size)
    {
        for (int k = 0; k < LEVELS; ++k)
            drawn[k].assign(size, 0.0f);
        bool has[2] = {false, false};
        for (std::size_t e = 0; e + 2 < edges.size(); ++e)
            has[edges[e].rising ? 0 : 1] = true;
        own_last = has[0] && has[1] && pinned < 0;
        last_rising = edges[edges.size() - 2].rising;
        has[last_rising ? 0 : 1] = true;
        // A level no pulse of the run has is the silence's: a single pulse.
        if (pinned < 0 && !has[0])
            pinned = 0;
        if (pinned < 0 && !has[1])
            pinned = 1;
        for (std::size_t e = 0; e + 1 < edges.size(); ++e) {
            const int level = e + 2 == edges.size() && own_last ? 2 : edges[e].rising ? 0 : 1;
            add_span(drawn[level], origin, edges[e].position, edges[e + 1].position);
        }
        // With a pinned level the silence after is at one of the two, as
        // the last edge leaves it.
        after_rising = edges.back().rising;
        const int after = pinned < 0 ? 3 : after_rising ? 0 : 1;
        add_span(drawn[after], origin, edges.back().position, static_cast<double>(origin) + static_cast<double>(size));
        for (int k = 0; k < LEVELS; ++k) {
            rounded[k] = drawn[k];
            pass_channel(channel, rounded[k]);
            filtered[k] = rounded[k];
            take_out_drift(filtered[k]);
        }
    }

    // The levels whose filtered drawing comes nearest `level` (least
    // squares); false where they do not explain it.
    bool fit(const std::vector<float>& level)
    {
        // The levels fitted: the last pulse's only where it has one of its
        // own, a pinned one not at all.
        int used[LEVELS];
        int m = 0;
        for (int k = 0; k < LEVELS; ++k)
            if (k != pinned && (k != 2 || own_last) && (k != 3 || pinned < 0))
                used[m++] = k;
        unexplained = 1.0e300;
        double a[LEVELS][LEVELS + 1] = {};  // the normal equations, right side last
        const std::size_t n = drawn[0].size();
        double power = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            const double y = level[static_cast<std::size_t>(origin) + i];
            power += y * y;
            for (int p = 0; p < m; ++p) {
                const double fp = filtered[used[p]][i];
                a[p][m] += fp * y;
                for (int q = 0; q < m; ++q)
                    a[p][q] += fp * filtered[used[q]][i];
            }
        }
        double r[LEVELS];
        for (int p = 0; p < m; ++p)
            r[p] = a[p][m];
        // Gaussian elimination with partial pivoting.
        for (int c = 0; c < m; ++c) {
            int pivot = c;
            for (int p = c + 1; p < m; ++p)
                if (std::fabs(a[p][c]) > std::fabs(a[pivot][c]))
                    pivot = p;
            if (!(std::fabs(a[pivot][c]) > 0.0))
                return false;
            std::swap(a[c], a[pivot]);
            for (int p = c + 1; p < m; ++p) {
                const double f = a[p][c] / a[c][c];
                for (int q = c; q <= m; ++q)
                    a[p][q] -= f * a[c][q];
            }
        }
        double x[LEVELS] = {};
        for (int c = m - 1; c >= 0; --c) {
            double sum = a[c][m];
            for (int q = c + 1; q < m; ++q)
                sum -= a[c][q] * x[q];
            x[c] = sum / a[c][c];
        }
        double got[LEVELS] = {};
        for (int p = 0; p < m; ++p)
            got[used[p]] = x[p];
        if (!own_last)
            got[2] = last_rising ? got[0] : got[1];
        if (pinned >= 0)
            got[3] = after_rising ? got[0] : got[1];
        levels = {got[0], got[1], got[2], got[3]};
        if (!(levels.half_swing() > SILENCE_LEVEL))
            return false;
        // What the fit leaves unexplained: |y|^2 less x.r, since the normal
        // equations make x.A.x equal to x.r.
        double explained = 0.0;
        for (int p = 0; p < m; ++p)
            explained += x[p] * r[p];
        unexplained = std::max(0.0, power - explained) / static_cast<double>(n);
        return std::sqrt(unexplained) < WORST_FIT * levels.half_swing();
    }

    void restore(const std::vector<float>& smooth)
    {
        const std::size_t n = drawn[0].size();
        restored.resize(n);
        const double level[LEVELS] = {levels.high, levels.low, levels.last, levels.after};
        for (std::size_t i = 0; i < n; ++i) {
            double taken = 0.0;
            for (int k = 0; k < LEVELS; ++k)
                taken += level[k] * (static_cast<double>(rounded[k][i]) - filtered[k][i]);
            restored[i] = static_cast<float>(smooth[static_cast<std::size_t>(origin) + i] + taken);
        }
    }

    // Sample i's value sits at i + 0.5: where the restored signal passes
    // `level` between samples i - 1 and i.
    double crossing(std::int64_t i, double level) const
    {
        const double a = restored[static_cast<std::size_t>(i - 1)] - level;
        const double b = restored[static_cast<std::size_t>(i)] - level;
        return static_cast<double>(origin + i) - 0.5 + a / (a - b);
    }
    // Whether the restored signal passes `level` between samples i - 1 and i.
    bool passes(std::int64_t i, double level) const
    {
        return (restored[static_cast<std::size_t>(i - 1)] <= level) != (restored[static_cast<std::size_t>(i)] <= level);
    }
    // The last crossing of `level` at or before sample i (from `floor` on).
    double crossing_before(std::int64_t i, double level, std::int64_t floor) const
    {
        for (; i > floor; --i)
            if (passes(i, level))
                return crossing(i, level);
        return -1.0;
    }
    // The first crossing of `level` after sample i (up to `ceiling`).
    double crossing_after(std::int64_t i, double level, std::int64_t ceiling) const
    {
        for (++i; i < ceiling; ++i)
            if (passes(i, level))
                return crossing(i, level);
        return -1.0;
    }

    // The extreme of the restored signal from `a` to `b`, the highest or
    // the lowest.
    double extreme(double a, double b, bool high) const
    {
        const auto n = static_cast<std::int64_t>(restored.size());
        const auto first = std::max<std::int64_t>(0, static_cast<std::int64_t>(std::ceil(a - 0.5)) - origin);
        const auto last = std::min<std::int64_t>(n - 1, static_cast<std::int64_t>(std::floor(b - 0.5)) - origin);
        double best = high ? -1.0e300 : 1.0e300;
        for (std::int64_t i = first; i <= last; ++i) {
            const double x = restored[static_cast<std::size_t>(i)];
            best = high ? std::max(best, x) : std::min(best, x);
        }
        return best;
    }

    // Each edge placed again half-way between the extremes of the pulses on
    // either side of it: a rounded pulse a few samples long does not reach
    // its level, and its crossings of the middle come out too close together.
    void place_between_peaks(std::vector<SignalEdge>& edges) const
    {
        const std::size_t n = edges.size();
        std::vector<SignalEdge> placed = edges;
        for (std::size_t k = 0; k < n; ++k) {
            const bool rising = edges[k].rising;
            // The silences on either side are at their levels.
            const double before = k == 0 ? 0.0 : extreme(edges[k - 1].position, edges[k].position, !rising);
            const double after =
                k + 1 == n ? marks().after : extreme(edges[k].position, edges[k + 1].position, rising);
            if (std::fabs(after - before) < marks().half_swing() || (after > before) != rising)
                continue;
            const double threshold = (before + after) / 2.0;
            const auto i = static_cast<std::int64_t>(std::floor(edges[k].position - 0.5)) - origin;
            const auto n_samples = static_cast<std::int64_t>(restored.size());
            for (std::int64_t j = std::max<std::int64_t>(1, i - 1); j <= i + 2 && j < n_samples; ++j) {
                if (passes(j, threshold) && (restored[static_cast<std::size_t>(j)] > threshold) == rising) {
                    placed[k].position = crossing(j, threshold);
                    break;
                }
            }
        }
        edges = std::move(placed);
    }

    // Where the search below finds the edges of the fitted levels' own
    // signal, as the channel rounds it and the signal is smoothed: what the
    // rounding does to the edges the run was drawn with.
    bool model_edges(std::int32_t smooth_width, std::vector<SignalEdge>& out)
    {
        const double level[LEVELS] = {levels.high, levels.low, levels.last, levels.after};
        std::vector<float> model(restored.size());
        for (std::size_t i = 0; i < model.size(); ++i) {
            double sum = 0.0;
            for (int k = 0; k < LEVELS; ++k)
                sum += level[k] * rounded[k][i];
            model[i] = static_cast<float>(sum);
        }
        std::vector<float> smooth;
        moving_average(model, smooth_width, smooth);
        std::swap(restored, smooth);
        const bool found = find_edges(out);
        if (found)
            place_between_peaks(out);
        std::swap(restored, smooth);
        return found;
    }

    // The run's edges found again in the restored signal; false where they
    // are not found.
    bool find_edges(std::vector<SignalEdge>& edges) const
    {
        edges.clear();
        const auto n = static_cast<std::int64_t>(restored.size());
        const Levels& v = marks();
        const double middle = v.middle();
        const double band = HYSTERESIS * v.half_swing();
        const auto strong = [&](double x) { return std::fabs(x - middle) >= STEP_SHARE * v.half_swing(); };
        // Where a silence at the middle ends and begins: the first and last
        // samples that have come most of the way to a pulse level.
        std::int64_t begin = 1;
        std::int64_t end = n;
        if (v.at_middle(0.0)) {
            while (begin < n && !strong(restored[static_cast<std::size_t>(begin)]))
                ++begin;
            if (begin >= n)
                return false;
            const bool high = restored[static_cast<std::size_t>(begin)] > middle;
            const double at = crossing_before(begin, (high ? v.high : v.low) / 2.0, 0);
            if (at < 0.0)
                return false;
            edges.push_back({at, high, true});
        }
        if (v.at_middle(v.after)) {
            while (end > begin && !strong(restored[static_cast<std::size_t>(end - 1)]))
                --end;
        }
        // Between them, the crossings of the middle, with hysteresis; a
        // silence at a pulse level is where the first edge leaves it.
        int state = edges.empty() ? (0.0 > middle ? 1 : -1) : (edges.back().rising ? 1 : -1);
        double last = -1.0;
        for (std::int64_t i = std::max<std::int64_t>(begin, 1); i < end; ++i) {
            const double x = restored[static_cast<std::size_t>(i)];
            if (passes(i, middle))
                last = crossing(i, middle);
            if ((state < 0 && x > middle + band) || (state > 0 && x < middle - band)) {
                if (last < 0.0)
                    return false;
                state = -state;
                edges.push_back({last, state > 0, edges.empty()});
            }
        }
        if (v.at_middle(v.after) && !edges.empty()) {
            // The step down into the silence after.
            const double from = v.last;
            const double half_way = (from + v.after) / 2.0;
            double at = crossing_after(end - 1, half_way, n);
            // Where the silence after lies well off the middle, its level
            // is passed before the last strong sample: then the step is the
            // last crossing after the last edge.
            if (at < 0.0 || at <= edges.back().position)
                at = crossing_before(n - 1, half_way, static_cast<std::int64_t>(std::floor(edges.back().position)) - origin);
            if (at < 0.0 || at <= edges.back().position)
                return false;
            edges.push_back({at, v.after > from, false});
        }
        return edges.size() >= 2;
    }
};

// The edges have stopped moving.
bool same_edges(const std::vector<SignalEdge>& a, const std::vector<SignalEdge>& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t k = 0; k < a.size(); ++k)
        if (a[k].rising != b[k].rising || std::fabs(a[k].position - b[k].position) > SETTLED)
            return false;
    return true;
}

// The edges of a run placed again in rounds, from `run_edges` as first
// found; false where the run's levels do not explain the recording. Where
// the recording rounds the edges (`fit.channel`), the edges found on the
// restored signal are moved by what the rounding moves the same search's
// edges in the run's own signal drawn with the edges of the round before:
// when that signal's edges are found where the recording's are, its edges
// are the tape's.
bool place_run(RunFit& fit, const StretchSignal& signal, std::size_t size, int rounds,
               std::vector<SignalEdge>& run_edges, Levels& levels)
{
    bool placed = false;
    std::vector<SignalEdge> found;
    std::vector<SignalEdge> modelled;
    for (int round = 0; round < rounds; ++round) {
        fit.draw(run_edges, size);
        if (!fit.fit(signal.level))
            break;
        // A silence at one of the pulse levels is that level (judged
        // once the edges have been found again).
        if (round > 0 && fit.pinned < 0 && !fit.levels.at_middle(0.0)) {
            fit.pinned = fit.levels.middle() > 0.0 ? 1 : 0;
            fit.draw(run_edges, size);
            if (!fit.fit(signal.level))
                break;
        }
        fit.restore(signal.smooth);
        if (!fit.find_edges(found))
            break;
        fit.place_between_peaks(found);
        if (fit.channel.low_pass && fit.model_edges(signal.smooth_width, modelled) &&
            modelled.size() == found.size() && run_edges.size() == found.size()) {
            for (std::size_t k = 0; k < found.size(); ++k)
                found[k].position += run_edges[k].position - modelled[k].position;
            for (std::size_t k = 1; k < found.size(); ++k)
                if (!(found[k].position > found[k - 1].position))
                    return placed;
        }
        const bool settled = placed && same_edges(found, run_edges);
        run_edges = found;
        levels = fit.levels;
        placed = true;
        if (settled)
            break;
    }
    return placed;
}

// Edges found on the signal as the channel left it, less the channel's delay.
std::vector<SignalEdge> without_delay(const std::vector<SignalEdge>& edges, const ChannelResponse& channel,
                                      std::int32_t smooth_width)
{
    const double delay = channel_crossing(channel, 0.5, smooth_width) - 0.5;
    std::vector<SignalEdge> shifted = edges;
    for (SignalEdge& e : shifted)
        e.position -= delay;
    return shifted;
}

// How the recording rounds a run's edges, fitted to the run's own shape
// with the edges placed on the flat channel (late by each low-pass's
// delay); flat where no low-pass explains it clearly better.
ChannelResponse run_channel(RunFit& fit, const StretchSignal& signal, std::size_t size,
                            const std::vector<SignalEdge>& run_edges)
{
    std::vector<SignalEdge> shifted;
    const auto unexplained = [&](const ChannelResponse& c) {
        shifted = without_delay(run_edges, c, signal.smooth_width);
        fit.channel = c;
        fit.draw(shifted, size);
        fit.fit(signal.level);
        return fit.unexplained;
    };
    return search_channel(unexplained);
}

// Whether a pulse of the run (the last, which may be held, left out) is
// long enough to fit the channel to.
bool has_long_pulse(const std::vector<SignalEdge>& edges)
{
    for (std::size_t e = 0; e + 2 < edges.size(); ++e)
        if (edges[e + 1].position - edges[e].position >= CHANNEL_PULSE)
            return true;
    return false;
}

// The same edges, wherever they lie.
bool same_kind(const std::vector<SignalEdge>& a, const std::vector<SignalEdge>& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t k = 0; k < a.size(); ++k)
        if (a[k].rising != b[k].rising)
            return false;
    return true;
}

struct Run {
    std::size_t first;  // its first and last pulses
    std::size_t last;
    double level;  // their mean level
};

// The runs between silences, last first.
std::vector<Run> runs_between_silences(const std::vector<TapePulse>& pulses)
{
    std::vector<Run> runs;
    std::vector<float> levels;
    levels.reserve(pulses.size());
    for (const TapePulse& p : pulses)
        levels.push_back(p.level);
    if (levels.empty())
        return runs;
    const auto tenth = levels.begin() + static_cast<std::ptrdiff_t>(levels.size() / 10);
    std::nth_element(levels.begin(), tenth, levels.end());
    const double noise = NOISE_FACTOR * *tenth;
    std::size_t k = 1;
    while (k + 1 < pulses.size()) {
        if (!is_tape(pulses[k]) || is_tape(pulses[k - 1])) {
            ++k;
            continue;
        }
        std::size_t last = k;
        double sum = 0.0;
        double width = 0.0;
        float loudest = 0.0f;
        while (last + 1 < pulses.size() && is_tape(pulses[last])) {
            sum += pulses[last].level * pulses[last].width;
            width += pulses[last].width;
            loudest = std::max(loudest, pulses[last].level);
            ++last;
        }
        // `last` is now the silence after the run, or the stretch's end. A
        // quiet pulse there is the ringing before the next pulse's step out
        // of silence: the run is that ringing, no tape's.
        if (is_tape(pulses[last]) || pulses[last].quiet || last - k > MOST_PULSES || loudest < noise ||
            loudest < LOUDER * std::max(pulses[k - 1].level, pulses[last].level)) {
            k = last + 1;
            continue;
        }
        // The drift filter's ringing before the run's first step may make
        // a pulse or two of its own: fainter than the run, not part of it.
        std::size_t first = k;
        while (first + 1 < last && pulses[first].level < sum / width / 2.0)
            ++first;
        runs.push_back({first, last - 1, sum / width});
        k = last + 1;
    }
    std::reverse(runs.begin(), runs.end());
    return runs;
}

// The window the fit takes in around the run: its silences up to MARGIN,
// not reaching other signal (pulses as loud as half the run's; the drift
// filter's ringing around a step stays below that).
std::pair<std::int64_t, std::int64_t> window_of(const std::vector<TapePulse>& pulses, const Run& run, std::size_t size)
{
    const auto other = [&](const TapePulse& p) { return is_tape(p) && p.level >= run.level / 2.0; };
    double from = pulses[run.first].start - MARGIN;
    for (std::size_t k = run.first; k-- > 0 && pulses[k].start + pulses[k].width > from;)
        if (other(pulses[k])) {
            from = pulses[k].start + pulses[k].width;
            break;
        }
    const TapePulse& end = pulses[run.last];
    double to = end.start + end.width + MARGIN;
    for (std::size_t k = run.last + 1; k < pulses.size() && pulses[k].start < to; ++k)
        if (other(pulses[k])) {
            to = pulses[k].start;
            break;
        }
    return {std::max<std::int64_t>(0, static_cast<std::int64_t>(std::ceil(from))),
            std::min(static_cast<std::int64_t>(size), static_cast<std::int64_t>(std::floor(to)))};
}

}  // namespace

void place_pulses_between_silences(PulseScratch& scratch)
{
    std::vector<SignalEdge>& edges = scratch.edges;
    const StretchSignal& signal = scratch.signal;
    std::vector<double> held;  // where the silences that hold a run's last level begin
    // The runs placed: from their first edge to their last, and half their
    // swing, the level of each of their pulses (a run whose silence sits at
    // one of its levels has pulses of the other far louder than those of
    // the first around the filtered signal's zero).
    struct Placed {
        double from, to, level;
    };
    std::vector<Placed> placed_runs;
    RunFit fit;
    ChannelResponse nearest;  // fitted to the nearest run after
    std::vector<SignalEdge> run_edges;
    std::vector<SignalEdge> found;
    for (const Run& run : runs_between_silences(scratch.pulses)) {
        const auto [from, to] = window_of(scratch.pulses, run, signal.level.size());
        if (to - from < 4)
            continue;
        run_edges.assign(edges.begin() + static_cast<std::ptrdiff_t>(run.first),
                         edges.begin() + static_cast<std::ptrdiff_t>(run.last) + 2);
        fit.origin = from;
        fit.pinned = -1;
        fit.channel = ChannelResponse{};
        Levels levels;  // those the edges placed were found on
        const auto size = static_cast<std::size_t>(to - from);
        if (!place_run(fit, signal, size, ROUNDS, run_edges, levels))
            continue;
        // Where the recording rounds the edges, the channel is had from the
        // stretch's pilot or, where there is none, from a run with a pulse
        // long enough for its edges' rise and ringing to die away, for
        // itself and the runs before it (a short pulse's shape is as much
        // its width as the channel's). The edges are placed again from
        // those just found, on the levels these show.
        if (scratch.channel.low_pass)
            nearest = scratch.channel;
        else if (has_long_pulse(run_edges))
            nearest = run_channel(fit, signal, size, run_edges);
        if (nearest.low_pass) {
            fit.channel = nearest;
            std::vector<SignalEdge> rounded = without_delay(run_edges, nearest, signal.smooth_width);
            Levels rounded_levels;
            fit.seen = &levels;
            const bool placed = place_run(fit, signal, size, ROUNDED_ROUNDS, rounded, rounded_levels);
            fit.seen = nullptr;
            if (placed && same_kind(rounded, run_edges))
                run_edges = std::move(rounded);
        }
        // No pulse of the run longer than a tape's.
        bool sound = true;
        for (std::size_t e = 0; e + 2 < run_edges.size(); ++e)
            sound = sound && run_edges[e + 1].position - run_edges[e].position <= LONGEST_PULSE;
        if (!sound)
            continue;
        if (!levels.at_middle(levels.after))
            held.push_back(run_edges.back().position);
        placed_runs.push_back({run_edges.front().position, run_edges.back().position, levels.half_swing()});
        // The edges that the run's new ones replace.
        auto first = edges.begin() + static_cast<std::ptrdiff_t>(run.first);
        auto last = edges.begin() + static_cast<std::ptrdiff_t>(run.last) + 2;
        while (first != edges.begin() && (first - 1)->position >= run_edges.front().position)
            --first;
        while (last != edges.end() && last->position <= run_edges.back().position)
            ++last;
        edges.insert(edges.erase(first, last), run_edges.begin(), run_edges.end());
    }
    measure_pulses(signal, edges, scratch.pulses);
    const auto pulse_at = [&](double at) {
        return static_cast<std::size_t>(
            std::lower_bound(scratch.pulses.begin(), scratch.pulses.end(), at,
                             [](const TapePulse& p, double position) { return p.start < position; }) -
            scratch.pulses.begin());
    };
    for (const Placed& run : placed_runs)
        for (std::size_t k = pulse_at(run.from); k < scratch.pulses.size() && scratch.pulses[k].start < run.to; ++k)
            scratch.pulses[k].level = static_cast<float>(run.level);
    for (const double at : held) {
        const std::size_t k = pulse_at(at);
        if (k < scratch.pulses.size())
            scratch.pulses[k].held = true;
    }
}
