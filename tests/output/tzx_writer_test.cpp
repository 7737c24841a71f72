// The TZX image: the bytes of each block kind, the silences between blocks
// as pauses, and a file that tzxlist reads.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "output/tzx_tape.h"
#include "output/tzx_writer.h"
#include "test_support.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

const Bytes SIGNATURE{'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 20};

Bytes blocks_of(const std::vector<TzxBlock>& blocks)
{
    const Bytes file = serialise_tzx(blocks);
    EXPECT_TRUE(std::equal(SIGNATURE.begin(), SIGNATURE.end(), file.begin()));
    return Bytes(file.begin() + static_cast<std::ptrdiff_t>(SIGNATURE.size()), file.end());
}

TzxBlock block_of(TzxBlockId id)
{
    TzxBlock block;
    block.id = id;
    return block;
}

TEST(TzxWriter, EachKindOfBlockHasItsFieldsInOrder)
{
    TzxBlock standard = block_of(TZX_STANDARD);
    standard.pause_ms = 1000;
    standard.data = {0xFF, 0x12, 0xED};

    TzxBlock turbo = block_of(TZX_TURBO);
    turbo.pilot_pulse = 1000;
    turbo.sync1 = 300;
    turbo.sync2 = 400;
    turbo.zero = 500;
    turbo.one = 1000;
    turbo.pilot_count = 0x1234;
    turbo.used_bits = 5;
    turbo.pause_ms = 100;
    turbo.data = {0xAA, 0xF8};

    TzxBlock tone = block_of(TZX_PURE_TONE);
    tone.pilot_pulse = 2000;
    tone.pilot_count = 300;

    TzxBlock pure = block_of(TZX_PURE_DATA);
    pure.zero = 600;
    pure.one = 1200;
    pure.used_bits = 8;
    pure.pause_ms = 0;
    pure.data = {0x01};

    TzxBlock pause = block_of(TZX_PAUSE);
    pause.pause_ms = 65535;

    TzxBlock generalized = block_of(TZX_GENERALIZED);
    generalized.pause_ms = 7;
    generalized.pulses = {500, 1000, 1500};
    generalized.symbol_count = 3;
    generalized.data = {0b00011000};

    TzxBlock direct = block_of(TZX_DIRECT);
    direct.zero = 79;
    direct.pause_ms = 5;
    direct.used_bits = 3;
    direct.data = {0xE0};

    struct Case {
        TzxBlock block;
        Bytes bytes;
    };
    const Case cases[] = {
        {standard, {0x10, 0xE8, 0x03, 3, 0, 0xFF, 0x12, 0xED}},
        {turbo, {0x11, 0xE8, 0x03, 0x2C, 0x01, 0x90, 0x01, 0xF4, 0x01, 0xE8, 0x03, 0x34, 0x12, 5, 100, 0, 2, 0, 0,
                 0xAA, 0xF8}},
        {tone, {0x12, 0xD0, 0x07, 0x2C, 0x01}},
        {pure, {0x14, 0x58, 0x02, 0xB0, 0x04, 8, 0, 0, 1, 0, 0, 0x01}},
        {pause, {0x20, 0xFF, 0xFF}},
        {direct, {0x15, 79, 0, 5, 0, 3, 1, 0, 0, 0xE0}},
        // Its length, pause, no pilot symbols, 3 data symbols of one pulse
        // each (an edge, then the length), the stream at 2 bits a symbol.
        {generalized, {0x19, 24, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 1, 3,  //
                       0, 0xF4, 0x01, 0, 0xE8, 0x03, 0, 0xDC, 0x05, 0b00011000}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(blocks_of({c.block}), c.bytes) << "block 0x" << std::hex << int(c.block.id);
}

TEST(TzxWriter, LongPulseSequencesAreSplitIntoBlocksOf255)
{
    TzxBlock pulses = block_of(TZX_PULSES);
    pulses.pulses.assign(300, 0x0102);
    const Bytes bytes = blocks_of({pulses});
    ASSERT_EQ(bytes.size(), 2 + 255 * 2 + 2 + 45 * 2u);
    EXPECT_EQ(bytes[0], 0x13);
    EXPECT_EQ(bytes[1], 255);
    EXPECT_EQ(bytes[2], 0x02);
    EXPECT_EQ(bytes[3], 0x01);
    EXPECT_EQ(bytes[512], 0x13);
    EXPECT_EQ(bytes[513], 45);
}

TEST(TzxTape, SilencesBecomeThePausesAfterBlocksOrPauseBlocks)
{
    TzxTape tape;
    TzxBlock tone = block_of(TZX_PURE_TONE);
    // Half a second of silence before the first block: a pause block.
    add_tape_block(tape, block_of(TZX_STANDARD), 24000, 48000);
    // A second after it: the block's own pause.
    add_tape_block(tape, tone, 96000, 100000);
    // A tone has no pause of its own: 100 ms after it is a pause block; the
    // data right after the tone has none before it.
    add_tape_block(tape, block_of(TZX_PURE_DATA), 104800, 110000);
    // Seventy seconds of silence: more than one pause field holds.
    end_tape(tape, 110000 + 70 * 48000);

    std::vector<std::pair<int, int>> got;
    for (const TzxBlock& b : tape.blocks)
        got.emplace_back(b.id, b.pause_ms);
    const std::vector<std::pair<int, int>> want{
        {0x20, 500}, {0x10, 1000}, {0x12, 0}, {0x20, 100}, {0x14, 65535}, {0x20, 4465}};
    EXPECT_EQ(got, want);
}

TEST(TzxWriter, TzxlistReadsEveryKindOfBlockWritten)
{
    if (!test_support::have_tool("tzxlist"))
        GTEST_SKIP() << "tzxlist is not installed";
    TzxBlock turbo = block_of(TZX_TURBO);
    turbo.pilot_count = 500;
    turbo.data = {0x55, 0x55};
    TzxBlock tone = block_of(TZX_PURE_TONE);
    tone.pilot_count = 100;
    TzxBlock pulses = block_of(TZX_PULSES);
    pulses.pulses = {700, 800, 900};
    TzxBlock pure = block_of(TZX_PURE_DATA);
    pure.data = {0x12};
    TzxBlock pause = block_of(TZX_PAUSE);
    pause.pause_ms = 20;
    TzxBlock standard = block_of(TZX_STANDARD);
    standard.data = {0xFF, 0xFF};
    TzxBlock generalized = block_of(TZX_GENERALIZED);
    generalized.pulses = {500, 1000};
    generalized.symbol_count = 8;
    generalized.data = {0xA5};

    test_support::ScratchDir dir;
    const std::string path = dir.file("all.tzx");
    test_support::write_file(path, {0});  // an earlier file is replaced
    std::string error;
    ASSERT_TRUE(write_tzx_file(path, {standard, turbo, tone, pulses, pure, generalized, pause}, error)) << error;
    EXPECT_FALSE(std::filesystem::exists(path + ".incomplete"));
    std::string output;
    ASSERT_EQ(test_support::run_tool("tzxlist", {path}, dir.path, output), 0) << output;
    for (const char* kind : {"0x10", "0x11", "0x12", "0x13", "0x14", "0x19", "0x20"})
        EXPECT_NE(output.find(std::string("Block type ") + kind), std::string::npos) << kind << "\n" << output;
}

TEST(TzxWriter, AFileThatCannotBeWrittenIsAnErrorForTheUser)
{
    test_support::ScratchDir dir;
    std::string error;
    EXPECT_FALSE(write_tzx_file(dir.file("missing/tape.tzx"), {block_of(TZX_PAUSE)}, error));
    EXPECT_NE(error.find("cannot create"), std::string::npos) << error;
}

}  // namespace
