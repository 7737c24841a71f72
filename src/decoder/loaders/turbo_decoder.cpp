#include "decoder/loaders/turbo_decoder.h"

#include <algorithm>
#include <cmath>

#include "decoder/loaders/loader_families.h"
#include "signal/sample_time.h"

namespace {

constexpr double SAMPLES_PER_TSTATE = SAMPLES_PER_SECOND / 3500000.0;
constexpr double PILOT_MIN = 400 * SAMPLES_PER_TSTATE;
constexpr double PILOT_MAX = 3500 * SAMPLES_PER_TSTATE;
// Data pulses: from a third of the ROM's 0 pulse to one and a half times its 1 pulse.
constexpr double BIT_MIN = 855.0 / 3.0 * SAMPLES_PER_TSTATE * 0.8;
constexpr double BIT_MAX = 1710.0 * 1.5 * SAMPLES_PER_TSTATE * 1.25;
// A pilot pulse may differ this much from the run's mean.
constexpr double PILOT_TOLERANCE = 0.15;
// Pulses over which the data's two widths are first measured.
constexpr std::size_t MEASURE_PULSES = 96;
constexpr std::size_t MAX_MEASURE_PULSES = 16384;  // a run of equal bits is followed this far
constexpr std::size_t CHECK_PULSES = 16;  // pulses that must pair up where data begins
constexpr std::size_t MAX_LEAD_PULSES = 32;  // pulses between tone and data at most
// A pilot is this loud against the loudest pulses of its stretch at least.
constexpr float FAINTEST_PILOT = 0.05f;
// A data pulse is this faint against the pilot's level at most.
constexpr double FAINT = 0.35;
// Pulses in a row longer than a 1 pulse that are the next block's pilot.
constexpr std::int32_t NEXT_PILOT_PULSES = 16;
// Pairs of pulses this much longer than a 1 pair are the next block's pilot,
// and so, before such a run, are those longer than PILOT_BACK times it.
constexpr double LONGER = 1.15;
constexpr double PILOT_BACK = 1.1;
// Share of a bit's measured speed taken into the two widths.
constexpr double SPEED_GAIN = 0.05;
// A ROM block's 1 pulse is the pilot's pulse over 1.268, within this share
// (a loader of its own at bits 15 % off is not the ROM's, however its pilot
// and sync look).
constexpr double ROM_ONE_PER_PILOT_TOLERANCE = 0.1;
// A bit's two pulses are equal; two that differ by more than this share of
// the second are none (a sync pulse pair of a loader's own).
constexpr double UNEQUAL_PAIR = 0.18;

struct Widths {
    double zero;
    double one;
    double threshold() const { return (zero + one) / 2; }
};

// The two groups of widths among the pulses from `first` that all look like
// data (within the widths of bits, not faint): two means found by splitting
// at their midpoint until it settles, over MEASURE_PULSES pulses or, where
// the data begin with a long run of equal bits, as far as that run goes. A
// run of one width to the block's end is a 0 pulse when it is well short of
// the pilot's. False with fewer than CHECK_PULSES such pulses.
bool measure_widths(const std::vector<TapePulse>& pulses, std::size_t first, double pilot, double level,
                    Widths& widths)
{
    std::vector<double> w;
    double lo = 0.0, hi = 0.0;
    for (std::size_t k = first; k < pulses.size() && w.size() < MAX_MEASURE_PULSES; ++k) {
        const double x = pulses[k].width;
        if (x < BIT_MIN || x > BIT_MAX || pulses[k].level < FAINT * level)
            break;
        w.push_back(x);
        lo = w.size() == 1 ? x : std::min(lo, x);
        hi = w.size() == 1 ? x : std::max(hi, x);
        if (w.size() >= MEASURE_PULSES && hi >= 1.35 * lo)
            break;
    }
    if (w.size() < CHECK_PULSES)
        return false;
    if (hi < 1.35 * lo) {
        double sum = 0;
        for (const double x : w)
            sum += x;
        const double one_width = sum / static_cast<double>(w.size());
        widths = one_width < 0.6 * pilot ? Widths{one_width, 2 * one_width} : Widths{one_width / 2, one_width};
        return true;
    }
    for (int round = 0; round < 8; ++round) {
        const double split = (lo + hi) / 2;
        double sum_lo = 0, sum_hi = 0;
        int n_lo = 0, n_hi = 0;
        for (const double x : w) {
            if (x < split) {
                sum_lo += x;
                ++n_lo;
            } else {
                sum_hi += x;
                ++n_hi;
            }
        }
        if (n_lo == 0 || n_hi == 0)
            return false;
        lo = sum_lo / n_lo;
        hi = sum_hi / n_hi;
    }
    if (hi < 1.4 * lo || hi > 3.2 * lo)
        return false;
    widths = {lo, hi};
    return true;
}

bool near(double width, double target, double tolerance)
{
    return std::fabs(width - target) <= tolerance * target;
}

// The first CHECK_PULSES pulses from `first` pair up as bits: both pulses of
// a pair near the same one of the two widths.
bool pairs_up(const std::vector<TapePulse>& pulses, std::size_t first, const Widths& widths)
{
    if (first + CHECK_PULSES > pulses.size())
        return false;
    for (std::size_t k = first; k < first + CHECK_PULSES; k += 2) {
        const double a = pulses[k].width;
        const double b = pulses[k + 1].width;
        const bool zeros = near(a, widths.zero, 0.25) && near(b, widths.zero, 0.25);
        const bool ones = near(a, widths.one, 0.25) && near(b, widths.one, 0.25);
        if (!zeros && !ones)
            return false;
    }
    return true;
}

// Where the data begins after a pilot that ends before pulse `after`, and
// its widths; false when no data follows within MAX_LEAD_PULSES.
bool find_data_start(const std::vector<TapePulse>& pulses, std::size_t after, double pilot, double level,
                     std::size_t& start, Widths& widths)
{
    // Two pulses shorter than the pilot's are the usual sync, unless they
    // are just the first 0 bit.
    if (after + 2 < pulses.size() && pulses[after].width < 0.9 * pilot && pulses[after + 1].width < 0.9 * pilot &&
        measure_widths(pulses, after + 2, pilot, level, widths) && pairs_up(pulses, after + 2, widths)) {
        const double a = pulses[after].width;
        const double b = pulses[after + 1].width;
        const bool a_bit = (near(a, widths.zero, 0.1) && near(b, widths.zero, 0.1)) ||
                           (near(a, widths.one, 0.1) && near(b, widths.one, 0.1));
        start = a_bit && pairs_up(pulses, after, widths) ? after : after + 2;
        return true;
    }
    for (std::size_t d = after; d <= after + MAX_LEAD_PULSES && d < pulses.size(); ++d) {
        if (measure_widths(pulses, d, pilot, level, widths) && pairs_up(pulses, d, widths)) {
            start = d;
            return true;
        }
    }
    return false;
}

double pair_width(const std::vector<TapePulse>& pulses, std::size_t first)
{
    return pulses[first].width + pulses[first + 1].width;
}

// A pulse that can be part of a bit.
bool data_pulse(const TapePulse& pulse, const Widths& widths, double level)
{
    return pulse.width >= 0.6 * widths.zero && pulse.width <= 1.4 * widths.one && pulse.level >= FAINT * level;
}

// A pulse that may still be part of the block's last bit. Next to the
// silence after the block, the recording's low-pass and the drift filter
// shorten and weaken a short pulse more than anywhere inside the data.
bool last_bit_pulse(const TapePulse& pulse, const Widths& widths, double level)
{
    return pulse.width >= 0.4 * widths.zero && pulse.width <= 1.4 * widths.one &&
           pulse.level >= 0.5 * FAINT * level;
}

// Whether pulses `k` and `k + 1`, one of them not quite a data pulse, are the
// block's last bit: silence follows them, the other one is a data pulse, and
// together they are as long as a bit.
bool worn_last_bit(const std::vector<TapePulse>& pulses, std::size_t k, const Widths& widths, double level)
{
    if (k + 2 >= pulses.size())
        return false;
    const TapePulse& a = pulses[k];
    const TapePulse& b = pulses[k + 1];
    const TapePulse& after = pulses[k + 2];
    const bool silence_after = after.width > 2 * widths.one || after.level < FAINT * level;
    if (!silence_after || !(data_pulse(a, widths, level) || data_pulse(b, widths, level)) ||
        !last_bit_pulse(a, widths, level) || !last_bit_pulse(b, widths, level))
        return false;
    const double pair = a.width + b.width;
    return near(pair, 2 * widths.zero, 0.2) || near(pair, 2 * widths.one, 0.2);
}

// Decodes the bits from pulse `first` until the block ends; fills the
// block's data fields and returns the index of the first pulse after it.
std::size_t decode_data(const std::vector<TapePulse>& pulses, std::size_t first, Widths widths, double level,
                        TurboBlock& block)
{
    std::vector<std::uint8_t> bits;
    std::vector<std::size_t> bit_pulse;  // the first pulse of each bit
    double sum[2] = {0, 0};
    std::int64_t count[2] = {0, 0};
    block.zero_min = block.zero_max = widths.zero;
    std::int32_t long_run = 0;       // pulses in a row longer than a 1 pulse
    std::size_t long_run_bit = 0;    // the bit where that run began
    std::size_t k = first;
    block.runs_to_end = false;
    block.ends_at_pilot = false;
    // Where the data stop short of two data pulses: their last bit, if
    // the silence after wore it.
    const auto keep_worn_last_bit = [&] {
        if (!worn_last_bit(pulses, k, widths, level))
            return;
        bits.push_back(pulses[k].width + pulses[k + 1].width > 2 * widths.threshold() ? 1 : 0);
        bit_pulse.push_back(k);
        k += 2;
    };
    while (k < pulses.size()) {
        const TapePulse& a = pulses[k];
        if (!data_pulse(a, widths, level)) {
            keep_worn_last_bit();
            break;
        }
        if (k + 1 >= pulses.size()) {
            block.runs_to_end = true;
            break;
        }
        const TapePulse& b = pulses[k + 1];
        std::uint8_t bit = 0;
        std::size_t used = 2;
        if (data_pulse(b, widths, level)) {
            bit = a.width + b.width > 2 * widths.threshold() ? 1 : 0;
        } else if (b.width > widths.one) {
            // The last bit's second pulse runs on into the silence after the
            // block: its first pulse alone tells.
            bit = a.width > widths.threshold() ? 1 : 0;
            used = 1;
        } else {
            keep_worn_last_bit();
            break;
        }
        bits.push_back(bit);
        bit_pulse.push_back(k);
        if (used == 2) {
            sum[bit] += a.width + b.width;
            count[bit] += 2;
            // The next block's pilot, right after this one: a run of equal
            // pulses longer than a 1 pulse. The speed is not followed on
            // such pulses, or the widths would grow into the pilot's.
            const bool longer = a.width + b.width > 2 * LONGER * widths.one;
            if (!longer) {
                // Follow the speed: both widths move by the share measured on this bit.
                const double wanted = bit ? widths.one : widths.zero;
                const double ratio = std::clamp((a.width + b.width) / (2 * wanted), 0.8, 1.25);
                const double factor = 1.0 + SPEED_GAIN * (ratio - 1.0);
                widths.zero *= factor;
                widths.one *= factor;
                block.zero_min = std::min(block.zero_min, widths.zero);
                block.zero_max = std::max(block.zero_max, widths.zero);
            }
            if (longer) {
                if (long_run == 0)
                    long_run_bit = bits.size() - 1;
                long_run += 2;
                if (long_run >= NEXT_PILOT_PULSES) {
                    // Noise may have cut a pair of the pilot short of the
                    // mark: the pilot begins where the pairs stop being
                    // clearly longer than a 1.
                    while (long_run_bit > 0 && pair_width(pulses, bit_pulse[long_run_bit - 1]) >
                                                   2 * PILOT_BACK * widths.one)
                        --long_run_bit;
                    bits.resize(long_run_bit);
                    k = bit_pulse[long_run_bit];
                    block.ends_at_pilot = true;
                    break;
                }
            } else {
                long_run = 0;
            }
        }
        k += used;
        if (used == 1)
            break;
    }
    // The stretch ended right after a whole bit: its last pulse was cut off
    // unfinished (no crossing closes it), so the data may well go on.
    if (k >= pulses.size())
        block.runs_to_end = true;
    if (long_run >= NEXT_PILOT_PULSES)
        bit_pulse.resize(bits.size());
    block.bit_count = static_cast<std::int64_t>(bits.size());
    block.bytes.assign(static_cast<std::size_t>((block.bit_count + 7) / 8), 0);
    for (std::size_t i = 0; i < bits.size(); ++i)
        block.bytes[i / 8] |= static_cast<std::uint8_t>(bits[i] << (7 - i % 8));
    block.zero = count[0] ? sum[0] / static_cast<double>(count[0]) : widths.zero;
    block.one = count[1] ? sum[1] / static_cast<double>(count[1]) : widths.one;
    const TapePulse& last = pulses[std::min(k, pulses.size()) - 1];
    block.end = last.start + last.width;
    return k;
}

// Whether the pulses before `first` are signal as strong as the run's: the
// run is then part of something else.
bool emerges_from_signal(const std::vector<TapePulse>& pulses, std::size_t first, double pilot, double level)
{
    if (first < 8)
        return false;
    for (std::size_t k = first - 8; k < first; ++k)
        if (pulses[k].level < 0.5 * level || pulses[k].width > 3 * pilot)
            return false;
    return true;
}

}  // namespace

void decode_turbo_stretch(const std::vector<TapePulse>& pulses, std::vector<TurboBlock>& blocks, float quiet)
{
    blocks.clear();
    float loudest = 0.0f;
    for (const TapePulse& p : pulses)
        loudest = std::max(loudest, p.level);
    const float faintest_pilot = std::max({quiet, FAINTEST_PILOT * loudest, SILENCE_LEVEL});
    std::size_t i = 0;
    std::size_t resume = 0;  // where the latest block ended
    while (i < pulses.size()) {
        // A pilot: a long run of pulses of one width.
        if (pulses[i].width < PILOT_MIN || pulses[i].width > PILOT_MAX || pulses[i].level < faintest_pilot) {
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        double mean = pulses[i].width;
        double level = pulses[i].level;
        while (j < pulses.size() && near(pulses[j].width, mean, PILOT_TOLERANCE) &&
               pulses[j].level > 0.5 * level) {
            const auto n = static_cast<double>(std::min<std::size_t>(j - i + 1, 64));
            mean += (pulses[j].width - mean) / n;
            level += (pulses[j].level - level) / n;
            ++j;
        }
        if (j - i < static_cast<std::size_t>(TURBO_PILOT_MIN)) {
            i = std::max(i + 1, j);
            continue;
        }
        // The pilot's width over its steady part: its first pulses come out
        // of the silence before it.
        double sum = 0;
        for (std::size_t k = i + 4; k < j; ++k)
            sum += pulses[k].width;
        const double pilot = sum / static_cast<double>(j - i - 4);

        // A run of equal bits inside data is no pilot: a pilot rises out of
        // silence, or follows right on the block before it.
        if (i != resume && emerges_from_signal(pulses, i, pilot, level)) {
            i = j;
            continue;
        }
        TurboBlock block;
        block.start = pulses[i].start;
        block.pilot_pulse_index = i;
        block.pilot_pulse = pilot;
        block.level = static_cast<float>(level);
        for (std::size_t k = 0; k < 2 && j + k < pulses.size(); ++k)
            block.after_pilot[k] = pulses[j + k].width;
        block.pilot_count = static_cast<std::int32_t>(j - i);
        std::size_t data = 0;
        Widths widths{};
        // The pilot must differ from both data widths: a run of equal bits is no pilot.
        if (!find_data_start(pulses, j, pilot, level, data, widths)) {
            block.kind = TurboKind::ONLY_TONE;
            block.data_start = block.end = pulses[j - 1].start + pulses[j - 1].width;
            blocks.push_back(std::move(block));
            i = j;
            continue;
        }
        i = decode_data(pulses, data, widths, level, block);
        // Two pulses right after the tone that pass for a 0 bit may still be
        // a sync as long as one (a player that plays every pulse in whole
        // samples makes them so): they are, where the data then come out in
        // whole bytes, and one bit over them otherwise. So may two unequal
        // pulses after a sync pair: a sync of four pulses, whose second pair
        // is as long as a 0 bit's, though no bit's two pulses differ so.
        const bool unequal_pair = data == j + 2 && data + 1 < pulses.size() &&
                                  !near(pulses[data].width, pulses[data + 1].width, UNEQUAL_PAIR);
        if ((data == j || unequal_pair) && block.bit_count % 8 == 1) {
            TurboBlock synced = block;
            if (decode_data(pulses, data + 2, widths, level, synced) == i && synced.bit_count % 8 == 0) {
                block = std::move(synced);
                data += 2;
            }
        }
        for (std::size_t k = j; k < data; ++k)
            block.lead_pulses.push_back(pulses[k].width);
        block.kind = block.lead_pulses.size() == 2 ? TurboKind::SYNCED : TurboKind::TONE;
        block.data_start = pulses[data].start;
        block.data_pulse_index = data;
        if (block.bit_count < 8) {
            i = std::max(i, j);
            continue;
        }
        blocks.push_back(std::move(block));
        resume = i;
    }
}

void decode_generic_turbo(const std::vector<TapePulse>& pulses, float quiet, std::vector<TurboBlock>& blocks)
{
    decode_turbo_stretch(pulses, blocks, quiet);
}

bool has_rom_timing(const TurboBlock& block)
{
    const double speed = 2168.0 * SAMPLES_PER_TSTATE / block.pilot_pulse;  // above 1: faster than the ROM's
    if (speed < 0.6 || speed > 1.8)
        return false;
    const double first = block.after_pilot[0];
    const double second = block.after_pilot[1];
    const double pilot = block.pilot_pulse;
    const bool sync = first < 0.65 * pilot && second < 0.65 * pilot && near(first + second, 0.647 * pilot, 0.25);
    return sync && (block.bit_count == 0 || near(block.one * 1.268, pilot, ROM_ONE_PER_PILOT_TOLERANCE));
}
