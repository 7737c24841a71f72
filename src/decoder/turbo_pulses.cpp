#include "decoder/turbo_pulses.h"

#include <cmath>

#include "decoder/rescue_lock.h"
#include "decoder/rescue_signal.h"

namespace {

constexpr std::int32_t SMOOTHING = 3;  // samples

}  // namespace

void find_pulses(std::vector<float>&& samples, std::vector<TapePulse>& pulses)
{
    pulses.clear();
    RescueSignal signal;
    prepare_signal(std::move(samples), SMOOTHING, signal);
    std::vector<RescueEdge> edges;
    find_edges(signal, 0, static_cast<std::int32_t>(signal.level.size()), edges);
    if (edges.size() < 2)
        return;
    pulses.reserve(edges.size() - 1);
    for (std::size_t k = 0; k + 1 < edges.size(); ++k) {
        const double from = edges[k].position;
        const double width = edges[k + 1].position - from;
        const double area = std::fabs(integrate(signal, from, edges[k + 1].position));
        pulses.push_back({from, width, static_cast<float>(width > 0.0 ? area / width : 0.0), edges[k].rising});
    }
}
