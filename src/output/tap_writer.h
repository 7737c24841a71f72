// The TAP writer: completed tape blocks go into numbered TAP files named after
// the programs on the tape. A TAP file is a plain sequence of records, each a
// two-byte little-endian length followed by the block's bytes (flag byte,
// contents, checksum byte).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

struct RunLog;

struct TapWriter {
    std::string tap_name = "Noname.tap";  // current base name followed by ".tap"
    std::FILE* tap_file = nullptr;        // the file being written, or none
    std::int32_t tap_counter = 0;         // number of the next TAP file
    std::string open_file_name;           // name of the file being written
};

// Closes the current TAP file, if any, and makes the sanitised name the new
// base name: bytes outside printable ASCII and the characters " * / : < > ? \ |
// become '_', trailing spaces are removed, ".tap" is appended. No file is
// opened here; the next block opens one with the next number.
void set_tap_name(TapWriter& tap, const std::uint8_t* name, std::int32_t length);

// The file name of the next TAP file: "%03d_" of the counter and the base name.
std::string tap_file_name(const TapWriter& tap);

void close_tap_file(TapWriter& tap);

// The longest block one TAP record can hold: its length field has 16 bits.
constexpr std::int32_t TAP_RECORD_MAX = 65535;

// Appends the block to the current TAP file, opening the next numbered file
// first when none is open (and logging its name). A block longer than one
// record can hold is stored as consecutive records of at most TAP_RECORD_MAX
// bytes, in order, so that no byte is lost and every record stays readable.
// Returns false with `error` set when the file cannot be created or written.
bool write_tap_block(TapWriter& tap, RunLog& log, const std::uint8_t* data, std::int32_t length,
                     std::string& error);
