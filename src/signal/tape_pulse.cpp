#include "signal/tape_pulse.h"

#include <cmath>

#include "signal/stretch_signal.h"

void measure_pulses(const StretchSignal& signal, const std::vector<SignalEdge>& edges, std::vector<TapePulse>& pulses)
{
    pulses.clear();
    if (edges.size() < 2)
        return;
    pulses.reserve(edges.size() - 1);
    for (std::size_t k = 0; k + 1 < edges.size(); ++k) {
        const double from = edges[k].position;
        const double width = edges[k + 1].position - from;
        const double area = std::fabs(integrate(signal, from, edges[k + 1].position));
        const bool quiet = edges[k + 1].step;
        pulses.push_back({from, width, static_cast<float>(width > 0.0 ? area / width : 0.0), edges[k].rising, quiet});
    }
}
