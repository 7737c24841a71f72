// The sliding-window analyser: reduces a window of `window_len` samples
// centred on the cursor to its mean, its mean absolute deviation (`level`, the
// signal's amplitude) and `shape`, a normalised correlation with one period of
// a sine. `shape` is large and positive where the signal falls through the
// middle of the window and negative where it rises.
#pragma once

#include <cstdint>

struct SampleStore;

constexpr std::int32_t WINDOW_MIN = 7;
constexpr std::int32_t WINDOW_MAX = 100;

struct Analyser {
    std::int32_t window_len = 30;  // N, samples in the window
    float window_mean = 0.0f;      // mean of the window
    float level = 0.0f;            // mean absolute deviation from the mean
    float shape = 0.0f;            // 85 x sine correlation / sum of absolute deviations
};

// Analyses the sample at the cursor and advances the cursor by one slot. The
// three results then describe the sample at cursor - 1. The window must lie
// inside the buffer; the edge detector guarantees it.
void analyse_step(Analyser& analyser, SampleStore& store);
