/*
 * Packs bits into a buffer that must be allocated first: until then emit_bit refuses them.
 */
#include "decoder/rom/bit_sink.h"

#include <new>


bool allocate_bit_buf(BitSink& sink)
{
    try {
        sink.bit_buf.resize(BIT_BUF_BYTES);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool emit_bit(BitSink& sink, int bit)
{
    const std::int32_t byte = sink.bit_count / 8;
    if (byte >= BIT_BUF_BYTES || byte >= static_cast<std::int32_t>(sink.bit_buf.size()))
        return false;
    std::uint8_t& b = sink.bit_buf[byte];
    // Storing 1, 0, 1 leaves 101 in the low bits, older bits still above them.
    b = static_cast<std::uint8_t>(b * 2 + bit);
    ++sink.bit_count;
    return true;
}
