#include "output/rom_block_timing.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>
#include <vector>

#include "decoder/loaders/pulse_measurer.h"
#include "decoder/loaders/turbo_decoder.h"
#include "output/tzx_tape.h"
#include "signal/sample_time.h"

namespace {

// Read from a little before the pilot, and through the pilot and this much
// of the data at most: enough bits to measure their widths on.
constexpr std::int64_t BEFORE = SAMPLES_PER_SECOND / 100;
constexpr std::int64_t DATA_SPAN = 2 * SAMPLES_PER_SECOND;
// The pilot measured may differ this much from the one the first pass followed,
// and so may the bits.
constexpr double PILOT_AGREEMENT = 0.1;
constexpr double BIT_AGREEMENT = 0.1;

// Whether the block measured is the one the first pass read: its bits as
// long as the first pass followed them, and its sync pulses shorter than its
// pilot's (noise may give a measure of neither).
bool agrees(const TurboBlock& b, const TzxBlock& block, double pilot)
{
    const auto near = [](double measured, double wanted) { return std::fabs(measured - wanted) <= BIT_AGREEMENT * wanted; };
    const double per_tstate = SAMPLES_PER_SECOND / TSTATES_PER_SECOND;
    return near(b.zero, block.zero * per_tstate) && near(b.one, block.one * per_tstate) &&
           b.lead_pulses[0] < pilot && b.lead_pulses[1] < pilot;
}

}  // namespace

bool measure_rom_block_timing(const StretchReader& read, PulseScratch& scratch, std::int64_t start, std::int64_t end,
                              TzxBlock& block)
{
    if (!read || end <= start)
        return false;
    const double pilot = block.pilot_pulse * SAMPLES_PER_SECOND / TSTATES_PER_SECOND;
    const std::int64_t from = std::max<std::int64_t>(0, start - BEFORE);
    const auto pilot_length = static_cast<std::int64_t>(pilot * block.pilot_count);
    const std::int64_t count = std::min(end + BEFORE, start + pilot_length + DATA_SPAN) - from;
    std::vector<TurboBlock> blocks;
    try {
        scratch.samples.clear();
        std::string error;
        if (!read(from, static_cast<std::int32_t>(count), scratch.samples, error))
            return false;
        find_pulses(scratch, false);
        decode_turbo_stretch(scratch.pulses, blocks);
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (const TurboBlock& b : blocks) {
        if (b.kind != TurboKind::SYNCED || std::fabs(b.pilot_pulse - pilot) > PILOT_AGREEMENT * pilot ||
            !agrees(b, block, pilot))
            continue;
        block.pilot_pulse = samples_to_tstates(b.pilot_pulse);
        block.sync1 = samples_to_tstates(b.lead_pulses[0]);
        block.sync2 = samples_to_tstates(b.lead_pulses[1]);
        block.zero = samples_to_tstates(b.zero);
        block.one = samples_to_tstates(b.one);
        return true;
    }
    return false;
}
