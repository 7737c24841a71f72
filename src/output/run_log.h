// The run log: Log.txt in the output folder, appended to by every run on the
// same recording. It gets a pause line for every long silence between blocks,
// a "Filename:" line whenever a TAP file is begun, and a block line for every
// block: when it started and ended, what it is, its length, its speed range,
// its checksum verdict and the decoder's repair counters.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "signal/sample_time.h"

struct RunLog {
    std::FILE* log_file = nullptr;  // Log.txt, opened for appending in text mode
    std::string log_line;           // the pause line or block line being composed
    // Every entry (a pause line; a block line with the "Filename:" line before
    // it; a note) reaches the disc as it ends. When a write fails, the log is
    // cut back to the entries before, so it never ends in part of a line, and
    // is closed: the rest of the run goes on without it.
    std::int64_t kept_size = 0;        // bytes of Log.txt on disc, whole entries only
    std::int32_t entry_position = 0;   // where in the recording the current entry belongs
    std::string write_error;           // why writing failed; empty while it has not
    std::int32_t lost_from = 0;        // position of the first entry that was lost
};

// Opens "Log.txt" in the current directory for appending; false on failure,
// with errno telling why.
bool open_run_log(RunLog& log);
// Closes the log; a failure is kept in `write_error`.
void close_run_log(RunLog& log);


// An empty line, "MM:SS-MM:SS *** Pause - MM:SS ***" and another empty line.
void write_pause_line(RunLog& log, std::int32_t prev_block_end, std::int32_t block_start);

// The block line, composed field by field and written with a line end.
void begin_block_line(RunLog& log, std::int32_t block_start, std::int32_t block_end);
void add_header_fields(RunLog& log, const std::uint8_t* header);
void add_data_fields(RunLog& log, std::int32_t byte_count);

struct BlockTail {
    float unit_max;
    float unit_min;
    float nominal_unit;
    std::uint8_t block_xor;
    std::int32_t overlength;
    std::int32_t rest_zero_count;
    std::int32_t float_zero_count;
    std::int32_t mid_zero_count;
    std::int32_t mid_one_count;
    bool rescued = false;  // the bytes come from the rescue pass
    // The checksum is right, but the block cannot be what it claims (a block
    // of flag 0x00 that is no header, a data block without the length its
    // header announced), and the rescue pass could not read it again.
    bool suspect = false;
};
void add_tail_fields(RunLog& log, const BlockTail& tail);
void end_block_line(RunLog& log);

// The speed in per cent of a unit against the nominal unit, truncated; 0
// when no unit was measured.
std::int32_t speed_percent(float nominal_unit, float unit);

// The class label of a recognised header, " Program: " to " Code: ".
const char* header_label(const std::uint8_t* header);

// "Filename: NAME" after an empty line, where a TAP file is begun; part of
// the entry of the block line that follows.
void add_filename_line(RunLog& log, const std::string& name);

// Any plain message line, for conditions a user must know of; it is placed
// after the entry before it.
void write_log_note(RunLog& log, const std::string& text);
