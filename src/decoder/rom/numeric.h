// Conversions the decoder makes from real numbers to sample positions and
// counts. Every conversion truncates toward zero; values beyond the 32-bit
// range (which only a broken signal can produce) saturate instead of wrapping.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

inline std::int32_t trunc_to_i32(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    if (value <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}
