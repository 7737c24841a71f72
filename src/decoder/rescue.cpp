/*
 * Decodes a block again from its samples: edges found under light smoothing give a lock on the
 * pilot, whose unit sets the smoothing for the data. The bits are then read in up to two ways from
 * that one lock, and the first sound reading is taken.
 */
#include "decoder/rescue.h"

#include <cmath>
#include <cstdlib>

#include "decoder/rescue_bits.h"
#include "decoder/rescue_lock.h"
#include "decoder/rescue_signal.h"

namespace {

constexpr std::int32_t PILOT_SMOOTHING = 7;  // samples: well under a sync pulse at nominal speed

// The data's smoothing: about a third of a 0 bit's pulse.
std::int32_t data_smoothing(double unit)
{
    const auto width = static_cast<std::int32_t>(std::lround(unit * 0.3));
    // Setting the lowest bit keeps the width odd: a unit of 28 gives 8.4, rounded to 8, then 9.
    return std::max(3, width) | 1;
}

}  // namespace

std::int32_t length_tolerance(std::int32_t first_pass_length)
{
    // For 100 bytes this is 14 either way; the 2 leaves room on very short blocks.
    return first_pass_length / 8 + 2;
}

bool rescue_is_sound(const std::vector<std::uint8_t>& bytes, const RescueRequest& request)
{
    const auto n = static_cast<std::int32_t>(bytes.size());
    // Empty input would pass the XOR and has no flag byte to read.
    if (n < 2)
        return false;
    std::uint8_t x = 0;
    for (const std::uint8_t b : bytes)
        x ^= b;
    if (x != 0)
        return false;
    // Flag 0 is settled here, whatever length was announced.
    if (bytes[0] == 0x00)
        return n == 19 && bytes[1] <= 3;
    if (request.announced_length >= 0)
        return n == request.announced_length;
    return std::abs(n - request.first_pass_length) <= length_tolerance(request.first_pass_length);
}

bool rescue_block(const std::vector<float>& samples, const RescueRequest& request, RescueResult& result)
{
    result = RescueResult{};
    RescueSignal signal;
    prepare_signal(samples, PILOT_SMOOTHING, signal);
    std::vector<RescueEdge> edges;
    find_edges(signal, 0, static_cast<std::int32_t>(samples.size()), edges);
    RescueLock lock;
    if (!lock_pilot(signal, edges, lock))
        return false;
    resmooth_signal(signal, data_smoothing(lock.unit));

    const BitDecision decisions[RESCUE_TRIES] = {BitDecision::PAIR_OF_HALVES, BitDecision::SINGLE_HALF};
    for (const BitDecision decision : decisions) {
        RescueBits bits;
        decode_bits(signal, lock, decision, bits);
        // Counted before the check, so a failed rescue still reports its decodes.
        ++result.tries;
        if (!rescue_is_sound(bits.bytes, request))
            continue;
        result.bytes = std::move(bits.bytes);
        result.data_start = lock.data_start;
        result.pilot_start = lock.pilot_start;
        result.end = bits.end;
        result.unit_min = bits.unit_min;
        result.unit_max = bits.unit_max;
        return true;
    }
    return false;
}
