// The bit sink: bits enter their byte from the low end, so after eight bits
// the first one is the most significant, whatever the byte held; bits past
// the buffer are dropped.
#include <gtest/gtest.h>

#include "decoder/rom/bit_sink.h"

namespace {

struct BitSinkFixture : ::testing::Test {
    BitSink sink;

    void SetUp() override
    {
        ASSERT_TRUE(allocate_bit_buf(sink));
    }
};

TEST_F(BitSinkFixture, EightBitsReplaceWhateverTheByteHeld)
{
    for (const std::uint8_t old : {0x00, 0xFF, 0x5A}) {
        sink.bit_count = 8;
        sink.bit_buf[1] = old;
        for (const int bit : {1, 0, 1, 1, 0, 0, 0, 0})
            EXPECT_TRUE(emit_bit(sink, bit));
        EXPECT_EQ(sink.bit_buf[1], 0xB0) << "byte held " << int(old);
        EXPECT_EQ(sink.bit_count, 16);
    }
}

TEST_F(BitSinkFixture, BitsBeyondTheBufferAreDropped)
{
    sink.bit_count = 8 * BIT_BUF_BYTES - 1;
    sink.bit_buf[BIT_BUF_BYTES - 1] = 0x00;
    EXPECT_TRUE(emit_bit(sink, 1));
    EXPECT_EQ(sink.bit_count, 8 * BIT_BUF_BYTES);
    EXPECT_EQ(sink.bit_buf[BIT_BUF_BYTES - 1], 0x01);
    EXPECT_FALSE(emit_bit(sink, 1));
    EXPECT_FALSE(emit_bit(sink, 0));
    EXPECT_EQ(sink.bit_count, 8 * BIT_BUF_BYTES);
    EXPECT_EQ(sink.bit_buf[BIT_BUF_BYTES - 1], 0x01);
}

}  // namespace
