#include "signal/zero_crossings.h"

#include <algorithm>

#include "signal/stretch_signal.h"

namespace {

// The hysteresis is this fraction of the envelope.
constexpr double HYSTERESIS = 0.35;

}  // namespace

void find_edges(const StretchSignal& signal, std::int32_t from, std::int32_t to, std::vector<SignalEdge>& edges)
{
    edges.clear();
    const std::vector<float>& s = signal.smooth;
    to = std::min(to, static_cast<std::int32_t>(s.size()) - 1);
    from = std::max(0, from);
    if (from >= to)
        return;
    int state = 0;             // +1 above the upper threshold last, -1 below the lower
    double last_crossing = 0;  // the latest zero crossing, in the sample convention of `integrate`
    Envelope envelope = envelope_at(signal, from + 1);
    for (std::int32_t i = from; i < to; ++i) {
        const float a = s[static_cast<std::size_t>(i)];
        const float b = s[static_cast<std::size_t>(i) + 1];
        if ((a <= 0.0f) != (b <= 0.0f))
            // Sample i stands for the interval [i, i + 1): its value sits at i + 0.5.
            last_crossing = i + 0.5 + static_cast<double>(a) / (static_cast<double>(a) - b);
        if (i > from)
            step_envelope(envelope, 1);
        const auto threshold = static_cast<float>(HYSTERESIS * envelope_mean(envelope));
        if (state <= 0 && b > threshold) {
            if (state != 0)
                edges.push_back({last_crossing, true});
            state = 1;
        } else if (state >= 0 && b < -threshold) {
            if (state != 0)
                edges.push_back({last_crossing, false});
            state = -1;
        }
    }
}
