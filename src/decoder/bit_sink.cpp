/*
 * Gives the bit buffer its full size, turning exhausted memory into false.
 */
#include "decoder/bit_sink.h"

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
