#include "output/tap_writer.h"

#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "output/run_log.h"

namespace {

bool is_forbidden_in_file_name(std::uint8_t c)
{
    return c < 0x20 || c > 0x7E || std::strchr("\"*/:<>?\\|", c) != nullptr;
}

// A write to the open file failed: what did not reach the disc is dropped,
// the file is cut back to its whole records and closed, and it takes no more
// blocks. A regular file left with no record is removed.
void abandon_file(TapWriter& tap, int error_number)
{
    tap.file_error = "cannot write " + tap.open_file_name + ": " + std::strerror(error_number);
    __fpurge(tap.tap_file);
    const int fd = ::fileno(tap.tap_file);
    struct stat info {};
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    if (regular && ::ftruncate(fd, tap.stored_size) != 0) {
        // Nothing more to do: the error above is reported already.
    }
    std::fclose(tap.tap_file);
    tap.tap_file = nullptr;
    // The name may be a link the user made; only a plain empty file goes.
    struct stat named {};
    if (regular && tap.stored_size == 0 && ::lstat(tap.open_file_name.c_str(), &named) == 0 &&
        S_ISREG(named.st_mode) && named.st_size == 0)
        ::unlink(tap.open_file_name.c_str());
}

}  // namespace

void close_tap_file(TapWriter& tap)
{
    if (tap.tap_file) {
        if (std::fclose(tap.tap_file) != 0)
            tap.close_error = "cannot close " + tap.open_file_name + ": " + std::strerror(errno);
        tap.tap_file = nullptr;
    }
}

void set_tap_name(TapWriter& tap, const std::uint8_t* name, std::int32_t length)
{
    close_tap_file(tap);
    tap.file_error.clear();
    std::string base;
    for (std::int32_t i = 0; i < length; ++i)
        base += is_forbidden_in_file_name(name[i]) ? '_' : static_cast<char>(name[i]);
    while (!base.empty() && base.back() == ' ')
        base.pop_back();
    tap.tap_name = base + ".tap";
}

std::string tap_file_name(const TapWriter& tap)
{
    char number[16];
    std::snprintf(number, sizeof number, "%03d_", static_cast<int>(tap.tap_counter));
    return number + tap.tap_name;
}

bool write_tap_block(TapWriter& tap, RunLog& log, const std::uint8_t* data, std::int32_t length,
                     std::string& error)
{
    if (!tap.file_error.empty()) {
        error = tap.file_error;
        return false;
    }
    if (!tap.tap_file) {
        const std::string name = tap_file_name(tap);
        tap.open_file_name = name;
        tap.tap_file = std::fopen(name.c_str(), "wb");
        const int open_error = errno;
        ++tap.tap_counter;
        tap.stored_size = 0;
        if (log.log_file)
            std::fprintf(log.log_file, "\nFilename: %s\n", name.c_str());
        if (!tap.tap_file) {
            tap.file_error = "cannot create " + name + ": " + std::strerror(open_error);
            error = tap.file_error;
            return false;
        }
    }
    std::vector<std::uint8_t> records;
    std::int32_t offset = 0;
    do {
        const std::int32_t part = length - offset > TAP_RECORD_MAX ? TAP_RECORD_MAX : length - offset;
        records.push_back(static_cast<std::uint8_t>(part & 0xFF));
        records.push_back(static_cast<std::uint8_t>((part >> 8) & 0xFF));
        records.insert(records.end(), data + offset, data + offset + part);
        offset += part;
    } while (offset < length);
    errno = 0;
    const std::size_t written = std::fwrite(records.data(), 1, records.size(), tap.tap_file);
    if (written != records.size() || std::fflush(tap.tap_file) != 0) {
        abandon_file(tap, errno ? errno : EIO);
        error = tap.file_error;
        return false;
    }
    tap.stored_size += static_cast<std::int64_t>(records.size());
    return true;
}
