// Where the block decoder stands within a block. The edge detector and the
// markers read it to choose what they draw and whether they sample the speed.
#pragma once

#include <cstdint>

enum Phase : std::uint8_t {
    PHASE_SEARCH = 0,  // looking for a pilot tone
    PHASE_PILOT = 1,   // pilot locked
    PHASE_DATA = 2,    // decoding bits
};
