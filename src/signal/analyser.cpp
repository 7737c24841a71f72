#include "signal/analyser.h"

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

}  // namespace

void analyse_step(Analyser& analyser, SampleStore& store)
{
    const std::int32_t n = analyser.window_len < 1 ? 1 : analyser.window_len;
    const float* x = store.sample_buf.data() + (store.cursor - n / 2);

    double sum = 0.0;
    for (std::int32_t k = 0; k < n; ++k)
        sum += x[k];
    const double reciprocal = 1.0 / n;
    const float mean = static_cast<float>(sum * reciprocal);
    const double mean_d = mean;

    double deviation = 0.0;
    for (std::int32_t k = 0; k < n; ++k)
        deviation += std::fabs(static_cast<double>(x[k]) - mean_d);
    // A constant window (silence, the zero tail) has no deviation at all.
    if (deviation == 0.0)
        deviation = static_cast<double>(1e-30f);

    std::vector<double> spare;
    const double* sines;
    if (n <= WINDOW_MAX) {
        sines = sine_tables().terms[n].data();
    } else {
        spare = SineTables::make_terms(n);
        sines = spare.data();
    }
    double correlation = 0.0;
    for (std::int32_t k = 0; k < n; ++k)
        correlation += sines[k] * (static_cast<double>(x[k]) - mean_d);

    analyser.window_mean = mean;
    analyser.shape = static_cast<float>((correlation / deviation) * 85.0);
    analyser.level = static_cast<float>(deviation * static_cast<double>(static_cast<float>(reciprocal)));
    ++store.cursor;
}
