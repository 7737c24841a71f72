#include "decoder/rescue/rescue_bits.h"

#include <algorithm>
#include <cmath>

#include "decoder/rescue/rescue_lock.h"
#include "signal/stretch_signal.h"

namespace {

// A bit is strong when each half-unit of its high pulse stands above the
// matching half-unit of its low pulse by at least this share of twice the
// pilot's amplitude. Differences leave out any offset, such as the drift
// estimate bends to at the end of a block. A pilot pulse (1.27 units) fits
// neither kind of bit: one of the half-units it covers straddles its edge.
constexpr double STRONG_SHARE = 0.6;
// A muffled head dulls the short pulses of the 0 bits far more than the
// pilot's and the 1 bits' long ones (a head that rolls off at 1.5 kHz keeps
// about half of a 0 bit on a slow tape), so that a long run of zeros would
// look weak and end the block. A 0 bit is judged against the level of the
// 0 bits before it instead, followed at this gain over the bits whose next
// edge came where it should; it is never taken below ZERO_LEVEL_FLOOR of the
// pilot's amplitude, far above what hiss after a block gives.
constexpr double ZERO_LEVEL_GAIN = 1.0 / 16.0;
constexpr double ZERO_LEVEL_FLOOR = 1.0 / 3.0;
// Share of the distance to the zero crossing by which a boundary is moved.
constexpr double LOOP_GAIN = 0.5;
// Share of a cycle's measured unit taken into the unit.
constexpr double UNIT_GAIN = 0.05;
// The longest fall in level a block is carried through (tens of ms are
// common on a worn tape or a dirty head); far shorter than the shortest
// pilot, so no block runs on into the next one's data.
constexpr double DROPOUT_SAMPLES = 0.12 * SAMPLES_PER_SECOND;
// Good bits in a row that show the signal back after a dropout: noise after
// a block does not give so many strong cycles at the bit clock.
constexpr std::int32_t RESUME_GOOD_BITS = 16;

// The rising zero crossing of the smoothed signal (in the bits' sign) nearest
// to `expected`, no farther than `reach`; negative when there is none.
double rising_crossing(const StretchSignal& signal, int sign, double expected, double reach)
{
    const std::vector<float>& s = signal.smooth;
    const auto first = static_cast<std::int64_t>(std::floor(expected - reach - 0.5));
    const auto last = static_cast<std::int64_t>(std::ceil(expected + reach - 0.5));
    double best = -1.0;
    for (std::int64_t i = std::max<std::int64_t>(first, 0); i < last && i + 1 < static_cast<std::int64_t>(s.size());
         ++i) {
        const double a = sign * s[static_cast<std::size_t>(i)];
        const double b = sign * s[static_cast<std::size_t>(i) + 1];
        if (a <= 0.0 && b > 0.0) {
            const double at = static_cast<double>(i) + 0.5 + a / (a - b);
            if (std::fabs(at - expected) <= reach && (best < 0.0 || std::fabs(at - expected) < std::fabs(best - expected)))
                best = at;
        }
    }
    return best;
}

struct Quarters {
    double q[4];  // the signal, in the bits' sign, over four half-units from the bit's start
};

Quarters quarters(const StretchSignal& signal, int sign, double start, double half)
{
    Quarters out{};
    for (int k = 0; k < 4; ++k)
        out.q[k] = sign * integrate(signal, start + k * half, start + (k + 1) * half);
    return out;
}

bool decide(const Quarters& q, BitDecision decision)
{
    if (decision == BitDecision::SINGLE_HALF)
        return q.q[1] > 0.0;
    return q.q[1] - q.q[2] > 0.0;
}

}  // namespace

void decode_bits(const StretchSignal& signal, const RescueLock& lock, BitDecision decision, RescueBits& bits)
{
    const int sign = lock.polarity;
    const double size = static_cast<double>(signal.level.size());
    double unit = lock.unit;
    double start = lock.data_start;
    std::int64_t kept = 0;  // bits up to the last good one
    std::int32_t weak_run = 0;
    std::int32_t good_run = 0;  // good bits in a row since the latest weak one
    double zero_level = lock.amplitude;  // the strength of recent 0 bits
    bits = RescueBits{};
    bits.unit_min = bits.unit_max = unit;

    // Silence is read after the end of the stretch: a recording may end right
    // after its last bit.
    while (start + unit + 1.0 < size) {
        const double half = unit / 2;
        const Quarters q = quarters(signal, sign, start, half);
        const bool one = decide(q, decision);
        const double length = one ? 2 * unit : unit;
        const double strength = (one ? std::min(q.q[0] - q.q[2], q.q[1] - q.q[3]) : q.q[0] - q.q[1]) / (2 * half);
        const bool strong = strength > STRONG_SHARE * (one ? lock.amplitude : zero_level);
        bits.stream.push_back(one ? 1 : 0);
        bits.starts.push_back(start);
        bits.halves.push_back(half);

        const double expected = start + length;
        const double crossing = rising_crossing(signal, sign, expected, 0.4 * half + 1.0);
        if (crossing >= 0.0) {
            const double measured = (crossing - start) / (one ? 2.0 : 1.0);
            unit += UNIT_GAIN * (std::clamp(measured, unit / 1.2, unit * 1.2) - unit);
            unit = std::clamp(unit, lock.unit / UNIT_RANGE, lock.unit * UNIT_RANGE);
            start = expected + LOOP_GAIN * (crossing - expected);
        } else {
            start = expected;
        }

        // A good bit is strong and followed by the next bit's rising edge
        // where it should be; the last bit of a block may have no edge after
        // it, so a strong bit right after a good one is kept too.
        const bool good = strong && crossing >= 0.0;
        if (!one && crossing >= 0.0)
            zero_level = std::clamp(zero_level + ZERO_LEVEL_GAIN * (strength - zero_level),
                                    ZERO_LEVEL_FLOOR * lock.amplitude, lock.amplitude);
        bits.good.push_back(good ? 1 : 0);
        const auto count = static_cast<std::int64_t>(bits.stream.size());
        if (weak_run >= END_WEAK_BITS) {
            // After a long run of weak cycles the block has ended, unless
            // the level only fell for a while (a dropout): the bit clock runs
            // on through it, and where the signal comes back at that clock,
            // in a run of good bits, the block goes on with the bits decided
            // in the dropout (zero crossings and the halves' difference do
            // not depend on the level, so they may well be right).
            good_run = good ? good_run + 1 : 0;
            if (good_run >= RESUME_GOOD_BITS) {
                weak_run = 0;
                kept = count;
            } else if (start - (kept > 0 ? bits.starts[static_cast<std::size_t>(kept - 1)] : lock.data_start) >
                       DROPOUT_SAMPLES) {
                break;
            }
        } else if (good || (strong && kept == count - 1 && weak_run == 0)) {
            weak_run = good ? 0 : 1;
            kept = count;
            bits.unit_min = std::min(bits.unit_min, unit);
            bits.unit_max = std::max(bits.unit_max, unit);
        } else {
            ++weak_run;
            good_run = 0;
        }
    }
    bits.block_bits = kept;
    settle_bits(signal, sign, kept, bits);
}

void settle_bits(const StretchSignal& signal, int sign, std::int64_t count, RescueBits& bits)
{
    bits.bit_count = count;
    bits.bytes.assign(static_cast<std::size_t>(count / 8), 0);
    bits.end = bits.starts.empty() ? 0.0 : bits.starts.front();
    if (count <= 0)
        return;
    const auto last = static_cast<std::size_t>(count - 1);
    const std::uint8_t last_bit = quarters(signal, sign, bits.starts[last], bits.halves[last]).q[1] > 0.0 ? 1 : 0;
    for (std::int64_t i = 0; i < count / 8 * 8; ++i) {
        const auto k = static_cast<std::size_t>(i);
        const std::uint8_t bit = k == last ? last_bit : bits.stream[k];
        bits.bytes[k / 8] |= static_cast<std::uint8_t>(bit << (7 - i % 8));
    }
    bits.end = bits.starts[last] + (last_bit ? 4.0 : 2.0) * bits.halves[last];
}

bool fit_to_length(const StretchSignal& signal, int sign, std::int64_t byte_count, RescueBits& bits)
{
    const std::int64_t wanted = 8 * byte_count;
    const std::int64_t found = bits.block_bits;
    const auto decided = static_cast<std::int64_t>(bits.stream.size());
    if (byte_count <= 0 || wanted > decided)
        return false;
    // More than a byte short: the block's last bits lie in a dropout that
    // ended with it. They were decided all the same as the clock ran on, and
    // are taken where the faint signal is still there: most of them stand
    // the right way round, which noise after a block's end does not give.
    if (found < wanted - 8) {
        std::int64_t upright = 0;
        for (std::int64_t i = found; i < wanted; ++i) {
            const auto k = static_cast<std::size_t>(i);
            const Quarters q = quarters(signal, sign, bits.starts[k], bits.halves[k]);
            upright += (bits.stream[k] ? std::min(q.q[0] - q.q[2], q.q[1] - q.q[3]) : q.q[0] - q.q[1]) > 0.0;
        }
        if (4 * upright < 3 * (wanted - found))
            return false;
    }
    if (found >= wanted + 8) {
        const std::int64_t after = std::min(decided, wanted + END_WEAK_BITS);
        std::int64_t good = 0;
        for (std::int64_t i = wanted; i < after; ++i)
            good += bits.good[static_cast<std::size_t>(i)];
        if (3 * good > after - wanted)
            return false;
    }
    settle_bits(signal, sign, wanted, bits);
    return true;
}

double good_share(const RescueBits& bits)
{
    std::int64_t good = 0;
    std::int64_t counted = 0;
    std::int64_t weak_run = 0;
    const std::int64_t count = std::min<std::int64_t>(bits.bit_count, static_cast<std::int64_t>(bits.good.size()));
    for (std::int64_t i = 0; i <= count; ++i) {
        if (i < count && !bits.good[static_cast<std::size_t>(i)]) {
            ++weak_run;
            continue;
        }
        if (weak_run < END_WEAK_BITS)
            counted += weak_run;
        weak_run = 0;
        if (i < count) {
            ++good;
            ++counted;
        }
    }
    return counted > 0 ? static_cast<double>(good) / static_cast<double>(counted) : 0.0;
}

bool unit_reached_limit(const RescueBits& bits, double pilot_unit)
{
    constexpr double MARGIN = 1.001;
    return bits.unit_max * MARGIN >= pilot_unit * UNIT_RANGE || bits.unit_min <= pilot_unit / UNIT_RANGE * MARGIN;
}
