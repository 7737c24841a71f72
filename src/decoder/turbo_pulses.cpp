/*
 * Turns a stretch of samples into pulses, one between each two neighbouring edges, using buffers
 * kept in the scratch from call to call.
 */
#include "decoder/turbo_pulses.h"

#include <cmath>

namespace {

constexpr std::int32_t SMOOTHING = 3;  // samples

void pulses_of(const RescueSignal& signal, const std::vector<RescueEdge>& edges, std::vector<TapePulse>& pulses)
{
    pulses.clear();
    // Without edges, the unsigned size() - 1 below would wrap to a huge count.
    if (edges.size() < 2)
        return;
    pulses.reserve(edges.size() - 1);
    for (std::size_t k = 0; k + 1 < edges.size(); ++k) {
        const double from = edges[k].position;
        const double width = edges[k + 1].position - from;
        // A pulse below zero has a negative area; its size over the width is the mean level: -600
        // over 20 samples gives 30.
        const double area = std::fabs(integrate(signal, from, edges[k + 1].position));
        pulses.push_back({from, width, static_cast<float>(width > 0.0 ? area / width : 0.0), edges[k].rising});
    }
}

}  // namespace

void find_pulses(PulseScratch& scratch)
{
    RescueSignal& signal = scratch.signal;
    prepare_signal(std::move(scratch.samples), SMOOTHING, signal);
    find_edges(signal, 0, static_cast<std::int32_t>(signal.level.size()), scratch.edges);
    pulses_of(signal, scratch.edges, scratch.pulses);
    // The samples' storage serves the next stretch.
    scratch.samples = std::move(signal.level);
    // Clearing drops the old values but keeps the capacity.
    scratch.samples.clear();
}
