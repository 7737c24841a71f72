#include "decoder/rescue/block_rescue.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>
#include <utility>

#include "decoder/tape_block.h"

namespace {

// Samples of pilot before a block's bits at most (a header's pilot lasts
// about five seconds), and read after its end.
constexpr std::int64_t PILOT_SAMPLES = 5 * SAMPLES_PER_SECOND + SAMPLES_PER_SECOND / 2;
constexpr std::int64_t MARGIN_SAMPLES = SAMPLES_PER_SECOND / 4;
// The slowest tape the stretch is long enough for, against nominal speed.
constexpr double SLOWEST = 0.8;

}  // namespace

void rescue_failed_block(const FailedBlock& block, double nominal_unit, std::vector<std::uint8_t> doubtful,
                         const StretchReader& read, std::int64_t& origin, std::vector<RescueResult>& found)
{
    const std::int32_t block_start = block.start;
    const std::int32_t block_end = block.end;
    const std::int32_t byte_count = block.byte_count;
    found.clear();

    RescueRequest request;
    request.announced_length = block.announced;
    request.first_pass_length = byte_count;
    request.first_pass_bytes = std::move(doubtful);

    origin = std::max<std::int64_t>({std::min<std::int64_t>(block.prev_block_end, block_start),
                                     block_start - RESCUE_GAP_SAMPLES, block.rescued_until, 0});
    request.first_pass_start = static_cast<double>(block_start - origin);
    request.first_pass_end = static_cast<double>(block_end - origin);
    // Long enough for the whole block, even where the first pass ended it early.
    const std::int64_t most_bytes = std::max<std::int64_t>(
        {request.announced_length, byte_count + length_tolerance(byte_count), HEADER_LENGTH});
    const auto one_bit = static_cast<std::int64_t>(2.0 * nominal_unit / SLOWEST) + 1;
    const std::int64_t needed = (block_start - origin) + PILOT_SAMPLES + most_bytes * 8 * one_bit;
    const std::int64_t count = std::max<std::int64_t>(block_end - origin, needed) + MARGIN_SAMPLES;

    // A stretch that cannot be had (no memory for it, a read error) gives no
    // rescue: the block is written as the first pass made it.
    try {
        std::vector<float> samples;
        std::string error;
        if (!read(origin, static_cast<std::int32_t>(std::min(count, RESCUE_MAX_SAMPLES)), samples, error))
            return;
        rescue_stretch(std::move(samples), request, found);
    } catch (const std::bad_alloc&) {
        found.clear();
    }
}

std::int32_t rescued_pilot_pulses(const RescueResult& r)
{
    const double unit = (r.unit_min + r.unit_max) / 2;
    if (!(unit > 0.0))
        return 0;
    const double sync = unit * (ROM_SYNC1 + ROM_SYNC2) / ROM_ONE;
    const double pilot = unit * ROM_PILOT / ROM_ONE;
    return std::max(0, static_cast<std::int32_t>(std::floor((r.data_start - r.pilot_start - sync) / pilot + 0.5)));
}
