// The timing of a block the first pass read in the ROM's proportions but
// far from the ROM's speed: a loader of its own that kept the ROM's shape.
// Its pilot, sync and bit pulses are measured on the recording, as the
// decoder of other timings measures them, rather than taken as the ROM's
// scaled to the speed the first pass followed: the sync pulses of such a
// loader need not be the ROM's share of its pilot.
#pragma once

#include "signal/stretch_reader.h"

#include <cstdint>

struct PulseScratch;
struct TzxBlock;

// Measures the block that lies on the tape from `start` (its pilot's first
// edge) to `end`, and sets the turbo block's pilot pulse, sync and bit
// lengths from it. Returns false, leaving them, when the recording there
// cannot be read again or holds no block whose pilot is within a tenth of
// the one `block` has.
bool measure_rom_block_timing(const StretchReader& read, PulseScratch& scratch, std::int64_t start, std::int64_t end, TzxBlock& block);
