// One stretch of a recording read again, as the decoders that read it again
// see it (the rescue, the decoders of other timings, the checks of a block's
// ends): the samples with their slow drift (DC offset, rumble, mains hum)
// taken out, and a lightly smoothed copy for finding the zero crossings and
// the amplitude envelope.
//
// Such a decoder reads a stretch after the first pass has gone past it, so
// it works on its own copy of the samples and knows nothing of the sample
// store; positions here are indices into the stretch. A long block makes a
// long stretch (a 48 KB block lasts about five minutes), so only these two
// copies are kept, four bytes a sample each; sums are taken as needed.
#pragma once

#include <cstdint>
#include <vector>

struct StretchSignal {
    std::vector<float> level;   // the samples with all below DRIFT_CUTOFF_HZ taken out
    std::vector<float> smooth;  // `level` averaged over `smooth_width` samples
    std::int32_t smooth_width = 0;
};

// Below this frequency everything is taken out before edges are judged: a
// DC offset wandering with the deck, rumble, and mains hum (50 or 60 Hz) with
// its first harmonics, which would otherwise move every zero crossing. The
// tape's own tones lie well above it: the pilot at 807 Hz (645 Hz on a tape
// 20 % slow), the bits at 1022 and 2043 Hz; and since every bit is a whole
// cycle with equal high and low halves, no run of ones or zeros has much
// below it. Applied forwards and backwards, it shifts no edge.
constexpr double DRIFT_CUTOFF_HZ = 300.0;
// Samples over which the envelope is taken: about four pilot cycles.
constexpr std::int32_t ENVELOPE_WINDOW = 241;

// Takes everything below DRIFT_CUTOFF_HZ out of `samples`, in place.
void take_out_drift(std::vector<float>& samples);

// Builds `level` from the samples (taking their storage) and `smooth` with
// the given (odd) width.
void prepare_signal(std::vector<float>&& samples, std::int32_t smooth_width, StretchSignal& signal);

// Centred moving average of `in` over `width` samples (odd), the window cut
// short at both ends of the stretch.
void moving_average(const std::vector<float>& in, std::int32_t width, std::vector<float>& out);

// Smooths `level` again with another width.
void resmooth_signal(StretchSignal& signal, std::int32_t smooth_width);

// The integral of `level` from position `from` to `to` (from <= to), the
// signal taken as constant over each sample's interval [i, i + 1). Positions
// outside the stretch count as silence.
double integrate(const StretchSignal& signal, double from, double to);

// The envelope: the mean of |smooth| over ENVELOPE_WINDOW samples centred on
// a position, kept up to date as the position moves one sample at a time.
struct Envelope {
    const std::vector<float>* smooth;
    std::int64_t centre = 0;
    double sum = 0.0;
    std::int64_t count = 0;
};
Envelope envelope_at(const StretchSignal& signal, std::int64_t centre);
void step_envelope(Envelope& envelope, int direction);  // +1 or -1
inline double envelope_mean(const Envelope& envelope)
{
    return envelope.count > 0 ? envelope.sum / static_cast<double>(envelope.count) : 0.0;
}
