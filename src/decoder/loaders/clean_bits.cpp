#include "decoder/loaders/clean_bits.h"

#include <algorithm>
#include <cmath>

#include "signal/sample_time.h"

namespace {

// Silence of this many samples (0.75 ms) is a pause.
constexpr double PAUSE_MIN = 0.75 * SAMPLES_PER_SECOND / 1000.0;
// A clean 0 bit: the two pulses' sum within ZERO_SUM of two 0 pulses, each
// pulse within ZERO_PULSE of one. A clean 1 bit: the sum from ONE_SUM_LOW to
// ONE_SUM_HIGH of two 1 pulses (short of a pilot's), each pulse from
// ONE_PULSE_LOW to ONE_PULSE_HIGH of one.
constexpr double ZERO_SUM = 0.2;
constexpr double ZERO_PULSE = 0.4;
constexpr double ONE_SUM_LOW = 0.85;
constexpr double ONE_SUM_HIGH = 1.14;
constexpr double ONE_PULSE_LOW = 0.75;
constexpr double ONE_PULSE_HIGH = 1.3;
// Share of a bit's measured speed taken into the two widths.
constexpr double SPEED_GAIN = 0.05;

bool near(double width, double target, double tolerance)
{
    return std::fabs(width - target) <= tolerance * target;
}

bool loud(const TapePulse& pulse, double level)
{
    return pulse.level >= CLEAN_FAINT * level;
}

// A 0 or 1 pulse by itself; -1 for neither.
int pulse_bit(const TapePulse& pulse, const BitWidths& w, double level)
{
    if (!loud(pulse, level))
        return -1;
    if (near(pulse.width, w.zero, ZERO_PULSE))
        return 0;
    if (pulse.width >= ONE_PULSE_LOW * w.one && pulse.width <= ONE_PULSE_HIGH * w.one)
        return 1;
    return -1;
}

// The bit of two pulses, where they are a clean one; -1 otherwise.
int clean_bit(const TapePulse& a, const TapePulse& b, const BitWidths& w, double level)
{
    const int bit = pulse_bit(a, w, level);
    if (bit < 0 || pulse_bit(b, w, level) != bit)
        return -1;
    const double sum = a.width + b.width;
    if (bit == 0)
        return near(sum, 2 * w.zero, ZERO_SUM) ? 0 : -1;
    return sum >= 2 * ONE_SUM_LOW * w.one && sum <= 2 * ONE_SUM_HIGH * w.one ? 1 : -1;
}

// A loud pulse too long for data and short enough for a pilot.
bool pilot_pulse(const TapePulse& pulse, const BitWidths& w, double level)
{
    return loud(pulse, level) && pulse.width >= CLEAN_LONGER * w.one && pulse.width <= CLEAN_LONGEST * w.one;
}

bool silent(const TapePulse& pulse, const BitWidths& w, double level)
{
    return !loud(pulse, level) || pulse.width >= CLEAN_SILENCE_ONES * w.one;
}

// Whether a pause begins at pulse `k`: faint or overlong pulses, PAUSE_MIN
// long at least.
bool pause_at(const std::vector<TapePulse>& pulses, std::size_t k, const BitWidths& w, double level)
{
    double length = 0.0;
    for (; k < pulses.size() && silent(pulses[k], w, level); ++k) {
        length += pulses[k].width;
        if (length >= PAUSE_MIN)
            return true;
    }
    return false;
}

}  // namespace

bool pilot_pair_at(const std::vector<TapePulse>& pulses, std::size_t k, const BitWidths& w, double level)
{
    return k + 1 < pulses.size() && pilot_pulse(pulses[k], w, level) && pilot_pulse(pulses[k + 1], w, level) &&
           near(pulses[k + 1].width, pulses[k].width, CLEAN_PILOT_NEAR);
}

bool read_clean_bits(const std::vector<TapePulse>& pulses, std::size_t first, BitWidths w, double level,
                     CleanBits& read)
{
    read = CleanBits{};
    read.zero_min = read.zero_max = w.zero;
    double sum[2] = {0.0, 0.0};
    double count[2] = {0.0, 0.0};
    std::size_t k = first;
    for (;;) {
        if (k >= pulses.size()) {
            read.how = DataEnd::STRETCH_END;
            break;
        }
        if (pilot_pair_at(pulses, k, w, level)) {
            read.how = DataEnd::PILOT;
            break;
        }
        if (pause_at(pulses, k, w, level)) {
            read.how = DataEnd::PAUSE;
            break;
        }
        const TapePulse& a = pulses[k];
        if (k + 1 >= pulses.size()) {
            const int last = pulse_bit(a, w, level);
            if (last < 0)
                return false;
            read.bits.push_back(static_cast<std::uint8_t>(last));
            read.how = DataEnd::STRETCH_END;
            ++k;
            break;
        }
        const TapePulse& b = pulses[k + 1];
        const int bit = clean_bit(a, b, w, level);
        if (bit < 0) {
            if (pilot_pulse(a, w, level)) {
                read.how = DataEnd::ONE_PULSE;
                break;
            }
            // The last bit's second pulse runs on into the silence after
            // the block (or is the silence): its first pulse alone tells.
            const int last = pulse_bit(a, w, level);
            if (last < 0 || !(pause_at(pulses, k + 1, w, level) ||
                              (b.width >= (last ? ONE_PULSE_LOW * w.one : (1.0 - ZERO_PULSE) * w.zero) &&
                               pause_at(pulses, k + 2, w, level))))
                return false;
            read.bits.push_back(static_cast<std::uint8_t>(last));
            read.how = DataEnd::PAUSE;
            ++k;
            break;
        }
        read.bits.push_back(static_cast<std::uint8_t>(bit));
        sum[bit] += a.width + b.width;
        count[bit] += 2.0;
        // Follow the speed: both widths move by a share of this bit's.
        const double wanted = bit ? w.one : w.zero;
        const double ratio = std::clamp((a.width + b.width) / (2 * wanted), 0.8, 1.25);
        const double factor = 1.0 + SPEED_GAIN * (ratio - 1.0);
        w.zero *= factor;
        w.one *= factor;
        read.zero_min = std::min(read.zero_min, w.zero);
        read.zero_max = std::max(read.zero_max, w.zero);
        k += 2;
    }
    read.end = k;
    read.zero = count[0] > 0.0 ? sum[0] / count[0] : 0.0;
    read.one = count[1] > 0.0 ? sum[1] / count[1] : 0.0;
    return true;
}
