// Whether a block the first pass ended goes on: a block whose bytes pass
// their checksum may still have been cut short (a glitch ended it, and the
// bytes before happened to have an XOR of 0). On a tape a block ends in a
// pause or in the next block's pilot; where the signal goes on right after
// the end (within tens of milliseconds, as long as a crease or a dropout that
// ended the block), as loud as the block and no pilot, the block ended in
// the middle of an unbroken signal, and cannot be whole.
#pragma once

#include <cstdint>

#include "signal/stretch_reader.h"

// Reads the recording just after `end`, the end of the block the first pass
// has just handed over, and tells whether the signal goes on soon after as
// loud as the block and unlike a pilot tone (`unit`: the block's data unit, in
// samples). False when it cannot be read, or without the rescue pass
// (`read` unset).
// `block_level` is the level of the block's last edge (the detector's).
bool ends_inside_signal(const StretchReader& read, float block_level, std::int32_t end, double unit);
