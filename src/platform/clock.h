// Seconds on a clock that only moves forward, for pacing what a person sees.
#pragma once

#include <ctime>

inline double monotonic_seconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9;
}
