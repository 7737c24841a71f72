#include "decoder/loaders/other_block_end.h"

#include <cmath>
#include <cstddef>

namespace {

// The data may resume this long after the block's end (60 ms).
constexpr double RESUME_SAMPLES = 48.0 * 60;
// Pulses in a row that make data: each about as loud as the block and
// between a short 0 pulse and a long 1 pulse of its own widths; of them,
// most within a quarter of one of the two widths, and some of each.
constexpr std::size_t DATA_PULSES = 16;
constexpr float LOUD_SHARE = 0.3f;
constexpr double SHORTEST = 0.7;
constexpr double LONGEST = 1.3;
constexpr double NEAR = 0.25;
constexpr std::size_t EACH_KIND_MIN = 3;
// The next block's pilot, after a pause: a pulse longer than a 1 pulse by
// PILOT_LONGER and shorter than SILENCE_ONES of them (the first of a pilot,
// however short) after silence: a pulse at most SILENCE_SHARE as loud as
// it, or longer than any loader's (4,000 T-states). The data after it are
// that block's, however short the pilot and the pause.
constexpr double PILOT_LONGER = 1.15;
constexpr double SILENCE_ONES = 2.5;
constexpr float SILENCE_SHARE = 0.5f;
constexpr double LONGEST_PULSE = 4000.0 * 48000.0 / 3500000.0;

bool near(double width, double target)
{
    return std::fabs(width - target) <= NEAR * target;
}

// Whether the DATA_PULSES pulses from `first` are data of the block's widths.
bool data_run(const TurboBlock& b, const std::vector<TapePulse>& pulses, std::size_t first)
{
    if (first + DATA_PULSES > pulses.size())
        return false;
    std::size_t zeros = 0;
    std::size_t ones = 0;
    for (std::size_t k = first; k < first + DATA_PULSES; ++k) {
        const TapePulse& p = pulses[k];
        if (p.level < LOUD_SHARE * b.level || p.width < SHORTEST * b.zero || p.width > LONGEST * b.one)
            return false;
        zeros += near(p.width, b.zero);
        ones += near(p.width, b.one);
    }
    return zeros >= EACH_KIND_MIN && ones >= EACH_KIND_MIN && 5 * (zeros + ones) >= 4 * DATA_PULSES;
}

bool next_pilot_at(const TurboBlock& b, const std::vector<TapePulse>& pulses, std::size_t k)
{
    if (k == 0)
        return false;
    const TapePulse& before = pulses[k - 1];
    const TapePulse& first = pulses[k];
    const bool after_silence =
        before.quiet || before.level < SILENCE_SHARE * first.level || before.width > LONGEST_PULSE;
    return after_silence && first.level >= LOUD_SHARE * b.level && first.width >= PILOT_LONGER * b.one &&
           first.width < SILENCE_ONES * b.one;
}

}  // namespace

bool data_go_on_after(const TurboBlock& block, const std::vector<TapePulse>& pulses)
{
    if (block.ends_at_pilot || block.runs_to_end || !(block.zero > 0.0) || !(block.one > 0.0))
        return false;
    for (auto k = static_cast<std::size_t>(block.data_pulse_index + 2 * block.bit_count);
         k < pulses.size() && pulses[k].start < block.end + RESUME_SAMPLES; ++k) {
        if (next_pilot_at(block, pulses, k))
            return false;
        if (data_run(block, pulses, k))
            return true;
    }
    return false;
}
