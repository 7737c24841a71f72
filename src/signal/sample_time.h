// Time in the recording: every recording is decoded as 48,000 samples per
// second, and sample positions are shown as minutes and seconds.
#pragma once

#include <cstdint>
#include <string>

constexpr std::int32_t SAMPLES_PER_SECOND = 48000;

// Minutes and seconds of a sample position or count, "%02d:%02d", truncated
// (minutes of 100 and more take more digits).
std::string time_stamp(std::int32_t samples);
