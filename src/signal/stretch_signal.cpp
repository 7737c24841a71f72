#include "signal/stretch_signal.h"

#include <algorithm>
#include <cmath>

#include "signal/filter_section.h"

namespace {

constexpr std::int64_t ENVELOPE_HALF = ENVELOPE_WINDOW / 2;

// A fourth-order Butterworth high-pass over the samples from `first` to
// `last`, in place. The first sample's level is taken as the filter's past,
// so that an offset at the start of a stretch gives no step.
template <typename It>
void high_pass(It first, It last)
{
    // Two sections of a Butterworth high-pass at DRIFT_CUTOFF_HZ.
    FilterSection low_q = high_pass_section(DRIFT_CUTOFF_HZ, 0.54119610);
    FilterSection high_q = high_pass_section(DRIFT_CUTOFF_HZ, 1.30656296);
    const double before = *first;
    for (It it = first; it != last; ++it)
        *it = static_cast<float>(high_q.step(low_q.step(static_cast<double>(*it) - before)));
}

}  // namespace

void moving_average(const std::vector<float>& in, std::int32_t width, std::vector<float>& out)
{
    const auto n = static_cast<std::int64_t>(in.size());
    out.resize(in.size());
    const std::int64_t half = width / 2;
    double sum = 0.0;
    std::int64_t lo = 0;  // the window is [lo, hi)
    std::int64_t hi = 0;
    for (std::int64_t i = 0; i < n; ++i) {
        for (; hi < std::min(n, i + half + 1); ++hi)
            sum += in[static_cast<std::size_t>(hi)];
        for (; lo < i - half; ++lo)
            sum -= in[static_cast<std::size_t>(lo)];
        out[static_cast<std::size_t>(i)] = static_cast<float>(sum / static_cast<double>(hi - lo));
    }
}

void take_out_drift(std::vector<float>& x)
{
    if (x.empty())
        return;
    // Forwards, then backwards over the result: the phase shifts cancel,
    // so no edge moves, and the slope is that of both passes together.
    high_pass(x.begin(), x.end());
    high_pass(x.rbegin(), x.rend());
}

void prepare_signal(std::vector<float>&& samples, std::int32_t smooth_width, StretchSignal& signal)
{
    signal.level = std::move(samples);
    take_out_drift(signal.level);
    resmooth_signal(signal, smooth_width);
}

void resmooth_signal(StretchSignal& signal, std::int32_t smooth_width)
{
    signal.smooth_width = smooth_width | 1;
    moving_average(signal.level, signal.smooth_width, signal.smooth);
}

double integrate(const StretchSignal& signal, double from, double to)
{
    const auto n = static_cast<double>(signal.level.size());
    from = std::clamp(from, 0.0, n);
    to = std::clamp(to, 0.0, n);
    if (to <= from)
        return 0.0;
    const auto first = static_cast<std::size_t>(from);
    const auto last = static_cast<std::size_t>(to);
    const std::vector<float>& level = signal.level;
    if (first == last)
        return (to - from) * level[first];
    double sum = (static_cast<double>(first + 1) - from) * level[first];
    for (std::size_t i = first + 1; i < last; ++i)
        sum += level[i];
    if (last < level.size())
        sum += (to - static_cast<double>(last)) * level[last];
    return sum;
}

Envelope envelope_at(const StretchSignal& signal, std::int64_t centre)
{
    Envelope envelope{&signal.smooth, centre, 0.0, 0};
    const auto n = static_cast<std::int64_t>(signal.smooth.size());
    for (std::int64_t i = std::max<std::int64_t>(0, centre - ENVELOPE_HALF); i <= std::min(n - 1, centre + ENVELOPE_HALF);
         ++i) {
        envelope.sum += std::fabs(signal.smooth[static_cast<std::size_t>(i)]);
        ++envelope.count;
    }
    return envelope;
}

void step_envelope(Envelope& envelope, int direction)
{
    const std::vector<float>& s = *envelope.smooth;
    const auto n = static_cast<std::int64_t>(s.size());
    // The sample that enters on the side moved to, and the one that leaves.
    const std::int64_t enters = envelope.centre + direction * (ENVELOPE_HALF + 1);
    const std::int64_t leaves = envelope.centre - direction * ENVELOPE_HALF;
    if (enters >= 0 && enters < n) {
        envelope.sum += std::fabs(s[static_cast<std::size_t>(enters)]);
        ++envelope.count;
    }
    if (leaves >= 0 && leaves < n) {
        envelope.sum -= std::fabs(s[static_cast<std::size_t>(leaves)]);
        --envelope.count;
    }
    envelope.centre += direction;
}
