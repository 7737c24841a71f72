// The whole tape as a TZX image, built block by block in the order of the
// tape: each block with the silence that follows it, measured between its
// end and the start of the next.
#pragma once

#include <cstdint>
#include <vector>

#include "output/tzx_block.h"

struct TzxTape {
    std::vector<TzxBlock> blocks;
    std::int64_t last_end = 0;  // where the latest block ended, in samples
    // Blocks of each kind, for the user: read in the ROM's timing, or not.
    std::int32_t rom_blocks = 0;
    std::int32_t other_blocks = 0;
    std::int32_t loose_pieces = 0;  // other signal kept as its pulses
};

// Milliseconds of `samples` at the recording's rate, rounded.
std::int64_t samples_to_ms(std::int64_t samples);

// T-states of the 3.5 MHz clock in `samples` of the recording, rounded and
// kept within what a TZX length field holds (1 to 65535).
std::uint16_t samples_to_tstates(double samples);

// Adds `block`, which lies on the tape from `start` to `end` (samples): the
// silence before it becomes the pause of the block before (or a pause block
// of its own), and `block` is the latest.
void add_tape_block(TzxTape& tape, TzxBlock block, std::int64_t start, std::int64_t end);

// The silence from the latest block to `end` (the end of the recording).
void end_tape(TzxTape& tape, std::int64_t end);
