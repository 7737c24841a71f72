#include "decoder/rescue/rescue.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "decoder/rescue/rescue_bits.h"
#include "decoder/rescue/rescue_lock.h"
#include "signal/stretch_signal.h"
#include "decoder/tape_block.h"

namespace {

constexpr std::int32_t PILOT_SMOOTHING = 7;  // samples: well under a sync pulse at nominal speed

// The data's smoothing: about a third of a 0 bit's pulse.
std::int32_t data_smoothing(double unit)
{
    const auto width = static_cast<std::int32_t>(std::lround(unit * 0.3));
    return std::max(3, width) | 1;
}

}  // namespace

std::int32_t length_tolerance(std::int32_t first_pass_length)
{
    return first_pass_length / 8 + 2;
}

bool rescue_is_sound(const std::vector<std::uint8_t>& bytes, std::int64_t bit_count, const BlockContext& context)
{
    const auto n = static_cast<std::int32_t>(bytes.size());
    if (n < 2 || bit_count != 8 * static_cast<std::int64_t>(n))
        return false;
    if (xor_of(bytes.data(), n) != 0)
        return false;
    if (bytes[0] == FLAG_HEADER)
        return is_header(bytes.data(), n);
    if (context.announced_length >= 0)
        return n == context.announced_length;
    return context.is_failed_block &&
           std::abs(n - context.first_pass_length) <= length_tolerance(context.first_pass_length);
}

namespace {

// What one decode of a block gave.
enum class Verdict { NOTHING, SOUND, CONFIRMS };

// Decodes the block after `lock` with `decision` and judges it (see rescue.h).
Verdict decode_and_judge(const StretchSignal& signal, const RescueLock& lock, BitDecision decision,
                         std::int32_t announced, const RescueRequest& request, RescueBits& bits)
{
    decode_bits(signal, lock, decision, bits);
    BlockContext context;
    context.announced_length = announced;
    context.is_failed_block = lock.pilot_start < request.first_pass_end && bits.end > request.first_pass_start;
    context.first_pass_length = request.first_pass_length;
    // Under the heaviest noise a block's decode may go wrong in many bits
    // and still pass the XOR by chance: its bits are taken only when most of
    // them are good, and the bit clock kept to the signal.
    const auto sound = [&] {
        return rescue_is_sound(bits.bytes, bits.bit_count, context) && good_share(bits) >= RESCUE_GOOD_SHARE &&
               !unit_reached_limit(bits, lock.unit);
    };
    if (sound())
        return Verdict::SOUND;
    if (context.is_failed_block && !request.first_pass_bytes.empty() &&
        bits.bit_count == 8 * static_cast<std::int64_t>(bits.bytes.size()) && bits.bytes == request.first_pass_bytes)
        return Verdict::CONFIRMS;
    // Carried on by noise, or short of a weak last bit? Settle it at the
    // length it must have.
    const bool looks_like_header = !bits.bytes.empty() && bits.bytes[0] == FLAG_HEADER;
    const std::int32_t length = announced >= 0 ? announced : looks_like_header ? HEADER_LENGTH : -1;
    if (length > 0 && bits.bit_count != 8 * static_cast<std::int64_t>(length) &&
        fit_to_length(signal, lock.polarity, length, bits) && sound())
        return Verdict::SOUND;
    return Verdict::NOTHING;
}

}  // namespace

std::int32_t rescue_stretch(std::vector<float>&& samples, const RescueRequest& request,
                            std::vector<RescueResult>& blocks)
{
    blocks.clear();
    StretchSignal signal;
    prepare_signal(std::move(samples), PILOT_SMOOTHING, signal);
    std::vector<SignalEdge> edges;
    find_edges(signal, 0, static_cast<std::int32_t>(signal.level.size()), edges);

    std::int32_t decodes = 0;
    std::int32_t announced = request.announced_length;
    double from = 0.0;
    RescueLock lock;
    while (lock_pilot(signal, edges, from, lock)) {
        const std::int32_t width = data_smoothing(lock.unit);
        if (width != signal.smooth_width)
            resmooth_signal(signal, width);
        RescueBits bits;
        Verdict verdict = Verdict::NOTHING;
        double end = lock.data_start;
        const BitDecision decisions[] = {BitDecision::PAIR_OF_HALVES, BitDecision::SINGLE_HALF};
        for (const BitDecision decision : decisions) {
            verdict = decode_and_judge(signal, lock, decision, announced, request, bits);
            ++decodes;
            end = std::max(end, bits.end);
            if (verdict != Verdict::NOTHING)
                break;
        }
        // Where neither decode gave a block, the sync may have been read
        // wrongly: once more from where the bits begin on its other reading.
        if (verdict == Verdict::NOTHING) {
            RescueLock other = lock;
            other.data_start = lock.other_start;
            other.polarity = lock.other_polarity;
            verdict = decode_and_judge(signal, other, BitDecision::PAIR_OF_HALVES, announced, request, bits);
            ++decodes;
            end = std::max(end, bits.end);
            if (verdict != Verdict::NOTHING)
                lock = other;
        }
        if (verdict != Verdict::NOTHING) {
            const bool header = is_header(bits.bytes.data(), static_cast<std::int32_t>(bits.bytes.size()));
            announced = header ? announced_block_length(bits.bytes.data()) : -1;
            blocks.push_back(RescueResult{std::move(bits.bytes), lock.pilot_start, lock.data_start, bits.end,
                                          bits.unit_min, bits.unit_max, verdict == Verdict::CONFIRMS});
        } else {
            announced = -1;
        }
        from = end;
    }
    return decodes;
}
