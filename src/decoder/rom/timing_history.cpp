/*
 * Seeds the ring with evenly spaced boundaries, so a unit can be estimated before real ones have
 * filled the span.
 */
#include "decoder/rom/timing_history.h"

#include <cmath>

void prime_history(TimingHistory& history, double newest, double step, std::int32_t span)
{
    history.slots[history.pos] = newest;
    // The cast wraps the index: with pos 3 and j 5 the boundary lands in slot 254.
    for (std::int32_t j = 1; j <= span; ++j)
        history.slots[static_cast<std::uint8_t>(history.pos - j)] = newest - j * step;
    ++history.pos;
}

bool reestimate_unit(const TimingHistory& history, std::int32_t span, float& unit)
{
    // A span of 256 would wrap onto the newest slot itself and measure zero.
    if (span < 1 || span > 255)
        return false;
    const std::uint8_t newest = static_cast<std::uint8_t>(history.pos - 1);
    const double estimate =
        (history.slots[newest] - history.slots[static_cast<std::uint8_t>(newest - span)]) / span;
    // A unit of less than a sample would stall every later division by it.
    if (!std::isfinite(estimate) || estimate < 1.0)
        return false;
    unit = static_cast<float>(estimate);
    return true;
}
