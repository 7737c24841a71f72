// The block line of each header class and its optional fields, as they stand
// in Log.txt.
#include <gtest/gtest.h>

#include <string>

#include "output/run_log.h"
#include "synth/tape_synth.h"

namespace {

std::string header_line(const std::vector<std::uint8_t>& header)
{
    RunLog log;
    begin_block_line(log, 48000, 5 * 48000);
    add_header_fields(log, header.data());
    return log.log_line;
}

TEST(BlockLine, HeaderClassesAndStartFields)
{
    struct Case {
        std::vector<std::uint8_t> header;
        const char* line;
    };
    const Case cases[] = {
        {synth::make_header(0, "run", 10, 32767, 10), "00:01-00:05 Program: run        Start: 32767, Len: 00010"},
        {synth::make_header(0, "norun", 10, 32768, 10), "00:01-00:05 Program: norun      Start: -----, Len: 00010"},
        {synth::make_header(0, "norun", 10, 65535, 10), "00:01-00:05 Program: norun      Start: -----, Len: 00010"},
        {synth::make_header(1, "nums", 50, 40000, 0), "00:01-00:05 Data Array: nums      Start: 40000, Len: 00050"},
        {synth::make_header(2, "chars", 7, 0, 0), "00:01-00:05 Char Array: chars     Start: 00000, Len: 00007"},
        {synth::make_header(3, "code", 6913, 49152, 0), "00:01-00:05 Code: code          Start: 49152, Len: 06913"},
        {synth::make_header(3, "zero", 1, 0, 0), "00:01-00:05 Code: zero          Start: 00000, Len: 00001"},
        {synth::make_header(3, "high", 65535, 65535, 0), "00:01-00:05 Code: high          Start: 65535, Len: 65535"},
        {synth::make_header(3, "pic", 6912, 16384, 0), "00:01-00:05 Screen$: pic        Start: 16384, Len: 06912"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(header_line(c.header), c.line);
}

TEST(BlockLine, UnprintableNameBytesShowAsQuestionMarks)
{
    auto header = synth::make_header(0, "abcdefghij", 1, 0, 1);
    header[2] = 0x7F;
    header[4] = 0xA0;
    header[6] = 0x0D;
    header[8] = 0x20;
    header[11] = 0x7E;
    EXPECT_EQ(header_line(header), "00:01-00:05 Program: ?b?d?f hi~ Start: 00000, Len: 00001");
}

TEST(BlockLine, OptionalFieldsOnlyWhenNotZero)
{
    struct Case {
        BlockTail tail;
        const char* text;
    };
    const Case cases[] = {
        {{23.4528f, 23.0f, 23.4528f, 0, 0, 0, 0, 0, 0}, ", Speed: 100-101%, Checksum: OK"},
        {{23.4528f, 23.0f, 23.4528f, 0x80, 0, 0, 0, 0, 0}, ", Speed: 100-101%, Checksum: Error"},
        {{23.4528f, 23.0f, 23.4528f, 0, 0, 0, 2, 0, 7}, ", Speed: 100-101%, Checksum: OK, Float0: 2, Mid1: 7"},
        {{23.4528f, 23.0f, 23.4528f, 1, 3, 12, 1, 4, 5},
         ", Speed: 100-101%, Checksum: Error, OverLen: 003, Rest0: 12, Float0: 1, Mid0: 4, Mid1: 5"},
    };
    for (const Case& c : cases) {
        RunLog log;
        add_tail_fields(log, c.tail);
        EXPECT_EQ(log.log_line, c.text);
    }
}

TEST(BlockLine, PauseLineGivesTheLengthOfTheSilence)
{
    RunLog log;
    write_pause_line(log, 100000, 100000 + 300000);
    EXPECT_EQ(log.log_line, "\n00:02-00:08 *** Pause - 00:06 ***\n\n");
}

}  // namespace
