/*
 * Picks header fields out by fixed byte offsets and derives block lengths from them; reading a
 * header takes no count, so the caller must supply all 19 bytes.
 */
#include "decoder/tape_block.h"

#include <algorithm>

TapeHeader read_header(const std::uint8_t* bytes)
{
    TapeHeader header{};
    header.flag = bytes[0];
    header.type = bytes[1];
    std::copy(bytes + 2, bytes + 12, header.name);
    // Low byte first: 0x00 then 0x1B gives 0x1B00, or 6912.
    header.data_length = static_cast<std::uint16_t>(bytes[12] | bytes[13] << 8);
    header.param1 = static_cast<std::uint16_t>(bytes[14] | bytes[15] << 8);
    header.param2 = static_cast<std::uint16_t>(bytes[16] | bytes[17] << 8);
    header.checksum = bytes[18];
    return header;
}

bool is_header(const std::uint8_t* bytes, std::int32_t count)
{
    // The count is tested first, so a shorter block is never read past its end.
    return count == HEADER_LENGTH && bytes[0] == FLAG_HEADER && bytes[1] <= LAST_HEADER_TYPE;
}

std::uint8_t xor_of(const std::uint8_t* bytes, std::int32_t count)
{
    std::uint8_t x = 0;
    for (std::int32_t i = 0; i < count; ++i)
        x ^= bytes[i];
    return x;
}

std::int32_t announced_block_length(const std::uint8_t* header)
{
    // The sum is made in int: 65535 gives 65537 instead of wrapping.
    return read_header(header).data_length + 2;
}

std::int32_t expected_length(const std::uint8_t* bytes, const std::uint8_t* last_header)
{
    if (bytes[0] == FLAG_DATA && last_header)
        return announced_block_length(last_header);
    if (bytes[0] == FLAG_HEADER)
        return HEADER_LENGTH;
    return -1;
}
