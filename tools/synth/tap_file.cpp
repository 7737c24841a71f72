// TAP files and the blocks inside them.
#include "synth/tape_synth.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace synth {

namespace {

constexpr size_t HEADER_NAME_LENGTH = 10;
constexpr size_t MAX_RECORD_LENGTH = 0xFFFF;

void put_u16(std::vector<uint8_t>& bytes, uint16_t value)
{
    bytes.push_back(static_cast<uint8_t>(value & 0xFF));
    bytes.push_back(static_cast<uint8_t>(value >> 8));
}

}  // namespace

bool parse_tap(const std::vector<uint8_t>& bytes, std::vector<Block>& blocks, std::string& error)
{
    blocks.clear();
    size_t offset = 0;
    while (offset < bytes.size()) {
        size_t number = blocks.size() + 1;
        if (bytes.size() - offset < 2) {
            error = "the TAP file is truncated: it ends inside the length of block " + std::to_string(number) +
                    " at offset " + std::to_string(offset);
            return false;
        }
        size_t length = bytes[offset] | (static_cast<size_t>(bytes[offset + 1]) << 8);
        offset += 2;
        size_t remaining = bytes.size() - offset;
        if (remaining < length) {
            error = "the TAP file is truncated: block " + std::to_string(number) + " at offset " +
                    std::to_string(offset - 2) + " should have " + std::to_string(length) +
                    " bytes but only " + std::to_string(remaining) + " remain";
            return false;
        }
        blocks.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                            bytes.begin() + static_cast<std::ptrdiff_t>(offset + length));
        offset += length;
    }
    return true;
}

bool read_file_bytes(const std::string& path, std::vector<uint8_t>& bytes, std::string& error)
{
    bytes.clear();
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        error = "cannot open '" + path + "': " + std::strerror(errno);
        return false;
    }
    uint8_t buffer[65536];
    size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + count);
    bool failed = std::ferror(file);
    int saved_errno = errno;
    std::fclose(file);
    if (failed) {
        error = "cannot read '" + path + "': " + std::strerror(saved_errno);
        return false;
    }
    return true;
}

bool read_tap(const std::string& path, std::vector<Block>& blocks, std::string& error)
{
    blocks.clear();
    std::vector<uint8_t> bytes;
    if (!read_file_bytes(path, bytes, error))
        return false;
    if (!parse_tap(bytes, blocks, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

bool make_tap(const std::vector<Block>& blocks, std::vector<uint8_t>& tap, std::string& error)
{
    tap.clear();
    for (size_t i = 0; i < blocks.size(); ++i) {
        if (blocks[i].size() > MAX_RECORD_LENGTH) {
            error = "block " + std::to_string(i + 1) + " has " + std::to_string(blocks[i].size()) +
                    " bytes, more than the 65535 a TAP record can hold";
            tap.clear();
            return false;
        }
        put_u16(tap, static_cast<uint16_t>(blocks[i].size()));
        tap.insert(tap.end(), blocks[i].begin(), blocks[i].end());
    }
    return true;
}

Block make_block(uint8_t flag, const std::vector<uint8_t>& payload)
{
    Block block;
    block.reserve(payload.size() + 2);
    block.push_back(flag);
    block.insert(block.end(), payload.begin(), payload.end());
    uint8_t checksum = 0;
    for (uint8_t byte : block)
        checksum ^= byte;
    block.push_back(checksum);
    return block;
}

Block make_header(uint8_t type, std::string_view name, uint16_t data_length, uint16_t param1, uint16_t param2)
{
    std::vector<uint8_t> payload;
    payload.push_back(type);
    for (size_t i = 0; i < HEADER_NAME_LENGTH; ++i)
        payload.push_back(i < name.size() ? static_cast<uint8_t>(name[i]) : ' ');
    put_u16(payload, data_length);
    put_u16(payload, param1);
    put_u16(payload, param2);
    return make_block(0x00, payload);
}

}  // namespace synth
