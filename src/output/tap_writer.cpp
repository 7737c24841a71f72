#include "output/tap_writer.h"

#include <cerrno>
#include <cstring>

#include "output/run_log.h"

namespace {

bool is_forbidden_in_file_name(std::uint8_t c)
{
    return c < 0x20 || c > 0x7E || std::strchr("\"*/:<>?\\|", c) != nullptr;
}

}  // namespace

void close_tap_file(TapWriter& tap)
{
    if (tap.tap_file) {
        std::fclose(tap.tap_file);
        tap.tap_file = nullptr;
    }
}

void set_tap_name(TapWriter& tap, const std::uint8_t* name, std::int32_t length)
{
    close_tap_file(tap);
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
    if (!tap.tap_file) {
        const std::string name = tap_file_name(tap);
        tap.open_file_name = name;
        tap.tap_file = std::fopen(name.c_str(), "wb");
        ++tap.tap_counter;
        if (log.log_file)
            std::fprintf(log.log_file, "\nFilename: %s\n", name.c_str());
        if (!tap.tap_file) {
            error = "cannot create " + name + ": " + std::strerror(errno);
            return false;
        }
    }
    std::int32_t offset = 0;
    do {
        const std::int32_t part = length - offset > TAP_RECORD_MAX ? TAP_RECORD_MAX : length - offset;
        const std::uint8_t size[2] = {static_cast<std::uint8_t>(part & 0xFF),
                                      static_cast<std::uint8_t>((part >> 8) & 0xFF)};
        std::fwrite(size, 1, 2, tap.tap_file);
        std::fwrite(data + offset, 1, static_cast<std::size_t>(part), tap.tap_file);
        offset += part;
    } while (offset < length);
    if (std::ferror(tap.tap_file)) {
        error = "cannot write " + tap.open_file_name + ": " + std::strerror(errno);
        return false;
    }
    return true;
}
