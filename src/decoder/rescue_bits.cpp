#include "decoder/rescue_bits.h"

#include <algorithm>
#include <cmath>

#include "decoder/rescue_lock.h"
#include "decoder/rescue_signal.h"

namespace {

// A bit is strong when every half-unit of its cycle has the sign it should
// have, with a mean level of at least this share of the pilot's amplitude. A
// pilot pulse (1.27 units) fits neither kind of bit: one of the half-units
// it covers straddles its edge.
constexpr double STRONG_SHARE = 0.3;
// Share of the distance to the zero crossing by which a boundary is moved.
constexpr double LOOP_GAIN = 0.5;
// Share of a cycle's measured unit taken into the unit.
constexpr double UNIT_GAIN = 0.05;
// The unit stays within this factor of the pilot's.
constexpr double UNIT_RANGE = 1.25;

// The rising zero crossing of the smoothed signal (in the bits' sign) nearest
// to `expected`, no farther than `reach`; negative when there is none.
double rising_crossing(const RescueSignal& signal, int sign, double expected, double reach)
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

Quarters quarters(const RescueSignal& signal, int sign, double start, double half)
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

void decode_bits(const RescueSignal& signal, const RescueLock& lock, BitDecision decision, RescueBits& bits)
{
    const int sign = lock.polarity;
    const double size = static_cast<double>(signal.level.size());
    double unit = lock.unit;
    double start = lock.data_start;
    std::vector<std::uint8_t> stream;
    std::int64_t kept = 0;           // bits up to the last good one
    double kept_start = start;       // where the last kept bit began
    double kept_half = unit / 2;
    std::int32_t weak_run = 0;
    bits = RescueBits{};
    bits.unit_min = bits.unit_max = unit;
    bits.end = start;
    std::int32_t weak_inside = 0;

    // Silence is read after the end of the stretch: a recording may end right
    // after its last bit.
    while (start + unit + 1.0 < size) {
        const double half = unit / 2;
        const Quarters q = quarters(signal, sign, start, half);
        const bool one = decide(q, decision);
        const double length = one ? 2 * unit : unit;
        const double strength =
            (one ? std::min({q.q[0], q.q[1], -q.q[2], -q.q[3]}) : std::min(q.q[0], -q.q[1])) / half;
        const bool strong = strength > STRONG_SHARE * lock.amplitude;
        stream.push_back(one ? 1 : 0);
        bits.good.push_back(0);

        const double expected = start + length;
        const double crossing = rising_crossing(signal, sign, expected, 0.4 * half + 1.0);
        const double bit_start = start;
        if (crossing >= 0.0) {
            const double measured = (crossing - start) / (one ? 2.0 : 1.0);
            unit += UNIT_GAIN * (std::clamp(measured, unit / 1.2, unit * 1.2) - unit);
            unit = std::clamp(unit, lock.unit / UNIT_RANGE, lock.unit * UNIT_RANGE);
            start = expected + LOOP_GAIN * (crossing - expected);
        } else {
            start = expected;
        }
        bits.bit_ends.push_back(start);

        // A good bit is strong and followed by the next bit's rising edge
        // where it should be; the last bit of a block may have no edge after
        // it, so a strong bit right after a good one is kept too.
        const bool good = strong && crossing >= 0.0;
        bits.good.back() = good ? 1 : 0;
        if (good || (strong && kept == static_cast<std::int64_t>(stream.size()) - 1 && weak_run == 0)) {
            weak_inside += weak_run;
            weak_run = good ? 0 : 1;
            kept = static_cast<std::int64_t>(stream.size());
            kept_start = bit_start;
            kept_half = half;
            bits.end = good ? start : expected;
            bits.unit_min = std::min(bits.unit_min, unit);
            bits.unit_max = std::max(bits.unit_max, unit);
        } else if (++weak_run >= END_WEAK_BITS) {
            break;
        }
    }
    stream.resize(static_cast<std::size_t>(kept));
    bits.good.resize(stream.size());
    bits.bit_ends.resize(stream.size());
    // The last bit has no next bit after it whose first pulse could confirm a
    // 0: it is decided by its own second half-unit alone.
    if (kept > 0)
        stream.back() = quarters(signal, sign, kept_start, kept_half).q[1] > 0.0 ? 1 : 0;

    bits.bit_count = kept;
    bits.weak_bits = weak_inside;
    bits.bytes.assign(static_cast<std::size_t>(kept / 8), 0);
    for (std::int64_t i = 0; i < kept / 8 * 8; ++i)
        bits.bytes[static_cast<std::size_t>(i / 8)] |= static_cast<std::uint8_t>(stream[static_cast<std::size_t>(i)] << (7 - i % 8));
}

bool cut_to_length(RescueBits& bits, std::int64_t byte_count)
{
    const std::int64_t wanted = 8 * byte_count;
    if (byte_count <= 0 || bits.bit_count < wanted || static_cast<std::int64_t>(bits.bytes.size()) < byte_count)
        return false;
    const std::int64_t after = std::min<std::int64_t>(bits.bit_count, wanted + END_WEAK_BITS);
    std::int64_t good = 0;
    for (std::int64_t i = wanted; i < after; ++i)
        good += bits.good[static_cast<std::size_t>(i)];
    // Less than a byte more: the block ended there all the same.
    if (bits.bit_count - wanted >= 8 && 3 * good > after - wanted)
        return false;
    bits.bytes.resize(static_cast<std::size_t>(byte_count));
    bits.bit_count = wanted;
    bits.end = bits.bit_ends[static_cast<std::size_t>(wanted - 1)];
    bits.good.resize(static_cast<std::size_t>(wanted));
    bits.bit_ends.resize(static_cast<std::size_t>(wanted));
    return true;
}
