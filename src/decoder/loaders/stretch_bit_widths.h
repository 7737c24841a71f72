// The bit widths a stretch of tape is saved with, measured on the stretch as
// a whole. A loader saves all its blocks with the same timing: on a tape of
// many small blocks, every block's 0 and 1 pulses pile up at the same two
// widths, whose ratio is about 2 in the ROM's manner of bits, however few
// bits any one block holds. A histogram of the loud pulses' widths shows
// them as two peaks; a block too short to be measured on its own is read
// with them.
#pragma once

#include <vector>

#include "signal/tape_pulse.h"

struct BitWidths {
    double zero = 0.0;  // the mean 0 and 1 pulse, samples
    double one = 0.0;
    double pulses = 0.0;  // pulses in the two peaks
};

// The pairs of peaks in the widths of the pulses of `pulses` at least
// `faintest` loud, one about twice the other (from 1.75 to 2.3 times), those
// whose smaller peak holds most pulses first; at most `most` of them, none where no pair of peaks holds
// `least` pulses in each.
void stretch_bit_widths(const std::vector<TapePulse>& pulses, float faintest, std::size_t most, double least,
                        std::vector<BitWidths>& found);
