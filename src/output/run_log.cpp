/*
 * Composes the text log of a run and puts it on disc one whole entry at a time. A block line grows
 * in `log_line` through the begin, header or data, and tail calls, and goes to the file only in
 * end_block_line; pause lines and notes are written in a single call. Those paths end in
 * finish_entry, which moves `kept_size` forward on success and otherwise records the error and
 * closes the log. With no file open, lines are still composed but nothing is written.
 */
#include "output/run_log.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "decoder/rom/numeric.h"
#include "output/whole_entries.h"
#include "platform/files.h"
#include "decoder/tape_block.h"

namespace {

constexpr std::size_t STAMPS_WIDTH = 11;         // "MM:SS-MM:SS" below 100 minutes
constexpr std::size_t HEADER_START_COLUMN = 32;  // "Start:" of a header line
// In a header line "Start: 00000" takes 12 characters from column 32 and ", " two more, so its
// "Len:" also falls on 32 + 12 + 2 = 46.
constexpr std::size_t DATA_LEN_COLUMN = 46;      // "Len:" of a data line

// Text beyond 255 characters is cut off: vsnprintf returns the full length it wanted, so the count
// is limited to what the buffer holds. A formatting error appends nothing.
void append(std::string& line, const char* format, ...)
{
    char buffer[256];
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (length > 0)
        line.append(buffer, static_cast<std::size_t>(length) < sizeof buffer ? length : sizeof buffer - 1);
}

void pad_to(std::string& line, std::size_t column)
{
    // A line already past the column is left as it is, so its next field moves right and no text
    // is lost.
    if (line.size() < column)
        line.append(column - line.size(), ' ');
}

std::int64_t file_size(std::FILE* file)
{
    const std::int64_t size = open_file_size(file);
    return size > 0 ? size : 0;
}

// Ends an entry: it goes to the disc now. If it cannot, what did not reach
// the disc is dropped, the file is cut back to the entries before, and the
// log is closed.
void finish_entry(RunLog& log)
{
    if (!log.log_file)
        return;
    // Cleared so that an old error is not reported as the cause. The stream's error flag may stem
    // from an earlier fprintf while this flush succeeds; errno then stays 0 and EIO stands in.
    errno = 0;
    if (std::fflush(log.log_file) == 0 && !std::ferror(log.log_file)) {
        log.kept_size = file_size(log.log_file);
        return;
    }
    log.write_error = std::strerror(errno ? errno : EIO);
    log.lost_from = log.entry_position;
    cut_back_and_close(log.log_file, log.kept_size);
}

}  // namespace

bool open_run_log(RunLog& log)
{
    log.log_file = open_file("Log.txt", "a");
    // Entries of earlier runs count as kept, so a failed write in this run does not cut them away.
    if (log.log_file)
        log.kept_size = file_size(log.log_file);
    return log.log_file != nullptr;
}

void close_run_log(RunLog& log)
{
    if (log.log_file) {
        // An earlier write error is not overwritten, since it marks the first entry lost.
        if (std::fclose(log.log_file) != 0 && log.write_error.empty()) {
            log.write_error = std::strerror(errno);
            log.lost_from = log.entry_position;
        }
        log.log_file = nullptr;
    }
}

void write_pause_line(RunLog& log, std::int32_t prev_block_end, std::int32_t block_start)
{
    // Subtracted in 64 bits, so the difference itself cannot overflow.
    const auto length = static_cast<std::int32_t>(static_cast<std::int64_t>(block_start) - prev_block_end);
    log.log_line = "\n" + time_stamp(prev_block_end) + "-" + time_stamp(block_start) + " *** Pause - " +
                   time_stamp(length) + " ***\n\n";
    // Set before finish_entry, which copies it to `lost_from` on failure.
    log.entry_position = prev_block_end;
    if (log.log_file)
        std::fprintf(log.log_file, "%s", log.log_line.c_str());
    finish_entry(log);
}

void begin_block_line(RunLog& log, std::int32_t block_start, std::int32_t block_end)
{
    log.log_line = time_stamp(block_start) + "-" + time_stamp(block_end);
    log.entry_position = block_start;
}

const char* header_label(const std::uint8_t* bytes)
{
    const TapeHeader header = read_header(bytes);
    switch (header.type) {
    case 0:
        return " Program: ";
    case 1:
        return " Data Array: ";
    case 2:
        return " Char Array: ";
    default:
        return header.data_length == SCREEN_LENGTH ? " Screen$: " : " Code: ";
    }
}

void add_header_fields(RunLog& log, const std::uint8_t* bytes)
{
    const TapeHeader header = read_header(bytes);
    std::string& line = log.log_line;
    // Time stamps of 100 minutes and more are wider; the name's padding gives
    // way for them, so that the fields after it stay in their columns.
    std::size_t excess = line.size() > STAMPS_WIDTH ? line.size() - STAMPS_WIDTH : 0;
    line += header_label(bytes);
    for (const std::uint8_t c : header.name)
        line += c < 0x20 || c > 0x7E ? '?' : static_cast<char>(c);
    // With "100:00-100:30" the stamps take 13 characters, so up to two trailing spaces go; a name
    // that fills its field loses none.
    for (; excess > 0 && line.back() == ' '; --excess)
        line.pop_back();
    pad_to(line, HEADER_START_COLUMN);
    if (header.type == 0 && header.param1 >= NO_AUTOSTART)
        line += "Start: -----";
    else
        append(line, "Start: %05u", static_cast<unsigned>(header.param1));
    append(line, ", Len: %05u", static_cast<unsigned>(header.data_length));
}

void add_data_fields(RunLog& log, std::int32_t byte_count)
{
    std::string& line = log.log_line;
    line += " <data>";
    pad_to(line, DATA_LEN_COLUMN);
    append(line, "Len: %05d", static_cast<int>(byte_count));
}

std::int32_t speed_percent(float nominal_unit, float unit)
{
    // Written as a negation so that NaN gives 0 too.
    if (!(unit > 0.0f))
        return 0;
    return trunc_to_i32(static_cast<double>(nominal_unit) / unit * 100.0);
}

void add_tail_fields(RunLog& log, const BlockTail& tail)
{
    std::string& line = log.log_line;
    // The longest unit is the slowest speed, so it comes first: nominal 20 with units 16 to 25
    // gives "080-125%".
    append(line, ", Speed: %03d-%03d%%", static_cast<int>(speed_percent(tail.nominal_unit, tail.unit_max)),
           static_cast<int>(speed_percent(tail.nominal_unit, tail.unit_min)));
    line += ", Checksum: ";
    // A wrong checksum outranks `suspect`.
    line += tail.block_xor ? "Error" : tail.suspect ? "Suspect" : "OK";
    if (tail.overlength)
        append(line, ", OverLen: %03d", static_cast<int>(tail.overlength));
    if (tail.rest_zero_count)
        append(line, ", Rest0: %d", static_cast<int>(tail.rest_zero_count));
    if (tail.float_zero_count)
        append(line, ", Float0: %d", static_cast<int>(tail.float_zero_count));
    if (tail.mid_zero_count)
        append(line, ", Mid0: %d", static_cast<int>(tail.mid_zero_count));
    if (tail.mid_one_count)
        append(line, ", Mid1: %d", static_cast<int>(tail.mid_one_count));
    if (tail.rescued)
        line += ", Rescued";
}

void end_block_line(RunLog& log)
{
    if (log.log_file)
        std::fprintf(log.log_file, "%s\n", log.log_line.c_str());
    finish_entry(log);
}

void add_filename_line(RunLog& log, const std::string& name)
{
    // Not flushed as an entry here: `kept_size` stays before this line, so if the block line after
    // it fails, both are cut away together.
    if (log.log_file)
        std::fprintf(log.log_file, "\nFilename: %s\n", name.c_str());
}

void write_log_note(RunLog& log, const std::string& text)
{
    if (log.log_file)
        std::fprintf(log.log_file, "%s\n", text.c_str());
    // `entry_position` is not changed, so a lost note is reported at the position last set.
    finish_entry(log);
}
