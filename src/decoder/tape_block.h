// A tape block as the Spectrum's ROM saves it: a flag byte (0x00 for a
// header, 0xFF for data), the contents, and a checksum byte that makes the
// XOR of all the block's bytes 0. A header is 19 bytes long and announces
// the data block that follows it.
#pragma once

#include <cstdint>

constexpr std::int32_t HEADER_LENGTH = 19;
constexpr std::uint8_t FLAG_HEADER = 0x00;
constexpr std::uint8_t FLAG_DATA = 0xFF;
constexpr std::uint8_t LAST_HEADER_TYPE = 3;  // 0 Program ... 3 Bytes
constexpr std::uint16_t NO_AUTOSTART = 32768;
constexpr std::uint16_t SCREEN_LENGTH = 6912;  // a Bytes block of this length is a Screen$  // a Program's line number from here on: none

// The ROM's timing of a block on the tape, in T-states of the 3.5 MHz clock.
constexpr std::uint16_t ROM_PILOT = 2168;
constexpr std::uint16_t ROM_SYNC1 = 667;
constexpr std::uint16_t ROM_SYNC2 = 735;
constexpr std::uint16_t ROM_ZERO = 855;
constexpr std::uint16_t ROM_ONE = 1710;
constexpr std::uint16_t ROM_PILOT_HEADER = 8063;  // pilot pulses before a block of flag < 128
constexpr std::uint16_t ROM_PILOT_DATA = 3223;    // and before any other

// T-states of the 3.5 MHz clock per second.
constexpr double TSTATES_PER_SECOND = 3500000.0;

// The layout of a 19-byte header block; multi-byte fields are little-endian.
struct TapeHeader {
    std::uint8_t flag;          // 0x00
    std::uint8_t type;          // 0 Program, 1 Number array, 2 Character array, 3 Bytes
    std::uint8_t name[10];      // space-padded
    std::uint16_t data_length;  // bytes of the following data block, without flag and checksum
    std::uint16_t param1;       // Program: autostart line (32768 or more: none); Bytes: start
    std::uint16_t param2;
    std::uint8_t checksum;
};

// The fields of the 19 bytes of a header block.
TapeHeader read_header(const std::uint8_t* bytes);

// A block of a header's length, flag and a known type.
bool is_header(const std::uint8_t* bytes, std::int32_t count);

// The XOR of the bytes: 0 when a block's checksum is right.
std::uint8_t xor_of(const std::uint8_t* bytes, std::int32_t count);

// The length of the data block a header announces, flag and checksum
// included.
std::int32_t announced_block_length(const std::uint8_t* header);

// The length a block should have, flag and checksum included: a header's
// for a header, the announced one for data after a header (`last_header`
// given); -1 when nothing is known.
std::int32_t expected_length(const std::uint8_t* bytes, const std::uint8_t* last_header);
