// The decoded bits drawn as the bitmap of ZX Spectrum screen memory: a
// Screen$ block builds up as its picture, in the computer's interleaved line
// order, and other data show their texture.
#pragma once

#include <cstdint>

struct Canvas;

// Draws bit number `bit_index` of the block. The data block after a header is
// drawn without its flag byte, so its first data byte lands top left, where
// address 16384 shows on the computer.
void preview_bit(Canvas& canvas, std::int32_t bit_index, int bit, bool prev_was_header);
