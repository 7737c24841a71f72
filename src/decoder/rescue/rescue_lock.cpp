#include "decoder/rescue/rescue_lock.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "signal/stretch_signal.h"

namespace {

// Speeds the pilot may have: 0.6 to 1.8 times nominal.
constexpr double PILOT_PULSE_MIN = PILOT_PULSE_SAMPLES / 1.8;
constexpr double PILOT_PULSE_MAX = PILOT_PULSE_SAMPLES / 0.6;
// A pilot pulse may differ this much from the run's mean.
constexpr double PILOT_TOLERANCE = 0.2;
// Pilot pulses over which the timing and amplitude are measured, before the sync.
constexpr std::int32_t MEASURE_PULSES = 256;
// Pulses of an unbroken run from which a break in it is bridged where the
// pilot resumes on its beat.
constexpr std::int32_t BRIDGED_RUN = 16;

bool in_pilot_range(double width)
{
    return width >= PILOT_PULSE_MIN && width <= PILOT_PULSE_MAX;
}

// The two sync pulses at nominal speed make 0.647 of a pilot pulse together;
// each is well under two thirds of one.
bool is_sync(double first, double second, double pilot)
{
    const double both = first + second;
    return first < 0.65 * pilot && second < 0.65 * pilot && first > 0.1 * pilot && second > 0.1 * pilot &&
           both > 0.4 * pilot && both < 0.9 * pilot;
}

// The two sync pulses together, against a pilot pulse (667 + 735 T-states
// against 2168).
constexpr double SYNC_PER_PILOT = (667.0 + 735.0) / 2168.0;

// A muffled head rounds the short sync pulses away, and the edges taken with
// hysteresis run the pulses around them together: the first sync pulse, the
// second and the first data pulse make one pulse of the bits' sign (1.04
// pilot widths before a 0 bit, 1.44 before a 1), or the last pilot pulse
// runs on through both (1.65). A pulse of 1.3 to 1.9 pilot widths that ends
// the pilot is such a sync when data follow it, not more pilot: of the next
// pulses, fewer than half may be as wide as a pilot's (a 1 bit's pulse is
// 0.79 of one).
bool is_swallowed_sync(const std::vector<SignalEdge>& edges, std::size_t k, double pilot)
{
    const double width = edges[k + 1].position - edges[k].position;
    if (width < 1.3 * pilot || width > 1.9 * pilot)
        return false;
    constexpr std::size_t LOOK = 8;
    std::size_t data = 0;
    std::size_t pilot_like = 0;
    for (std::size_t j = k + 1; j < k + 1 + LOOK && j + 1 < edges.size(); ++j) {
        const double next = edges[j + 1].position - edges[j].position;
        if (std::fabs(next - pilot) <= 0.1 * pilot)
            ++pilot_like;
        else if (next > 0.25 * pilot && next < 0.9 * pilot)
            ++data;
    }
    return data >= LOOK / 2 && 2 * pilot_like < LOOK;
}

// The edge, among the next few from `k` on, from which two pulses in a row
// are pilot pulses of width `pilot` again; 0 when there is none.
std::size_t pilot_resumes(const std::vector<SignalEdge>& edges, std::size_t k, double pilot)
{
    constexpr std::size_t LOOK = 4;
    const auto is_pilot = [&](std::size_t j) {
        return std::fabs(edges[j + 1].position - edges[j].position - pilot) <= PILOT_TOLERANCE * pilot;
    };
    for (std::size_t j = k; j < k + LOOK && j + 2 < edges.size(); ++j)
        if (is_pilot(j) && is_pilot(j + 1))
            return j;
    return 0;
}

// The pilot pulses from edge `k` to edge `j` where these lie on the pilot's
// own beat: a whole number of pulses of width `pilot` apart (within a
// quarter of one), and of the sign that many pulses give. Noise that splits
// a pulse or moves an edge leaves the beat as it was; 0 where it does not.
std::int32_t pulses_on_beat(const std::vector<SignalEdge>& edges, std::size_t k, std::size_t j, double pilot)
{
    const double pulses = (edges[j].position - edges[k].position) / pilot;
    const double whole = std::round(pulses);
    if (whole < 1.0 || std::fabs(pulses - whole) > 0.25)
        return 0;
    const auto n = static_cast<std::int32_t>(whole);
    return (edges[j].rising == edges[k].rising) == (n % 2 == 0) ? n : 0;
}

// Whether the pilot goes on after a sync that begins at the edge `k`: most
// of the next PILOT_GOES_ON edges keep in step with one another on the beat
// of pulses of width `pilot`. Noise deep in a long pilot now and then splits
// a pulse into two short ones and a rest, which look like a sync, and the
// pilot goes on in step after it; the data after a true sync are pulses of
// 0.39 and 0.79 pilot widths (a 0 and a 1 bit), whose edges keep to no beat
// of the pilot's. The step is taken as the edges' own mean phase, not that of
// the edge `k`, which the noise may have moved.
bool pilot_goes_on(const std::vector<SignalEdge>& edges, std::size_t k, double pilot)
{
    constexpr std::size_t PILOT_GOES_ON = 24;
    const std::size_t last = std::min(k + PILOT_GOES_ON, edges.size() - 1);
    if (last <= k)
        return false;
    // Each edge's phase in the pilot's cycle of two pulses, taken from the
    // edge `k`: an edge of the other sign belongs half a cycle on.
    std::vector<double> phases;
    double sine = 0.0;
    double cosine = 0.0;
    for (std::size_t j = k + 1; j <= last; ++j) {
        const double phase = std::numbers::pi * ((edges[j].position - edges[k].position) / pilot +
                                                 (edges[j].rising != edges[k].rising ? 1.0 : 0.0));
        phases.push_back(phase);
        sine += std::sin(phase);
        cosine += std::cos(phase);
    }
    const double mean = std::atan2(sine, cosine);
    std::size_t in_step = 0;
    for (const double phase : phases)
        in_step += std::fabs(std::remainder(phase - mean, 2.0 * std::numbers::pi)) <= 0.25 * std::numbers::pi;
    if (5 * in_step >= 3 * PILOT_GOES_ON)
        return true;
    // A split a few pulses before the true sync leaves too few pilot pulses
    // after it for the step, but those few follow right away, one after
    // another, as wide as the pilot's within a tenth; the 1 bits' pulses are
    // a fifth shorter.
    constexpr std::size_t PILOT_RIGHT_AFTER = 3;
    std::size_t run = 0;
    for (std::size_t j = k + 2; j < k + 5 + PILOT_RIGHT_AFTER && j < last; ++j) {
        run = std::fabs(edges[j + 1].position - edges[j].position - pilot) <= 0.1 * pilot ? run + 1 : 0;
        if (run == PILOT_RIGHT_AFTER)
            return true;
    }
    return false;
}

// The pilot's pulses between two edges of a run: one for each edge-to-edge
// pulse of about the pilot's width `pilot`, and between those, as many as fit
// in the time of the pulses that noise split or moved.
double pilot_pulses(const std::vector<SignalEdge>& edges, std::size_t first, std::size_t last, double pilot)
{
    double pulses = 0.0;
    double broken = 0.0;  // the time of the latest pulses that are not
    for (std::size_t k = first; k < last; ++k) {
        const double width = edges[k + 1].position - edges[k].position;
        if (std::fabs(width - pilot) <= PILOT_TOLERANCE * pilot) {
            pulses += 1.0 + std::round(broken / pilot);
            broken = 0.0;
        } else {
            broken += width;
        }
    }
    return pulses + std::max(std::round(broken / pilot), broken > 0.0 ? 1.0 : 0.0);
}

// The pilot's pulse width, measured over its last MEASURE_PULSES pulses
// before the edge `sync` (from the edge `first` that begins them on).
double measured_pulse(const std::vector<SignalEdge>& edges, std::size_t first, std::size_t sync, double pilot)
{
    return (edges[sync].position - edges[first].position) / pilot_pulses(edges, first, sync, pilot);
}

std::size_t measure_from(std::size_t run_first, std::size_t sync)
{
    return sync - std::min<std::size_t>(sync - run_first, MEASURE_PULSES);
}

void measure_pilot(const StretchSignal& signal, const std::vector<SignalEdge>& edges, std::size_t run_first,
                   std::size_t sync, double pilot, RescueLock& lock)
{
    const std::size_t first = measure_from(run_first, sync);
    const double span = edges[sync].position - edges[first].position;
    lock.pilot_start = edges[run_first].position;
    lock.unit = measured_pulse(edges, first, sync, pilot) * UNIT_PER_PILOT;
    double sum = 0.0;
    for (std::size_t k = first; k < sync; ++k)
        sum += std::fabs(integrate(signal, edges[k].position, edges[k + 1].position));
    lock.amplitude = sum / span;
}

// Where the pilot began: noise may have broken the run of even pulses that
// ended in the sync, so the start is where the signal rises out of the
// silence before, the envelope reaching half its height on the run.
double pilot_start(const StretchSignal& signal, double from, double run_start, double sync)
{
    const double half = 0.5 * envelope_mean(envelope_at(signal, static_cast<std::int64_t>((run_start + sync) / 2)));
    Envelope envelope = envelope_at(signal, static_cast<std::int64_t>(run_start));
    const auto first = static_cast<std::int64_t>(from);
    while (envelope.centre > first) {
        step_envelope(envelope, -1);
        if (envelope_mean(envelope) <= half)
            return std::min(run_start, static_cast<double>(envelope.centre + 1));
    }
    return std::min(run_start, static_cast<double>(envelope.centre));
}

}  // namespace

bool lock_pilot(const StretchSignal& signal, const std::vector<SignalEdge>& edges, double from, RescueLock& lock)
{
    const auto begin = std::lower_bound(edges.begin(), edges.end(), from,
                                        [](const SignalEdge& edge, double at) { return edge.position < at; });
    std::size_t run_first = 0;
    std::int32_t run = 0;  // pulses in the current run
    double mean = 0.0;     // their mean width, over the latest 64 at most
    for (auto k = static_cast<std::size_t>(begin - edges.begin()); k + 3 < edges.size(); ++k) {
        const double width = edges[k + 1].position - edges[k].position;
        if (run > 0 && std::fabs(width - mean) <= PILOT_TOLERANCE * mean) {
            ++run;
            mean += (width - mean) / std::min(run, 64);
            continue;
        }
        if (run >= PILOT_MIN_PULSES) {
            const double second = edges[k + 2].position - edges[k + 1].position;
            const bool sync = is_sync(width, second, mean);
            const bool swallowed = !sync && is_swallowed_sync(edges, k, mean);
            // Noise in a pilot may look like its end; where the pilot goes
            // on after it, the run goes on (below).
            const bool ends = (sync || swallowed) &&
                              !pilot_goes_on(edges, k, measured_pulse(edges, measure_from(run_first, k), k, mean));
            if (ends && sync) {
                measure_pilot(signal, edges, run_first, k, mean, lock);
                lock.pilot_start = pilot_start(signal, from, lock.pilot_start, edges[k].position);
                lock.data_start = edges[k + 2].position;
                lock.polarity = edges[k].rising ? 1 : -1;
                // Before a 0 bit, a swallowed sync makes a pulse about as
                // wide as the pilot's, the last of the run, and the first 0
                // bit's pulses look like the sync.
                lock.other_start = edges[k - 1].position + SYNC_PER_PILOT * mean;
                lock.other_polarity = edges[k - 1].rising ? 1 : -1;
                return true;
            }
            if (ends && swallowed) {
                // The bits begin a sync's width into the long pulse, in its
                // sign; or, where it was the last pilot pulse, at its end,
                // in the other sign.
                measure_pilot(signal, edges, run_first, k, mean, lock);
                lock.pilot_start = pilot_start(signal, from, lock.pilot_start, edges[k].position);
                lock.data_start = edges[k].position + SYNC_PER_PILOT * mean;
                lock.polarity = edges[k].rising ? 1 : -1;
                lock.other_start = edges[k + 1].position;
                lock.other_polarity = -lock.polarity;
                return true;
            }
        }
        // A dropout or a click breaks a long pilot for a pulse or two, and
        // heavy noise splits a pulse or moves an edge now and then; where the
        // pilot resumes right after, the run goes on (so that the sync after
        // a short rest of pilot is still found). A run that is not yet long
        // goes on only where the pilot resumes on its beat: noise in a pause
        // does not keep to one.
        if (run >= BRIDGED_RUN) {
            const std::size_t resumes = pilot_resumes(edges, k + 1, mean);
            const std::int32_t bridged = resumes > 0 ? pulses_on_beat(edges, k, resumes, mean) : 0;
            if (bridged > 0 || (resumes > 0 && run >= PILOT_MIN_PULSES)) {
                run += std::max(bridged, 1);
                k = resumes - 1;
                continue;
            }
        }
        run = in_pilot_range(width) ? 1 : 0;
        run_first = k;
        mean = width;
    }
    return false;
}
