#include "signal/channel_choice.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace {

constexpr double JUDGED_SECONDS = 90.0;
constexpr double WINDOW_SECONDS = 0.05;
// The band of the tape's tones: pilot, bits and sync, a little slow or fast.
constexpr double BAND_LOW_HZ = 300.0;
constexpr double BAND_HIGH_HZ = 4000.0;
// A window holds signal when its energy is at least this share of the loud
// windows' (the 90th percentile); the loud windows must stand this far above
// the quiet ones (the 10th) for there to be a signal at all.
constexpr double SIGNAL_SHARE = 0.25;
constexpr double SIGNAL_OVER_QUIET = 16.0;
// Or the loud ones hold signal at a level no hiss between blocks reaches
// (-26 dB of full scale, in the band).
constexpr double LOUD_RMS = 0.05;
constexpr std::size_t MIN_WINDOWS = 20;  // a second of signal

// One-pole high-pass and low-pass in a row: the band of one channel.
struct Band {
    double low_alpha, high_alpha;
    double high_state = 0.0, last_in = 0.0, low_state = 0.0;
    double step(double in)
    {
        high_state = high_alpha * (high_state + in - last_in);
        last_in = in;
        low_state += low_alpha * (high_state - low_state);
        return low_state;
    }
};

Band make_band(int rate)
{
    const double dt = 1.0 / rate;
    const double rc_high = 1.0 / (2.0 * std::numbers::pi * BAND_LOW_HZ);
    const double rc_low = 1.0 / (2.0 * std::numbers::pi * BAND_HIGH_HZ);
    return Band{dt / (rc_low + dt), rc_high / (rc_high + dt)};
}

struct Window {
    double ll = 0.0, rr = 0.0, lr = 0.0;
};

double percentile(std::vector<double> values, double share)
{
    const auto at = static_cast<std::size_t>(share * static_cast<double>(values.size() - 1));
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(at), values.end());
    return values[at];
}

}  // namespace

ChannelJudgement judge_channels(SNDFILE* sound, int sample_rate)
{
    ChannelJudgement judgement;
    const auto window_frames = static_cast<std::int64_t>(WINDOW_SECONDS * sample_rate);
    const auto most_frames = static_cast<std::int64_t>(JUDGED_SECONDS * sample_rate);
    if (window_frames < 1)
        return judgement;
    Band left = make_band(sample_rate);
    Band right = make_band(sample_rate);
    std::vector<Window> windows;
    Window current;
    std::int64_t in_window = 0;
    std::int64_t frames = 0;
    std::vector<float> block(2 * 4096);
    while (frames < most_frames) {
        const sf_count_t got = sf_readf_float(sound, block.data(), 4096);
        if (got <= 0)
            break;
        for (sf_count_t i = 0; i < got; ++i) {
            const double l = left.step(block[static_cast<std::size_t>(2 * i)]);
            const double r = right.step(block[static_cast<std::size_t>(2 * i + 1)]);
            current.ll += l * l;
            current.rr += r * r;
            current.lr += l * r;
            if (++in_window == window_frames) {
                windows.push_back(current);
                current = Window{};
                in_window = 0;
            }
        }
        frames += got;
    }
    if (sf_seek(sound, 0, SEEK_SET) != 0)
        return ChannelJudgement{};
    if (windows.size() < MIN_WINDOWS)
        return judgement;

    std::vector<double> energy;
    energy.reserve(windows.size());
    for (const Window& w : windows)
        energy.push_back(w.ll + w.rr);
    const double loud = percentile(energy, 0.9);
    const double quiet = percentile(energy, 0.1);
    // A tape with short pauses is loud nearly throughout; a recording of
    // nothing but hiss is quiet throughout.
    const double loud_rms = std::sqrt(loud / (2.0 * static_cast<double>(window_frames)));
    if (!(loud > SIGNAL_OVER_QUIET * quiet) && !(loud_rms > LOUD_RMS))
        return judgement;
    Window sum;
    std::size_t counted = 0;
    for (const Window& w : windows)
        if (w.ll + w.rr >= SIGNAL_SHARE * loud) {
            sum.ll += w.ll;
            sum.rr += w.rr;
            sum.lr += w.lr;
            ++counted;
        }
    if (counted < MIN_WINDOWS || !(sum.ll > 0.0) || !(sum.rr > 0.0))
        return judgement;
    judgement.correlation = sum.lr / std::sqrt(sum.ll * sum.rr);
    judgement.level_ratio = std::sqrt(std::min(sum.ll, sum.rr) / std::max(sum.ll, sum.rr));
    if (judgement.correlation < MIX_CORRELATION)
        judgement.channel = sum.ll >= sum.rr ? 1 : 2;
    return judgement;
}
