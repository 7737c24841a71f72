// The blocks of a TZX tape image (version 1.20) that Morvane writes and its
// synthesizer reads, as plain data. Every length is in T-states of the ZX
// Spectrum's 3.5 MHz clock; every pause in milliseconds. The signal of a TZX
// tape is a chain of pulses: each pulse edge flips the level.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "decoder/tape_block.h"

enum TzxBlockId : std::uint8_t {
    TZX_STANDARD = 0x10,   // ROM timing: pilot, sync, data, pause
    TZX_TURBO = 0x11,      // pilot, sync and data with timing of its own
    TZX_PURE_TONE = 0x12,  // a run of pulses of one length
    TZX_PULSES = 0x13,     // up to 255 pulses of any lengths
    TZX_PURE_DATA = 0x14,  // data bits without pilot or sync
    TZX_DIRECT = 0x15,     // the signal sampled as one bit per sample
    TZX_GENERALIZED = 0x19,  // symbols of pulses, defined in the block
    TZX_PAUSE = 0x20,      // silence; 0 ms means "stop the tape"
    TZX_GROUP_START = 0x21,
    TZX_GROUP_END = 0x22,
    TZX_TEXT = 0x30,
    TZX_ARCHIVE_INFO = 0x32,
    TZX_HARDWARE = 0x33,
    TZX_GLUE = 0x5A,
};

struct TzxBlock {
    TzxBlockId id = TZX_STANDARD;
    std::uint16_t pause_ms = 0;  // silence after the block (0x10, 0x11, 0x14, 0x15, 0x19, 0x20)
    // Pilot, sync and bit timing (0x11; 0x12 uses pilot_pulse and pilot_count;
    // 0x14 zero and one; 0x15 zero as T-states per sample).
    std::uint16_t pilot_pulse = ROM_PILOT;
    std::uint16_t pilot_count = 0;
    std::uint16_t sync1 = ROM_SYNC1;
    std::uint16_t sync2 = ROM_SYNC2;
    std::uint16_t zero = ROM_ZERO;
    std::uint16_t one = ROM_ONE;
    std::uint8_t used_bits = 8;  // bits of the last byte that are played, from its top
    std::vector<std::uint8_t> data;
    std::vector<std::uint16_t> pulses;  // 0x13: at most 255; 0x19: the pulse of each symbol
    std::uint32_t symbol_count = 0;     // 0x19: symbols in `data`, packed from the top bit
    std::string text;                   // 0x21, 0x30
};
