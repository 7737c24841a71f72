#include "decoder/rescue/signal_after_block.h"

#include <cmath>
#include <string>
#include <vector>


namespace {

// The signal is read from a little after the end (the last pulse's tail and
// the deck's ringing die away within it): where, within RESUME_SAMPLES of
// it, a stretch of some 20 pulses is loud all through, the signal goes on.
// A glitch that ended the block (a crease, a dropout) may last that long.
constexpr std::int32_t SKIP_SAMPLES = 96;
constexpr std::int32_t RESUME_SAMPLES = 48 * 60;
constexpr std::int32_t SPAN_SAMPLES = 960;
// Windows of about two 0-bit pulses: each holds an edge wherever data go on.
constexpr std::int32_t WINDOW = 48;
// A window is loud when its mean deviation from the stretch's mean is at
// least this share of the block's level.
constexpr double LOUD_SHARE = 0.3;
// A pilot pulse (2168 T-states) against the data unit (1710), and the share
// by which its pulses may differ from it.
constexpr double PILOT_PER_UNIT = 2168.0 / 1710.0;
constexpr double PILOT_TOLERANCE = 0.2;
// Data pulses against the unit, with room for the speed to wander, and the
// pulses that make data here.
constexpr double DATA_SHORTEST = 0.35;
constexpr double DATA_LONGEST = 1.2;
constexpr std::int32_t DATA_PULSES = 12;
// The crossings are taken with this share of the block's level as hysteresis.
constexpr double HYSTERESIS = 0.3;

// The pulses between the crossings of the mean, taken with hysteresis,
// look like data bits at the block's speed: nearly all of them half a unit
// (a 0 bit's) to a unit (a 1 bit's) long. Hiss gives shorter ones, the next
// block's pilot (as on tapes made without pauses) pulses of 1.27 units all
// through.
bool looks_like_data(const std::vector<float>& samples, double mean, double level, double unit)
{
    const double threshold = HYSTERESIS * level;
    int state = 0;
    double last = -1.0;
    std::int32_t pulses = 0;
    std::int32_t data = 0;
    std::int32_t pilot = 0;
    for (std::size_t k = 0; k < samples.size(); ++k) {
        const double v = samples[k] - mean;
        const int now = v > threshold ? 1 : v < -threshold ? -1 : state;
        if (now != state && state != 0) {
            const auto at = static_cast<double>(k);
            if (last >= 0.0) {
                const double width = (at - last) / unit;
                ++pulses;
                data += width >= DATA_SHORTEST && width <= DATA_LONGEST;
                pilot += std::fabs(width - PILOT_PER_UNIT) <= PILOT_TOLERANCE * PILOT_PER_UNIT;
            }
            last = at;
        }
        state = now;
    }
    return pulses >= DATA_PULSES && data * 5 >= pulses * 4 && pilot < pulses;
}

}  // namespace

bool ends_inside_signal(const StretchReader& read, float block_level, std::int32_t end, double unit)
{
    const double level = block_level;
    if (!read || !(level > 0.0) || !(unit > 0.0))
        return false;
    std::vector<float> samples;
    std::string error;
    const std::int32_t count = RESUME_SAMPLES + SPAN_SAMPLES;
    if (!read(static_cast<std::int64_t>(end) + SKIP_SAMPLES, count, samples, error) ||
        samples.size() < static_cast<std::size_t>(count))
        return false;
    // The level is measured against the mean of the stretch where the
    // signal resumes, so that a level held flat (a crease) is no signal.
    const auto loud_from = [&](std::size_t from, double& mean) {
        mean = 0.0;
        for (std::size_t k = from; k < from + SPAN_SAMPLES; ++k)
            mean += samples[k];
        mean /= SPAN_SAMPLES;
        for (std::size_t first = from; first + WINDOW <= from + SPAN_SAMPLES; first += WINDOW) {
            double deviation = 0.0;
            for (std::size_t k = first; k < first + WINDOW; ++k)
                deviation += std::fabs(samples[k] - mean);
            if (deviation < LOUD_SHARE * level * WINDOW)
                return false;
        }
        return true;
    };
    for (std::size_t from = 0; from <= static_cast<std::size_t>(RESUME_SAMPLES); from += WINDOW) {
        double mean = 0.0;
        if (loud_from(from, mean)) {
            const std::vector<float> span(samples.begin() + static_cast<std::ptrdiff_t>(from),
                                          samples.begin() + static_cast<std::ptrdiff_t>(from + SPAN_SAMPLES));
            return looks_like_data(span, mean, level, unit);
        }
    }
    return false;
}
