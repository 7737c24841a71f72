#include "decoder/rescue/signal_before_block.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "decoder/rescue/rescue_lock.h"
#include "signal/stretch_signal.h"

namespace {

// The stretch read: enough before the data start for the sync, some lost
// bits and a run of pilot pulses, enough after it for a few dozen bits, and
// a margin at both ends where the high-pass settles.
constexpr std::int32_t BEFORE_SAMPLES = 2400;
constexpr std::int32_t AFTER_SAMPLES = 1440;
constexpr std::int32_t MARGIN_SAMPLES = 480;
// Smoothing for the zero crossings: well under a sync pulse at nominal speed.
constexpr std::int32_t SMOOTHING = 7;

// A run of pilot pulses: this many in a row, each within this share of
// their median. Its last pulse lies at most this many pulses before the
// data start (the sync and the lost bits between).
constexpr std::size_t RUN_PULSES = 16;
constexpr double RUN_TOLERANCE = 0.2;
constexpr std::size_t FARTHEST_RUN_END = 40;

// A pulse starting this many units before the data start belongs to the data.
constexpr double START_TOLERANCE = 0.3;

// Pulse lengths against the pilot pulse (2168 T-states). Data pulses longer
// than LONG_PULSE are one bits' pulses (1710): on a tape they are 0.79 of the
// pilot's, so where their mean reaches PILOT_LIKE the "pilot" was a run of
// one bits.
constexpr double LONG_PULSE = 0.6;
constexpr double PILOT_LIKE = 0.9;
constexpr std::size_t LONG_PULSES_MIN = 4;
// The first pass counts the first bit from a data unit before the end of
// the sync pulses (667 and 735): on a whole block that reference lies this
// far after the pilot's last edge (a little before it). Lost bits move it
// later by a zero bit (855 twice) at least; a sync that a muffled head ran
// into the last pilot pulse makes one pulse wider than any of the data's
// instead.
constexpr double REFERENCE_AFTER_PILOT = (667.0 + 735.0 - 1710.0) / 2168.0;
constexpr double LOST_BITS_MIN = 0.4;
constexpr double WIDEST_DATA_PULSE = 0.95;

struct Pulse {
    double start;
    double width;
};

// Whether the RUN_PULSES pulses ending at `last` are of one width.
bool even_run(const std::vector<Pulse>& pulses, std::size_t last, double& mean)
{
    std::vector<double> widths;
    for (std::size_t k = last + 1 - RUN_PULSES; k <= last; ++k)
        widths.push_back(pulses[k].width);
    std::vector<double> sorted = widths;
    std::nth_element(sorted.begin(), sorted.begin() + RUN_PULSES / 2, sorted.end());
    const double median = sorted[RUN_PULSES / 2];
    mean = 0.0;
    for (const double w : widths) {
        if (std::fabs(w - median) > RUN_TOLERANCE * median)
            return false;
        mean += w;
    }
    mean /= RUN_PULSES;
    return true;
}

}  // namespace

std::string doubt_of_start(const StretchReader& read, std::int32_t data_start, double unit)
{
    if (!read || !(unit > 0.0))
        return {};
    const std::int64_t first = static_cast<std::int64_t>(data_start) - BEFORE_SAMPLES - MARGIN_SAMPLES;
    const std::int32_t count = BEFORE_SAMPLES + AFTER_SAMPLES + 2 * MARGIN_SAMPLES;
    std::vector<float> samples;
    std::string error;
    if (!read(first, count, samples, error) || samples.size() < static_cast<std::size_t>(count))
        return {};
    StretchSignal signal;
    prepare_signal(std::move(samples), SMOOTHING, signal);
    std::vector<SignalEdge> edges;
    find_edges(signal, MARGIN_SAMPLES, count - MARGIN_SAMPLES, edges);

    // The pulses between the edges, and the first of the data.
    const double start = BEFORE_SAMPLES + MARGIN_SAMPLES;
    std::vector<Pulse> pulses;
    for (std::size_t k = 1; k < edges.size(); ++k)
        pulses.push_back({edges[k - 1].position, edges[k].position - edges[k - 1].position});
    std::size_t data = 0;
    while (data < pulses.size() && pulses[data].start < start - START_TOLERANCE * unit)
        ++data;

    // The last run of even pulses before the data: the pilot.
    double pilot = 0.0;
    std::size_t run_end = 0;
    bool found = false;
    for (std::size_t last = data; last-- > 0 && last + 1 >= RUN_PULSES && data - last <= FARTHEST_RUN_END + 1;) {
        if (even_run(pulses, last, pilot)) {
            run_end = last;
            found = true;
            break;
        }
    }
    if (!found)
        return {};

    // The one bits' pulses after the data start.
    double long_sum = 0.0;
    std::size_t long_count = 0;
    for (std::size_t k = data; k < pulses.size(); ++k)
        if (pulses[k].width > LONG_PULSE * pilot) {
            long_sum += pulses[k].width;
            ++long_count;
        }
    if (long_count >= LONG_PULSES_MIN && long_sum / static_cast<double>(long_count) >= PILOT_LIKE * pilot)
        return "it starts in the middle of data: the pulses taken for its pilot are as long as its one bits'";

    // What lies between the pilot and the data start: the sync alone, or
    // the sync and whole bits.
    const double pilot_end = pulses[run_end].start + pulses[run_end].width;
    const double late = (start - pilot_end) / pilot - REFERENCE_AFTER_PILOT;
    const bool data_pulses_only = std::all_of(pulses.begin() + static_cast<std::ptrdiff_t>(run_end) + 1,
                                              pulses.begin() + static_cast<std::ptrdiff_t>(data),
                                              [&](const Pulse& p) { return p.width < WIDEST_DATA_PULSE * pilot; });
    if (late >= LOST_BITS_MIN && data_pulses_only)
        return "its bits begin later than its sync: the first of them were lost";
    return {};
}
