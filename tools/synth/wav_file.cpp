// Writing the recording as a plain PCM WAV file.
#include "synth/tape_synth.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace synth {

namespace {

constexpr uint16_t CHANNELS = 1;
constexpr uint16_t BITS_PER_SAMPLE = 16;
constexpr uint16_t BLOCK_ALIGN = CHANNELS * BITS_PER_SAMPLE / 8;
constexpr uint32_t BYTE_RATE = SAMPLE_RATE * BLOCK_ALIGN;
constexpr uint32_t HEADER_SIZE = 44;
// The RIFF size field counts the file past its first 8 bytes and is 32 bits.
constexpr uint64_t MAX_DATA_BYTES = 0xFFFFFFFFull - (HEADER_SIZE - 8);

void put_tag(std::vector<uint8_t>& bytes, const char (&tag)[5])
{
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<uint8_t>(tag[i]));
}

void put_u16(std::vector<uint8_t>& bytes, uint16_t value)
{
    bytes.push_back(static_cast<uint8_t>(value & 0xFF));
    bytes.push_back(static_cast<uint8_t>(value >> 8));
}

void put_u32(std::vector<uint8_t>& bytes, uint32_t value)
{
    put_u16(bytes, static_cast<uint16_t>(value & 0xFFFF));
    put_u16(bytes, static_cast<uint16_t>(value >> 16));
}

}  // namespace

std::vector<uint8_t> wav_bytes(const std::vector<int16_t>& samples)
{
    uint32_t data_size = static_cast<uint32_t>(samples.size() * BLOCK_ALIGN);
    std::vector<uint8_t> bytes;
    bytes.reserve(HEADER_SIZE + data_size);
    put_tag(bytes, "RIFF");
    put_u32(bytes, HEADER_SIZE - 8 + data_size);
    put_tag(bytes, "WAVE");
    put_tag(bytes, "fmt ");
    put_u32(bytes, 16);  // size of the fmt chunk for plain PCM
    put_u16(bytes, 1);   // PCM
    put_u16(bytes, CHANNELS);
    put_u32(bytes, SAMPLE_RATE);
    put_u32(bytes, BYTE_RATE);
    put_u16(bytes, BLOCK_ALIGN);
    put_u16(bytes, BITS_PER_SAMPLE);
    put_tag(bytes, "data");
    put_u32(bytes, data_size);
    for (int16_t sample : samples)
        put_u16(bytes, static_cast<uint16_t>(sample));
    return bytes;
}

bool write_wav(const std::string& path, const std::vector<int16_t>& samples, std::string& error)
{
    if (samples.size() * uint64_t{BLOCK_ALIGN} > MAX_DATA_BYTES) {
        error = "the recording is too long for a WAV file (more than 4 GiB of samples)";
        return false;
    }
    std::vector<uint8_t> bytes = wav_bytes(samples);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        error = "cannot create '" + path + "': " + std::strerror(errno);
        return false;
    }
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    int saved_errno = errno;
    if (std::fclose(file) != 0 && written) {
        written = false;
        saved_errno = errno;
    }
    if (!written) {
        error = "cannot write '" + path + "': " + std::strerror(saved_errno);
        return false;
    }
    return true;
}

}  // namespace synth
