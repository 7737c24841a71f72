// Whether a block the first pass found begins as a block does: a long run of
// pilot pulses, the two short sync pulses, then the first data bit. A block
// whose bytes pass their checksum may still have begun late: its first bits
// were lost after the sync (hum or a click moved the edges there), or the
// first pass took a run of one bits in the middle of a block for a pilot
// after a dropout or a crease had ended that block, and decoded the rest of
// it as a block of its own. Either way its bytes passed the XOR by chance.
#pragma once

#include <cstdint>
#include <string>

#include "signal/stretch_reader.h"

// Reads the recording around `data_start`, where the first pass began the
// bits of the block it has just handed over (`unit`: the block's data unit,
// in samples), and tells why the block cannot begin there: its pilot's pulses
// are as long as the one bits after it (a run of data taken for a pilot), or
// whole bits lie between the sync and `data_start`. Empty when the block
// begins as it should, when nothing can be told (no run of even pulses
// before it, too few bits after it), when the stretch cannot be read, or
// without the rescue pass (`read` unset).
std::string doubt_of_start(const StretchReader& read, std::int32_t data_start, double unit);
