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

constexpr std::int32_t ANALYSIS_BATCH = 32;  // centres analysed together

// Results for a run of consecutive centres, computed together: the detector
// walks the buffer one sample at a time, and the sums of neighbouring
// windows are independent of each other, so they are formed side by side.
// Each centre's sums are still added term by term in window order, so every
// result is exactly what a window analysed on its own gives.
struct AnalysisBatch {
    std::int32_t first_slot = 0;
    std::int32_t count = 0;          // 0: nothing held
    std::int32_t window_len = 0;
    std::uint64_t generation = 0;    // of the sample store the results came from
    float window_mean[ANALYSIS_BATCH];
    float level[ANALYSIS_BATCH];
    float shape[ANALYSIS_BATCH];
};

struct Analyser {
    std::int32_t window_len = 30;  // N, samples in the window
    float window_mean = 0.0f;      // mean of the window
    float level = 0.0f;            // mean absolute deviation from the mean
    float shape = 0.0f;            // 85 x sine correlation / sum of absolute deviations
    AnalysisBatch batch;
};

// Analyses the sample at the cursor and advances the cursor by one slot. The
// three results then describe the sample at cursor - 1. The window must lie
// inside the buffer; the edge detector guarantees it.
void analyse_step(Analyser& analyser, SampleStore& store);
