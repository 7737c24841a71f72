// Reading a stretch of the recording again, after the first pass has gone
// past it: the decoders that look at a stretch twice (the rescue, the
// decoders of other timings, the checks of a block's ends) get one of these.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Reads `count` samples (48 kHz) from position `first` into `samples`;
// false, with `error` set, when they cannot be read.
using StretchReader =
    std::function<bool(std::int64_t first, std::int32_t count, std::vector<float>& samples, std::string& error)>;

// Reads the same stretch unconverted, at the recording's own rate (set in
// `rate`): enough to tell a silence, for less than converting it.
using UnconvertedReader = std::function<bool(std::int64_t first, std::int32_t count, std::vector<float>& samples,
                                             int& rate, std::string& error)>;
