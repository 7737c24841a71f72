#include "output/tap_writer.h"

#include <cstring>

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
