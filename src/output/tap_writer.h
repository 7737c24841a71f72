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
};

// Closes the current TAP file, if any, and makes the sanitised name the new
// base name: bytes outside printable ASCII and the characters " * / : < > ? \ |
// become '_', trailing spaces are removed, ".tap" is appended. No file is
// opened here; the next block opens one with the next number.
void set_tap_name(TapWriter& tap, const std::uint8_t* name, std::int32_t length);

// The file name of the next TAP file: "%03d_" of the counter and the base name.
std::string tap_file_name(const TapWriter& tap);

void close_tap_file(TapWriter& tap);
