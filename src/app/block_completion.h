// Block completion: turns the bits the decoder left into a finished tape
// block. Every block starts with a flag byte (0x00 for a header, 0xFF for
// data) and ends with a checksum byte that makes the XOR of all its bytes 0.
// Completion counts the whole bytes, logs a long pause, trims a block that ran
// on past the length its header announced, checks the XOR, recognises the
// 19-byte headers, names the TAP output, and writes the block and its line.
#pragma once

#include <array>
#include <cstdint>

#include "decoder/tape_block.h"
#include "signal/edge_event.h"

struct Morvane;

struct BlockCompletion {
    std::int32_t prev_block_end = 0;  // where the decoder stopped in the previous pass
    bool prev_was_header = false;     // the last completed block was a header
    std::array<std::uint8_t, HEADER_LENGTH> last_header{};
    std::uint8_t block_xor = 0;       // XOR of the kept bytes: 0 means the checksum is right
    std::int32_t blocks_completed = 0; // blocks given a block line in this run
    std::int32_t blocks_checksum_ok = 0;  // of those, the ones whose checksum is right
    // Blocks that could not be stored, for the user to know.
    std::int32_t unsaved_blocks = 0;
};

// Completes the block the decoder just handed over, `end_reason` being the
// kind that ended it.
void complete_block(Morvane& run, EdgeKind end_reason);
