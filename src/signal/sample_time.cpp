/*
 * Formats sample counts as text using integer division.
 */
#include "signal/sample_time.h"

#include <cstdio>

std::string time_stamp(std::int32_t samples)
{
    const std::int32_t seconds = samples / SAMPLES_PER_SECOND;
    // The largest count, 2^31 - 1, gives "745:39".
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d", static_cast<int>(seconds / 60), static_cast<int>(seconds % 60));
    return text;
}
