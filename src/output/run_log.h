// The run log: Log.txt in the output folder, appended to by every run on the
// same recording. It gets a pause line for every long silence between blocks,
// a "Filename:" line whenever a TAP file is begun, and a block line for every
// block: when it started and ended, what it is, its length, its speed range,
// its checksum verdict and the decoder's repair counters.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

struct RunLog {
    std::FILE* log_file = nullptr;  // Log.txt, opened for appending in text mode
    std::string log_line;           // the pause line or block line being composed
};

// Opens "Log.txt" in the current directory for appending; false on failure.
bool open_run_log(RunLog& log);
void close_run_log(RunLog& log);

// Minutes and seconds of a sample position or count at 48,000 samples per
// second, "%02d:%02d", truncated.
std::string time_stamp(std::int32_t samples);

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
};
void add_tail_fields(RunLog& log, const BlockTail& tail);
void end_block_line(RunLog& log);

// The speed in per cent of a unit against the nominal unit, truncated; 0
// when no unit was measured.
std::int32_t speed_percent(float nominal_unit, float unit);

// The class label of a recognised header, " Program: " to " Code: ".
const char* header_label(const std::uint8_t* header);

// Any plain message line, for conditions a user must know of.
void write_log_note(RunLog& log, const std::string& text);
