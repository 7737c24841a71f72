// Pulse trains for the decoder of other timings, made pulse by pulse in
// T-states of the 3.5 MHz clock, as a TZX player would play them at 48 kHz.
#pragma once

#include <cstdint>
#include <vector>

#include "decoder/loaders/pulse_measurer.h"

namespace test_support {

inline constexpr double SAMPLES_PER_TSTATE = 48000.0 / 3500000.0;

struct Train {
    std::vector<TapePulse> pulses;
    double at = 0.0;
    bool high = true;
    void pulse(double tstates, float level = 10000.0f)
    {
        const double width = tstates * SAMPLES_PER_TSTATE;
        pulses.push_back({at, width, level, high});
        at += width;
        high = !high;
    }
    void silence(double ms) { pulse(ms * 3500.0, 50.0f); }
    void tone(double tstates, int count)
    {
        for (int k = 0; k < count; ++k)
            pulse(tstates);
    }
    void bytes(const std::vector<std::uint8_t>& data, double zero, double one, int last_bits = 8)
    {
        for (std::size_t i = 0; i < data.size(); ++i)
            for (int b = 0; b < (i + 1 == data.size() ? last_bits : 8); ++b) {
                const double width = (data[i] >> (7 - b)) & 1 ? one : zero;
                pulse(width);
                pulse(width);
            }
    }
};

}  // namespace test_support
