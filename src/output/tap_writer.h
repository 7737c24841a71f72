// The TAP writer: completed tape blocks go into numbered TAP files named after
// the programs on the tape. A TAP file is a plain sequence of records, each a
// two-byte little-endian length followed by the block's bytes (flag byte,
// contents, checksum byte).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

// The base name of the TAP file of blocks that no Program header names.
inline constexpr char NONAME[] = "Noname";

struct TapWriter {
    std::string tap_name = std::string(NONAME) + ".tap";  // current base name followed by ".tap"
    std::FILE* tap_file = nullptr;        // the file being written, or none
    std::int32_t tap_counter = 0;         // number of the next TAP file
    std::string open_file_name;           // name of the file being written
    std::int64_t stored_size = 0;         // bytes of whole records on disc in that file
    // Why the current file takes no more blocks (it could not be created, or
    // a write to it failed); empty while it can. A new name clears it.
    std::string file_error;
    std::string close_error;              // the latest failure to close a file, for the user
    // A TAP file of an earlier run is never cut short: while the new one is
    // written it lives beside it under this temporary name (empty while the
    // file is written under its own name), and takes the final name only when
    // it is complete.
    std::string temp_file_name;
    // Temporary files left behind by a run that ended early, each with the
    // final name it stands for, for the user to be told.
    std::vector<std::pair<std::string, std::string>> left_incomplete;
};

// The temporary name of a TAP file that replaces one of an earlier run:
// "000_game.tap" is written as "000_game.incomplete.tap". A header name has
// at most ten characters, so no TAP file of a run can be named like this.
std::string incomplete_file_name(const std::string& final_name);

// Closes the current TAP file, if any, and makes the sanitised name the new
// base name: bytes outside printable ASCII and the characters " * / : < > ? \ |
// become '_', trailing spaces are removed, ".tap" is appended. No file is
// opened here; the next block opens one with the next number.
void set_tap_name(TapWriter& tap, const std::uint8_t* name, std::int32_t length);

// set_tap_name with NONAME.
void set_noname(TapWriter& tap);

// The file name of the next TAP file: "%03d_" of the counter and the base name.
std::string tap_file_name(const TapWriter& tap);

// Closes the current TAP file, if any, when it is complete (a new name, or
// the end of the recording): a file written under a temporary name reaches
// the disc and then takes its final name, replacing the earlier run's. A
// failure is kept in `close_error`.
void close_tap_file(TapWriter& tap);

// Closes the current TAP file, if any, when the run ends before the file is
// complete (the user quit, the recording could not be read to its end). A
// file written under a temporary name keeps it, so the earlier run's file of
// that name stays as it was; it is noted in `left_incomplete`.
void close_tap_file_early(TapWriter& tap);

// The longest block one TAP record can hold: its length field has 16 bits.
constexpr std::int32_t TAP_RECORD_MAX = 65535;

// Appends the block to the current TAP file, opening the next numbered file
// first when none is open. When a regular file of that
// name is there from an earlier run, the new one is written under its
// temporary name until it is complete. A block longer than one
// record can hold is stored as consecutive records of at most TAP_RECORD_MAX
// bytes, in order, so that no byte is lost and every record stays readable.
// Every block reaches the disc before the call returns.
//
// Returns false with `error` set when the block could not be stored: the file
// cannot be created, or writing it failed (a full disc). Such a file is one
// attempt: the blocks meant for it after the failure are refused with the
// same error, and the numbering of later files is that of a run without the
// failure. A failed write leaves the file with the whole records written
// before it (a file left with none is removed), never with a partial one.
bool write_tap_block(TapWriter& tap, const std::uint8_t* data, std::int32_t length, std::string& error);

// The next block begins a new file, named tap_file_name: no file is open,
// and the current name has not failed.
bool opens_file(const TapWriter& tap);
