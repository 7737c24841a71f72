#include "signal/analyser.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "signal/sample_store.h"

namespace {

constexpr double TWO_PI = 6.283185307179586;

// sin(2 pi k / N) for every k < N, with the argument formed as (k x (1/N)) x 2 pi
// in double precision. The terms depend only on k and N, so they are tabled
// once for every window length the detector can choose.
struct SineTables {
    std::array<std::vector<double>, WINDOW_MAX + 1> terms;

    SineTables()
    {
        for (std::int32_t n = 1; n <= WINDOW_MAX; ++n)
            terms[n] = make_terms(n);
    }

    static std::vector<double> make_terms(std::int32_t n)
    {
        std::vector<double> t(n);
        const double reciprocal = 1.0 / n;
        for (std::int32_t k = 0; k < n; ++k)
            t[k] = std::sin((k * reciprocal) * TWO_PI);
        return t;
    }
};

const SineTables& sine_tables()
{
    static const SineTables tables;
    return tables;
}

// Analyses `count` consecutive centres from slot `first` with window length n.
// For centre j the window is the n slots from first + j - floor(n/2). Each
// lane j adds its own terms in window order, as a window analysed alone would.
// Built for wider vector units where the processor has them; the operations
// and their order are the same in every version. The versions are chosen at
// load time through the ELF loader's indirect functions; a Windows program
// (PE) has no such functions and gets the default version alone.
#if defined(__ELF__)
__attribute__((target_clones("avx2", "default")))
#endif
void analyse_batch(AnalysisBatch& batch, const float* buf, std::int32_t first, std::int32_t count,
                   std::int32_t n, const double* sines)
{
    const float* x = buf + (first - n / 2);
    double xd[ANALYSIS_BATCH + WINDOW_MAX] = {};
    const std::int32_t span = count + n - 1;
    for (std::int32_t i = 0; i < span; ++i)
        xd[i] = x[i];

    const double reciprocal = 1.0 / n;
    double sum[ANALYSIS_BATCH] = {};
    for (std::int32_t k = 0; k < n; ++k)
        for (std::int32_t j = 0; j < ANALYSIS_BATCH; ++j)
            sum[j] += xd[k + j];
    double mean[ANALYSIS_BATCH];
    for (std::int32_t j = 0; j < ANALYSIS_BATCH; ++j) {
        const float m = static_cast<float>(sum[j] * reciprocal);
        batch.window_mean[j] = m;
        mean[j] = m;
    }

    double deviation[ANALYSIS_BATCH] = {};
    double correlation[ANALYSIS_BATCH] = {};
    for (std::int32_t k = 0; k < n; ++k) {
        const double* row = xd + k;
        const double weight = sines[k];
        for (std::int32_t j = 0; j < ANALYSIS_BATCH; ++j) {
            const double d = row[j] - mean[j];
            deviation[j] += std::fabs(d);
            correlation[j] += weight * d;
        }
    }

    const double level_factor = static_cast<float>(reciprocal);
    for (std::int32_t j = 0; j < count; ++j) {
        // A constant window (silence, the zero tail) has no deviation at all.
        const double d = deviation[j] == 0.0 ? static_cast<double>(1e-30f) : deviation[j];
        batch.shape[j] = static_cast<float>((correlation[j] / d) * 85.0);
        batch.level[j] = static_cast<float>(d * level_factor);
    }
}

}  // namespace

void analyse_step(Analyser& analyser, SampleStore& store)
{
    const std::int32_t n = std::clamp(analyser.window_len, 1, WINDOW_MAX);
    const std::int32_t c = store.cursor;
    AnalysisBatch& batch = analyser.batch;
    if (batch.count == 0 || batch.generation != store.generation || batch.window_len != n ||
        c < batch.first_slot || c >= batch.first_slot + batch.count) {
        // Analyse this centre and the ones after it, as far as the buffer goes.
        const std::int32_t room = static_cast<std::int32_t>(store.sample_buf.size()) - (c + n - n / 2);
        const std::int32_t count = std::clamp(room + 1, 1, ANALYSIS_BATCH);
        analyse_batch(batch, store.sample_buf.data(), c, count, n, sine_tables().terms[n].data());
        batch.first_slot = c;
        batch.count = count;
        batch.window_len = n;
        batch.generation = store.generation;
    }
    const std::int32_t j = c - batch.first_slot;
    analyser.window_mean = batch.window_mean[j];
    analyser.level = batch.level[j];
    analyser.shape = batch.shape[j];
    store.cursor = c + 1;
}
