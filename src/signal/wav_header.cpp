#include "signal/wav_header.h"

#include <cstring>

namespace {

// A header larger than this is not looked through: the chunks before the
// audio data of any WAV file are far smaller.
constexpr long HEADER_LIMIT = 1 << 20;

std::uint32_t little_endian_32(const unsigned char* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// Walks the chunks after the 12-byte RIFF header up to "data"; 0 when the
// file is not a RIFF WAVE file or its chunks do not lead there.
std::int64_t data_offset(std::FILE* file) {
    unsigned char riff[12];
    if (std::fseek(file, 0, SEEK_SET) != 0 || std::fread(riff, 1, sizeof riff, file) != sizeof riff ||
        std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0)
        return 0;
    long offset = 12;
    while (offset < HEADER_LIMIT) {
        unsigned char chunk[8];
        if (std::fseek(file, offset, SEEK_SET) != 0 || std::fread(chunk, 1, sizeof chunk, file) != sizeof chunk)
            return 0;
        if (std::memcmp(chunk, "data", 4) == 0)
            return offset + 8;
        // Chunks are padded to an even length.
        const std::uint32_t size = little_endian_32(chunk + 4);
        if (size >= static_cast<std::uint32_t>(HEADER_LIMIT))
            return 0;
        offset += 8 + static_cast<long>(size) + static_cast<long>(size & 1);
    }
    return 0;
}

}  // namespace

std::int64_t raw_audio_start(std::FILE* file) {
    if (file == nullptr)
        return 0;
    std::fpos_t kept;
    if (std::fgetpos(file, &kept) != 0)
        return 0;
    const std::int64_t offset = data_offset(file);
    std::clearerr(file);
    std::fsetpos(file, &kept);
    return (offset + 1) / 2;
}
