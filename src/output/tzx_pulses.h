// A run of pulses of any lengths as one block of a TZX image: a pulse
// sequence (0x13, two bytes a pulse) or, where it is smaller, generalized
// data (0x19) whose symbols are the distinct pulse lengths, each pulse then
// taking a few bits. Lengths within 2 % of each other share a symbol, whose
// length is their mean.
#pragma once

#include <cstdint>
#include <vector>

#include "output/tzx_block.h"

// The block that plays `pulses` (T-states, each 1 to 65535) in order.
TzxBlock pulse_block(const std::vector<std::uint16_t>& pulses);
