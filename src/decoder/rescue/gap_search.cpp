#include "decoder/rescue/gap_search.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>
#include <utility>

#include "decoder/rescue/block_rescue.h"
#include "decoder/tape_block.h"

namespace {

// The stretch is looked at in parts of this many samples for its loudness.
constexpr std::int64_t LOUDNESS_PART = 10 * SAMPLES_PER_SECOND;
// Samples over which the loudness is taken: a few pilot pulses.
constexpr std::size_t LOUDNESS_WINDOW = 256;
// A window is loud when its mean deviation from its own mean is at least
// this share of the level of the latest block written: hiss in a pause is
// far below it, a tape's pilot and data well above.
constexpr double LOUD_SHARE = 0.2;
// A part looks like a tape when a second of its windows at least is loud.
constexpr std::size_t LOUD_WINDOWS = SAMPLES_PER_SECOND / LOUDNESS_WINDOW;
// A long stretch is decoded in pieces that overlap by this much, so that a
// block cut at the end of one is found whole in the next (a header with its
// pilot, and more).
constexpr std::int64_t OVERLAP = 20 * SAMPLES_PER_SECOND;

std::size_t loud_windows(const std::vector<float>& samples, double level)
{
    std::size_t loud = 0;
    for (std::size_t first = 0; first + LOUDNESS_WINDOW <= samples.size(); first += LOUDNESS_WINDOW) {
        double sum = 0.0;
        for (std::size_t k = first; k < first + LOUDNESS_WINDOW; ++k)
            sum += samples[k];
        const double mean = sum / static_cast<double>(LOUDNESS_WINDOW);
        double deviation = 0.0;
        for (std::size_t k = first; k < first + LOUDNESS_WINDOW; ++k)
            deviation += std::fabs(samples[k] - mean);
        if (deviation >= LOUD_SHARE * level * static_cast<double>(LOUDNESS_WINDOW))
            ++loud;
    }
    return loud;
}

// The start of the first part from `from` on that looks like a tape, the
// part before it taken in (a block's pilot may begin there); -1 when there
// is none before `to`. Without a block written yet, every part does.
std::int64_t first_loud_part(const StretchReader& read, float block_level, std::int64_t from, std::int64_t to)
{
    const double level = block_level;
    if (!(level > 0.0))
        return from;
    std::vector<float> samples;
    std::string error;
    for (std::int64_t at = from; to - at >= GAP_SEARCH_MIN; at += LOUDNESS_PART) {
        const auto count = static_cast<std::int32_t>(std::min(LOUDNESS_PART, to - at));
        if (!read(at, count, samples, error))
            return -1;
        if (loud_windows(samples, level) >= LOUD_WINDOWS)
            return std::max(from, at - LOUDNESS_PART);
    }
    return -1;
}

}  // namespace

void search_gap(const StretchReader& read, float block_level, std::int64_t from, std::int64_t to,
                std::int32_t announced, std::vector<RescueResult>& found)
{
    found.clear();
    if (!read)
        return;
    std::int64_t at = from;
    try {
        while (to - at >= GAP_SEARCH_MIN) {
            const std::int64_t first = first_loud_part(read, block_level, at, to);
            if (first < 0)
                return;
            const std::int64_t count = std::min(to - first, RESCUE_MAX_SAMPLES);
            std::vector<float> samples;
            std::string error;
            if (!read(first, static_cast<std::int32_t>(count), samples, error))
                return;
            // No block failed here: only blocks sound by themselves are taken.
            RescueRequest request;
            request.announced_length = announced;
            request.first_pass_start = request.first_pass_end = -1.0;
            std::vector<RescueResult> part;
            rescue_stretch(std::move(samples), request, part);
            std::int64_t next = first + count;
            bool cut = false;
            for (RescueResult& r : part) {
                const auto origin = static_cast<double>(first);
                // A block that reaches into the end of a piece cut short may
                // be cut itself: it is looked for again in the next piece.
                if (first + count < to && origin + r.end > static_cast<double>(first + count - OVERLAP)) {
                    next = first + static_cast<std::int64_t>(r.pilot_start);
                    cut = true;
                    break;
                }
                r.pilot_start += origin;
                r.data_start += origin;
                r.end += origin;
                next = static_cast<std::int64_t>(r.end);
                announced = is_header(r.bytes.data(), static_cast<std::int32_t>(r.bytes.size()))
                                ? announced_block_length(r.bytes.data())
                                : -1;
                found.push_back(std::move(r));
            }
            if (!cut && first + count < to)
                next = std::max(next, first + count - OVERLAP);
            at = std::max(next, at + 1);
        }
    } catch (const std::bad_alloc&) {
        // What was found stands; the rest of the stretch is not searched.
    }
}
