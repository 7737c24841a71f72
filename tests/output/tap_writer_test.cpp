// The TAP writer: file names made from the names on the tape, and records of
// a two-byte little-endian length followed by the block.
#include <gtest/gtest.h>

#include <filesystem>

#include <climits>
#include <string>

#include "output/run_log.h"
#include "output/tap_writer.h"
#include "test_support.h"

namespace {

using test_support::ScratchDir;

std::string sanitised(const std::string& name)
{
    TapWriter tap;
    set_tap_name(tap, reinterpret_cast<const std::uint8_t*>(name.data()), static_cast<std::int32_t>(name.size()));
    return tap.tap_name;
}

TEST(TapName, IsSanitisedForTheFileSystem)
{
    struct Case {
        std::string name;
        const char* tap_name;
    };
    const Case cases[] = {
        {"a:b*c?<>|x", "a_b_c____x.tap"},
        {"\"q\"/b\\s", "_q__b_s.tap"},
        {"ab        ", "ab.tap"},
        {" lead     ", " lead.tap"},
        {"          ", ".tap"},
        {"", ".tap"},
        {"50%.d  ", "50%.d.tap"},
        {std::string("x\x7F" "y\x80" "z\xFF", 6), "x_y_z_.tap"},
        {std::string("\x01" "ctl" "\x1F", 5), "_ctl_.tap"},
        {"end?  ", "end_.tap"},   // only spaces are taken off the end
        {"in side  ", "in side.tap"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sanitised(c.name), c.tap_name) << '"' << c.name << '"';
}

TEST(TapName, OnlyTheGivenLengthIsUsed)
{
    TapWriter tap;
    const std::uint8_t name[] = {'N', 'o', 'n', 'a', 'm', 'e', 'X', 'Y'};
    set_tap_name(tap, name, 6);
    EXPECT_EQ(tap.tap_name, "Noname.tap");
}

struct TapFiles : ::testing::Test {
    ScratchDir dir;
    std::string previous;
    RunLog log;
    TapWriter tap;
    std::string error;

    void SetUp() override
    {
        previous = std::filesystem::current_path().string();
        std::filesystem::current_path(dir.path);
        ASSERT_TRUE(open_run_log(log));
    }
    void TearDown() override
    {
        close_run_log(log);
        close_tap_file(tap);
        std::filesystem::current_path(previous);
    }
    void name(const std::string& text)
    {
        set_tap_name(tap, reinterpret_cast<const std::uint8_t*>(text.data()), static_cast<std::int32_t>(text.size()));
    }
    // As a completed block is written: the log names each new file.
    void write(const std::vector<std::uint8_t>& block)
    {
        if (opens_file(tap))
            add_filename_line(log, tap_file_name(tap));
        ASSERT_TRUE(write_tap_block(tap, block.data(), static_cast<std::int32_t>(block.size()), error)) << error;
    }
    void close_all()
    {
        close_run_log(log);
        close_tap_file(tap);
    }
};

TEST_F(TapFiles, RecordsAreALittleEndianLengthThenTheBlock)
{
    std::vector<std::uint8_t> header(19);
    for (int i = 0; i < 19; ++i)
        header[i] = static_cast<std::uint8_t>(i * 11);
    std::vector<std::uint8_t> screen(6914, 0xA5);
    write(header);
    write(screen);
    close_all();

    const auto bytes = test_support::read_file(dir.file("000_Noname.tap"));
    ASSERT_EQ(bytes.size(), 2 + 19 + 2 + 6914u);
    EXPECT_EQ(bytes[0], 0x13);
    EXPECT_EQ(bytes[1], 0x00);
    EXPECT_TRUE(std::equal(header.begin(), header.end(), bytes.begin() + 2));
    EXPECT_EQ(bytes[21], 0x02);
    EXPECT_EQ(bytes[22], 0x1B);
    EXPECT_TRUE(std::equal(screen.begin(), screen.end(), bytes.begin() + 23));
}

TEST_F(TapFiles, EveryNewNameBeginsTheNextNumberedFile)
{
    write({0x01});
    name("N");
    write({0x02});
    write({0x03});
    name("N");  // the same name again still closes the file
    write({0x04});
    name("50%");
    name("last");  // a name no block used opens nothing
    write({0x05});
    close_all();

    EXPECT_EQ(test_support::read_file(dir.file("000_Noname.tap")), (std::vector<std::uint8_t>{1, 0, 0x01}));
    EXPECT_EQ(test_support::read_file(dir.file("001_N.tap")), (std::vector<std::uint8_t>{1, 0, 0x02, 1, 0, 0x03}));
    EXPECT_EQ(test_support::read_file(dir.file("002_N.tap")), (std::vector<std::uint8_t>{1, 0, 0x04}));
    EXPECT_EQ(test_support::read_file(dir.file("003_last.tap")), (std::vector<std::uint8_t>{1, 0, 0x05}));
    EXPECT_EQ(tap.tap_counter, 4);
    EXPECT_EQ(test_support::read_text(dir.file("Log.txt")),
              "\nFilename: 000_Noname.tap\n"
              "\nFilename: 001_N.tap\n"
              "\nFilename: 002_N.tap\n"
              "\nFilename: 003_last.tap\n");
}

TEST_F(TapFiles, PercentSignStaysInTheFileName)
{
    name("100%");
    write({0x07});
    close_all();
    EXPECT_EQ(test_support::read_file(dir.file("000_100%.tap")), (std::vector<std::uint8_t>{1, 0, 0x07}));
}

}  // namespace
