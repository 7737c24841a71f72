// A block longer than one TAP record can describe (its length field has 16
// bits) is kept whole, as consecutive records.
#include <gtest/gtest.h>

#include <filesystem>

#include "output/run_log.h"
#include "output/tap_writer.h"
#include "test_support.h"

namespace {

TEST(LongBlock, IsStoredAsConsecutiveRecordsWithoutLosingAByte)
{
    test_support::ScratchDir dir;
    std::filesystem::current_path(dir.path);

    TapWriter tap;
    RunLog log;
    std::vector<std::uint8_t> block(65535 * 2 + 10);
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<std::uint8_t>(i * 13 + (i >> 9));
    std::string error;
    ASSERT_TRUE(write_tap_block(tap, block.data(), static_cast<std::int32_t>(block.size()), error)) << error;
    const std::uint8_t small[] = {0xFF, 0x01, 0xFE};
    ASSERT_TRUE(write_tap_block(tap, small, 3, error)) << error;
    close_tap_file(tap);

    const auto bytes = test_support::read_file(dir.file("000_Noname.tap"));
    ASSERT_EQ(bytes.size(), block.size() + 3 * 2 + 3 + 2);
    std::vector<std::uint8_t> joined;
    std::size_t offset = 0;
    std::vector<std::size_t> lengths;
    while (offset < bytes.size()) {
        const std::size_t length = bytes[offset] | bytes[offset + 1] << 8;
        lengths.push_back(length);
        joined.insert(joined.end(), bytes.begin() + offset + 2, bytes.begin() + offset + 2 + length);
        offset += 2 + length;
    }
    EXPECT_EQ(lengths, (std::vector<std::size_t>{65535, 65535, 10, 3}));
    block.insert(block.end(), small, small + 3);
    EXPECT_EQ(joined, block);
}

}  // namespace
