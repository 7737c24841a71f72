/*
 * Judges a block by its length and its first bytes: trim_overlength shortens the count without
 * touching the bytes, and doubt_of words the first contradiction it meets.
 */
#include "decoder/rom/block_checks.h"

#include "decoder/rom/block_decoder.h"
#include "decoder/tape_block.h"

std::int32_t trim_overlength(const std::uint8_t* bytes, std::int32_t& byte_count, const std::uint8_t* last_header,
                             double tolerance)
{
    const std::int32_t expected = expected_length(bytes, last_header);
    // With 19 expected and a tolerance of 2, 21 bytes are cut to 19 but 22 stay as they are.
    if (expected < 0 || byte_count <= expected || byte_count > expected + tolerance)
        return 0;
    const std::int32_t overlength = byte_count - expected;
    byte_count = expected;
    return overlength;
}

std::string doubt_of(const std::uint8_t* bytes, std::int32_t byte_count, std::int32_t announced)
{
    // The flag is read before any length test, so the block needs at least one byte.
    if (bytes[0] == FLAG_HEADER) {
        if (byte_count != HEADER_LENGTH)
            return "a block of flag 0 is a header of 19 bytes, this one has " + std::to_string(byte_count);
        if (!is_header(bytes, byte_count))
            return "a header's type is 0 to 3, this one's is " + std::to_string(bytes[1]);
        return {};
    }
    if (announced >= 0 && byte_count != announced)
        return "the header before it announced " + std::to_string(announced) + " bytes, this block has " +
               std::to_string(byte_count);
    return {};
}

std::int32_t first_pass_pilot_pulses(const BlockDecoder& decoder)
{
    // A count of 3 gives 8 pulses.
    return 2 * (decoder.pilot_count + 1);
}
