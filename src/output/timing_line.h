// The block line of a block in other timings than the ROM's: after the
// header fields or the data length (as for any block), its timing in
// T-states, the bits of its last byte when it has fewer than 8, and the
// verdict of its XOR:
//   ", Turbo: pilot 1084 x 3223, sync 333 367, bits 427 855, Checksum: OK"
//   ", Tone: 2000 x 500, pulses 3, bits 600 1200, last byte 5 bits, Checksum: Error"
// and, for a block that a family of loaders recognised, its name before the verdict:
//   ", Turbo: pilot 2120 x 230, sync 700 710, bits 562 1124, Loader: clicking leader, Checksum: OK"
#pragma once

#include <cstdint>
#include <string>

struct RunLog;

struct BlockTiming {
    bool synced = true;           // a pilot and two sync pulses; otherwise a tone and other pulses
    std::int32_t pilot_pulse = 0;  // T-states
    std::int32_t pilot_count = 0;
    std::int32_t sync1 = 0;        // synced blocks
    std::int32_t sync2 = 0;
    std::int32_t lead_pulses = 0;  // tone blocks: pulses between tone and data
    std::int32_t zero = 0;
    std::int32_t one = 0;
    std::int32_t used_bits = 8;
    std::uint8_t block_xor = 0;
    bool suspect = false;  // the checksum is right, but the block cannot be whole
    std::string loader;    // the family of loaders that read it; empty for none in particular
};

void add_timing_fields(RunLog& log, const BlockTiming& timing);
