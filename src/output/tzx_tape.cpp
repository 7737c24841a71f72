#include "output/tzx_tape.h"

#include <algorithm>
#include <cmath>

#include "signal/sample_time.h"

namespace {

constexpr std::int64_t MAX_PAUSE_MS = 65535;

bool has_pause(TzxBlockId id)
{
    return id == TZX_STANDARD || id == TZX_TURBO || id == TZX_PURE_DATA || id == TZX_DIRECT || id == TZX_GENERALIZED ||
           id == TZX_PAUSE;
}

// Gives the latest block the silence after it, or adds pause blocks for it.
void add_silence(TzxTape& tape, std::int64_t samples)
{
    std::int64_t ms = samples_to_ms(samples);
    if (ms <= 0)
        return;
    if (!tape.blocks.empty() && has_pause(tape.blocks.back().id) && tape.blocks.back().pause_ms == 0) {
        const std::int64_t here = std::min(ms, MAX_PAUSE_MS);
        tape.blocks.back().pause_ms = static_cast<std::uint16_t>(here);
        ms -= here;
    }
    while (ms > 0) {
        TzxBlock pause;
        pause.id = TZX_PAUSE;
        pause.pause_ms = static_cast<std::uint16_t>(std::min(ms, MAX_PAUSE_MS));
        ms -= pause.pause_ms;
        tape.blocks.push_back(std::move(pause));
    }
}

}  // namespace

std::int64_t samples_to_ms(std::int64_t samples)
{
    return (samples * 1000 + SAMPLES_PER_SECOND / 2) / SAMPLES_PER_SECOND;
}

std::uint16_t samples_to_tstates(double samples)
{
    const double t = std::floor(samples * TSTATES_PER_SECOND / SAMPLES_PER_SECOND + 0.5);
    return static_cast<std::uint16_t>(std::clamp(t, 1.0, 65535.0));
}

void add_tape_block(TzxTape& tape, TzxBlock block, std::int64_t start, std::int64_t end)
{
    add_silence(tape, start - tape.last_end);
    tape.blocks.push_back(std::move(block));
    tape.last_end = std::max(tape.last_end, end);
}

void end_tape(TzxTape& tape, std::int64_t end)
{
    add_silence(tape, end - tape.last_end);
    tape.last_end = std::max(tape.last_end, end);
}
