// The decoder of blocks in other timings than the ROM's: the loaders of
// speed-loaded tapes save a pilot tone of their own length and pulse width,
// often two sync pulses (or other pulses, or none) after it, and then bits
// in the ROM's manner, each bit two equal pulses, a short pair for a 0 and a
// long pair for a 1, but with pulse widths of their own. Nothing of that is
// known beforehand: every width is measured on the signal itself.
//
// The pilot is a run of at least TURBO_PILOT_MIN pulses of one width between
// 400 and 3,500 T-states. Its end is followed by the data: the pulse widths
// of the first bits fall into two groups (the 0 and the 1 pulse), each bit a
// pair of pulses of one group; the pulses before the first such pair are the
// sync (two pulses) or some other pulse sequence. The two widths then follow
// the tape's speed through the block, and the block ends where the pulses
// stop being data: too short, too long, too faint, or a run of pulses of
// another width, such as the next block's pilot. The block is kept whatever
// its XOR says: many loaders check their blocks in their own way.
#pragma once

#include <cstdint>
#include <vector>

#include "decoder/loaders/loose_signal.h"
#include "decoder/loaders/pulse_measurer.h"

constexpr std::int32_t TURBO_PILOT_MIN = 64;

enum class TurboKind {
    SYNCED,  // pilot, two sync pulses, data
    TONE,    // a pure tone with data right after it, or some other pulses between
    ONLY_TONE,  // a pure tone with no data after it
};

struct TurboBlock {
    TurboKind kind = TurboKind::SYNCED;
    const char* loader = "";  // the family of loaders that read it; empty for the generic decoder
    double start = 0.0;       // positions in the stretch (samples): the pilot's first edge,
    double data_start = 0.0;  // the first data pulse
    double end = 0.0;         // and the end of the last
    double pilot_pulse = 0.0;  // mean pilot pulse, samples
    float level = 0.0f;        // the pilot's mean absolute level
    std::int32_t pilot_count = 0;
    std::vector<double> lead_pulses;  // between pilot and data: the sync pulses, or others
    double after_pilot[2] = {0.0, 0.0};  // the two pulses right after the pilot
    double zero = 0.0;  // mean pulse of a 0 bit and of a 1 bit, samples
    double one = 0.0;
    double zero_min = 0.0;  // the 0 pulse's range as it followed the speed
    double zero_max = 0.0;
    std::vector<std::uint8_t> bytes;  // the last one filled from its top bit
    std::int64_t bit_count = 0;
    bool runs_to_end = false;  // the data went on to the end of the stretch
    bool ends_at_pilot = false;  // the next block's pilot follows the data without a pause
    // A leader broken by clicks: the runs of pilot pulses before the block's
    // own pilot run, each a tone with the click after it, in order.
    std::vector<LoosePiece> leader;
    // Indices into the stretch's pulses: the pilot's first pulse, and the
    // first data pulse (bit k is the pair of pulses from data_pulse + 2k).
    std::size_t pilot_pulse_index = 0;
    std::size_t data_pulse_index = 0;
};

// The block whose pilot runs from pulse `first` to pulse `after` (not
// included), of pulses `pilot` samples long and `level` loud: the pulses
// after it up to its data (the sync, or others) and its data, read into
// `block` with its pilot. Returns the index of the first pulse after the
// block. Without data after the pilot, `block` is ONLY_TONE and the index
// returned `after`; where the pilot goes on after a click, it is so too, with
// `ends_at_pilot` set and `data_pulse_index` where the next run begins.
std::size_t read_turbo_block(const std::vector<TapePulse>& pulses, std::size_t first, std::size_t after, double pilot,
                             double level, TurboBlock& block);

// Where the tone of a block ends: its lead pulses come between it and the data.
inline double tone_end(const TurboBlock& block)
{
    double at = block.data_start;
    for (const double width : block.lead_pulses)
        at -= width;
    return at;
}

// Decodes every block in the pulses of a stretch, in order. A pilot is at
// least `quiet` loud (a mean absolute level), a twentieth of the stretch's
// loudest pulses and louder than silence: a run of even ripples is none.
void decode_turbo_stretch(const std::vector<TapePulse>& pulses, std::vector<TurboBlock>& blocks, float quiet = 0.0f);

// Whether the block begins as the ROM's blocks do, at a tape speed the ROM's
// decoder follows: a pilot and two sync pulses in the ROM's proportions, and
// a 1 pulse (where one was read) in proportion to the pilot. A leader
// broken by clicks is none of the ROM's.
bool has_rom_timing(const TurboBlock& block);

// Bits used in the last byte, 1 to 8.
inline std::int32_t used_bits(const TurboBlock& block)
{
    const auto rest = static_cast<std::int32_t>(block.bit_count % 8);
    return rest == 0 ? 8 : rest;
}
