#include "app/recording_format.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr unsigned FORMAT_PCM = 1;
constexpr unsigned FORMAT_FLOAT = 3;
constexpr unsigned FORMAT_EXTENSIBLE = 0xFFFE;
constexpr std::size_t HEADER_BYTES = 4096;  // the "fmt " chunk is near the start

unsigned word_at(const unsigned char* p)
{
    return static_cast<unsigned>(p[0] | p[1] << 8);
}

unsigned long long_at(const unsigned char* p)
{
    return static_cast<unsigned long>(p[0]) | static_cast<unsigned long>(p[1]) << 8 |
           static_cast<unsigned long>(p[2]) << 16 | static_cast<unsigned long>(p[3]) << 24;
}

}  // namespace

bool parse_wav_format(const unsigned char* bytes, std::size_t size, WavFormat& format)
{
    if (size < 12 || (std::memcmp(bytes, "RIFF", 4) != 0 && std::memcmp(bytes, "RF64", 4) != 0) ||
        std::memcmp(bytes + 8, "WAVE", 4) != 0)
        return false;
    std::size_t at = 12;
    while (at + 8 <= size) {
        const unsigned long length = long_at(bytes + at + 4);
        const unsigned char* body = bytes + at + 8;
        if (std::memcmp(bytes + at, "fmt ", 4) == 0) {
            if (length < 16 || at + 8 + 16 > size)
                return false;
            format.format_tag = word_at(body);
            format.channels = word_at(body + 2);
            format.sample_rate = long_at(body + 4);
            format.bits = word_at(body + 14);
            // The extensible form names its encoding in the first two bytes
            // of its sub-format.
            if (format.format_tag == FORMAT_EXTENSIBLE && length >= 26 && at + 8 + 26 <= size)
                format.format_tag = word_at(body + 24);
            return true;
        }
        if (length > size)
            return false;
        at += 8 + length + (length & 1);
    }
    return false;
}

bool is_native_format(const WavFormat& format)
{
    return format.format_tag == FORMAT_PCM && format.channels == 1 && format.sample_rate == 48000 &&
           format.bits == 16;
}

std::string describe_format(const WavFormat& format)
{
    std::string text = std::to_string(format.bits) + "-bit ";
    if (format.channels == 1)
        text += "mono";
    else if (format.channels == 2)
        text += "stereo";
    else
        text += std::to_string(format.channels) + "-channel";
    if (format.format_tag == FORMAT_FLOAT) {
        text += " floating-point";
    } else if (format.format_tag != FORMAT_PCM) {
        char tag[32];
        std::snprintf(tag, sizeof tag, " compressed (format 0x%04X)", format.format_tag);
        text += tag;
    }
    return text + " samples at " + std::to_string(format.sample_rate) + " per second";
}

std::string foreign_wav_format(int fd)
{
    unsigned char bytes[HEADER_BYTES];
    const ssize_t got = ::pread(fd, bytes, sizeof bytes, 0);
    WavFormat format;
    if (got <= 0 || !parse_wav_format(bytes, static_cast<std::size_t>(got), format) || is_native_format(format))
        return "";
    return describe_format(format);
}
