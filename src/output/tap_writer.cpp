#include "output/tap_writer.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "output/whole_entries.h"
#include "platform/files.h"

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
    const std::string written = tap.temp_file_name.empty() ? tap.open_file_name : tap.temp_file_name;
    tap.file_error = "cannot write " + written + ": " + std::strerror(error_number);
    const bool regular = cut_back_and_close(tap.tap_file, tap.stored_size);
    // The name may be a link the user made; only a plain empty file goes. A
    // temporary file with whole blocks in it stays beside the earlier file.
    const bool emptied = regular && tap.stored_size == 0 && file_kind(written, false) == FileKind::REGULAR &&
                         named_file_size(written) == 0;
    if (emptied)
        remove_file(written);
    else if (!tap.temp_file_name.empty())
        tap.left_incomplete.emplace_back(tap.temp_file_name, tap.open_file_name);
    tap.temp_file_name.clear();
}

}  // namespace

std::string incomplete_file_name(const std::string& final_name)
{
    const std::string extension = ".tap";
    if (final_name.size() >= extension.size() &&
        final_name.compare(final_name.size() - extension.size(), extension.size(), extension) == 0)
        return final_name.substr(0, final_name.size() - extension.size()) + ".incomplete" + extension;
    return final_name + ".incomplete";
}

void close_tap_file(TapWriter& tap)
{
    if (!tap.tap_file)
        return;
    const bool temporary = !tap.temp_file_name.empty();
    bool whole = true;
    // The new file must be whole on disc before it takes the place of the
    // earlier one: a crash right after the rename leaves one or the other.
    if (temporary && !flush_to_disc(tap.tap_file)) {
        tap.close_error = "cannot write " + tap.temp_file_name + ": " + std::strerror(errno);
        whole = false;
    }
    if (std::fclose(tap.tap_file) != 0) {
        tap.close_error = "cannot close " + tap.open_file_name + ": " + std::strerror(errno);
        whole = false;
    }
    tap.tap_file = nullptr;
    if (!temporary)
        return;
    if (!whole) {
        // The earlier file stays; what this run wrote stays beside it.
        tap.left_incomplete.emplace_back(tap.temp_file_name, tap.open_file_name);
    } else if (!replace_file(tap.temp_file_name, tap.open_file_name)) {
        tap.close_error = "cannot rename " + tap.temp_file_name + " to " + tap.open_file_name + ": " +
                          std::strerror(errno);
        tap.left_incomplete.emplace_back(tap.temp_file_name, tap.open_file_name);
    }
    tap.temp_file_name.clear();
}

void close_tap_file_early(TapWriter& tap)
{
    if (!tap.tap_file)
        return;
    if (tap.temp_file_name.empty()) {
        close_tap_file(tap);
        return;
    }
    if (std::fclose(tap.tap_file) != 0)
        tap.close_error = "cannot close " + tap.temp_file_name + ": " + std::strerror(errno);
    tap.tap_file = nullptr;
    tap.left_incomplete.emplace_back(tap.temp_file_name, tap.open_file_name);
    tap.temp_file_name.clear();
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

void set_noname(TapWriter& tap)
{
    set_tap_name(tap, reinterpret_cast<const std::uint8_t*>(NONAME), sizeof NONAME - 1);
}

std::string tap_file_name(const TapWriter& tap)
{
    char number[16];
    std::snprintf(number, sizeof number, "%03d_", static_cast<int>(tap.tap_counter));
    return number + tap.tap_name;
}

bool opens_file(const TapWriter& tap)
{
    return !tap.tap_file && tap.file_error.empty();
}

bool write_tap_block(TapWriter& tap, const std::uint8_t* data, std::int32_t length, std::string& error)
{
    if (!tap.file_error.empty()) {
        error = tap.file_error;
        return false;
    }
    if (!tap.tap_file) {
        const std::string name = tap_file_name(tap);
        tap.open_file_name = name;
        // A regular file of an earlier run is replaced only by a complete
        // one. Anything else of that name (nothing, a link the user made, a
        // device) is written to directly, as it always was.
        const bool replaces = file_kind(name, false) == FileKind::REGULAR;
        tap.temp_file_name = replaces ? incomplete_file_name(name) : std::string();
        tap.tap_file = open_file(replaces ? tap.temp_file_name : name, "wb");
        const int open_error = errno;
        ++tap.tap_counter;
        tap.stored_size = 0;
        if (!tap.tap_file) {
            tap.file_error =
                "cannot create " + (replaces ? tap.temp_file_name : name) + ": " + std::strerror(open_error);
            tap.temp_file_name.clear();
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
