// The bit sink: decoded bits of the current block, packed into bytes most
// significant bit first, the bit order of the ZX Spectrum tape format.
#pragma once

#include <cstdint>
#include <vector>

constexpr std::int32_t BIT_BUF_BYTES = 131072;  // 128 KiB: 1,048,576 bits

struct BitSink {
    std::vector<std::uint8_t> bit_buf;  // BIT_BUF_BYTES once allocated; never cleared
    std::int32_t bit_count = 0;         // bits of the current block stored so far
};

// Allocates `bit_buf`; false when the memory cannot be had.
bool allocate_bit_buf(BitSink& sink);

// Appends one bit. The byte is not cleared first: its eight bits push out
// whatever it held. Bits beyond the buffer are dropped: returns false for them.
bool emit_bit(BitSink& sink, int bit);
