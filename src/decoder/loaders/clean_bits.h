// Bits in the ROM's manner (each bit two equal pulses, a 0 pair and a 1
// pair of about twice its width) read strictly with widths known
// beforehand: every bit must be clean and the data must end cleanly, or
// nothing is read. A clean bit is two loud pulses of one width; the low-pass
// of a muffled head moves the edge between them, so that one grows as much
// as the other shrinks, and their sum is what must be near two pulses of
// the width. The data end cleanly
//   - at a pause: faint or overlong pulses for a millisecond or so;
//   - at the next block's pilot, with no pause: two equal pulses longer than
//     a 1 pulse, which cannot be data;
//   - at a single such pulse (the next block's pilot of one pulse): the
//     end of the data only where the next block begins there, which the
//     reader must see to;
//   - with a last bit whose second pulse runs on into the silence after;
//   - at the end of the stretch, after a whole bit or the first pulse of
//     one (its last pulse has no edge to close it): what came after is not
//     known, and the reader must see to that.
#pragma once

#include <cstdint>
#include <vector>

#include "decoder/loaders/stretch_bit_widths.h"

// A data pulse is this loud against the block's pilot at least.
constexpr double CLEAN_FAINT = 0.3;
// Pulses of a pilot: longer than a 1 pulse by CLEAN_LONGER, CLEAN_LONGEST 1
// pulses long at most, and within CLEAN_PILOT_NEAR of each other.
constexpr double CLEAN_LONGER = 1.15;
constexpr double CLEAN_LONGEST = 4.0;
constexpr double CLEAN_PILOT_NEAR = 0.15;
// A pulse this many 1 pulses long is silence.
constexpr double CLEAN_SILENCE_ONES = 2.5;

enum class DataEnd {
    PAUSE,
    PILOT,      // two pulses of the next block's pilot
    ONE_PULSE,  // a single pulse longer than data: the next block must begin there
    STRETCH_END,  // the pulses of the stretch ran out
};

struct CleanBits {
    std::vector<std::uint8_t> bits;
    std::size_t end = 0;  // the first pulse after the data
    DataEnd how = DataEnd::PAUSE;
    double zero = 0.0;  // the mean 0 and 1 pulse of the bits read (0 where none)
    double one = 0.0;
    double zero_min = 0.0;  // the 0 pulse's range as it followed the speed
    double zero_max = 0.0;
};

// Reads the bits from pulse `first` with the widths `w`, followed as the
// speed moves, the block's pilot `level` loud. False where a bit is not
// clean or the data do not end cleanly.
bool read_clean_bits(const std::vector<TapePulse>& pulses, std::size_t first, BitWidths w, double level,
                     CleanBits& read);

// Whether pulses `k` and `k + 1` are a pilot's after data of the widths `w`.
bool pilot_pair_at(const std::vector<TapePulse>& pulses, std::size_t k, const BitWidths& w, double level);
