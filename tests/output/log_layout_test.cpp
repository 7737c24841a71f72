// Log.txt as a user reads it: pause lines, "Filename:" lines and block lines,
// space for space.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "output/run_log.h"
#include "output/tap_writer.h"
#include "synth/tape_synth.h"
#include "test_support.h"

namespace {

using test_support::ScratchDir;

// nominal_unit / unit x 100, truncated, gives these figures.
float unit_for_speed(double percent)
{
    return static_cast<float>(23.4528 / (percent + 0.5) * 100.0);
}

TEST(LogLayout, ComposesTheExampleLinesExactly)
{
    ScratchDir dir;
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path);
    RunLog log;
    ASSERT_TRUE(open_run_log(log));
    TapWriter tap;
    std::string error;

    const auto loader = synth::make_header(0, "loader", 345, 10, 345);
    const auto data = synth::make_block(0xFF, std::vector<std::uint8_t>(345, 0));
    const auto write_block = [&](const synth::Block& block, std::int32_t start, std::int32_t end, double low,
                                 double high) {
        begin_block_line(log, start, end);
        if (block.size() == 19)
            add_header_fields(log, block.data());
        else
            add_data_fields(log, static_cast<std::int32_t>(block.size()));
        add_tail_fields(log, BlockTail{unit_for_speed(low), unit_for_speed(high), 23.4528f, 0, 0, 0, 0, 0, 0});
        if (opens_file(tap))
            add_filename_line(log, tap_file_name(tap));
        ASSERT_TRUE(write_tap_block(tap, block.data(), static_cast<std::int32_t>(block.size()), error));
        end_block_line(log);
    };
    write_pause_line(log, 0, 5 * 48000 + 100);
    set_tap_name(tap, loader.data() + 2, 10);
    write_block(loader, 5 * 48000 + 100, 10 * 48000 + 5, 99, 101);
    write_block(data, 11 * 48000, 15 * 48000 + 47999, 98, 101);

    // Further lines of the same form.
    const auto screen = synth::make_header(3, "screen", 6912, 16384, 32768);
    write_block(screen, 16 * 48000, 21 * 48000, 99, 102);
    begin_block_line(log, 22 * 48000, 65 * 48000);
    add_data_fields(log, 6914);
    add_tail_fields(log, BlockTail{unit_for_speed(97), unit_for_speed(102), 23.4528f, 0x5A, 16, 3, 0, 1, 0});
    end_block_line(log);
    const auto scores = synth::make_header(1, "scores", 100, 32768, 0);
    write_block(scores, 67 * 48000, 72 * 48000, 99, 101);
    const auto menu = synth::make_header(0, "menu", 100, 32768, 100);
    write_block(menu, 74 * 48000, 79 * 48000, 99, 101);
    close_run_log(log);
    close_tap_file(tap);
    std::filesystem::current_path(previous);

    EXPECT_EQ(test_support::read_text(dir.file("Log.txt")), test_support::native_text(
              "\n"
              "00:00-00:05 *** Pause - 00:05 ***\n"
              "\n"
              "\n"
              "Filename: 000_loader.tap\n"
              "00:05-00:10 Program: loader     Start: 00010, Len: 00345, Speed: 099-101%, Checksum: OK\n"
              "00:11-00:15 <data>                            Len: 00347, Speed: 098-101%, Checksum: OK\n"
              "00:16-00:21 Screen$: screen     Start: 16384, Len: 06912, Speed: 099-102%, Checksum: OK\n"
              "00:22-01:05 <data>                            Len: 06914, Speed: 097-102%, Checksum: Error, "
              "OverLen: 016, Rest0: 3, Mid0: 1\n"
              "01:07-01:12 Data Array: scores    Start: 32768, Len: 00100, Speed: 099-101%, Checksum: OK\n"
              "01:14-01:19 Program: menu       Start: -----, Len: 00100, Speed: 099-101%, Checksum: OK\n"));
}

TEST(LogLayout, SynthesizedTapeGivesTheExampleLog)
{
    // Five seconds of silence, a Program header "loader" (line 10, 345 bytes)
    // and its data block.
    ScratchDir dir;
    std::vector<std::uint8_t> program(345);
    for (std::size_t i = 0; i < program.size(); ++i)
        program[i] = static_cast<std::uint8_t>(i * 5 + 1);
    synth::SynthOptions options;
    options.lead_in_ms = 5000;
    const auto samples = synth::synthesize_tap(
        {synth::make_header(0, "loader", 345, 10, 345), synth::make_block(0xFF, program)}, options);
    std::string error;
    ASSERT_TRUE(synth::write_wav(dir.file("tape.wav"), samples, error)) << error;
    std::string output;
    ASSERT_EQ(test_support::run_program(MORVANE_BINARY, {"--headless", "tape.wav"}, dir.path, output), 0) << output;

    // The speed figures are what this recording measures; everything else is fixed.
    const std::string log = test_support::read_text(dir.file("tape/Log.txt"));
    const std::regex expected(test_support::native_text(
        "\n"
        "00:00-00:05 \\*\\*\\* Pause - 00:05 \\*\\*\\*\n"
        "\n"
        "\n"
        "Filename: 000_loader.tap\n"
        "00:05-00:10 Program: loader     Start: 00010, Len: 00345, Speed: 09[89]-10[01]%, Checksum: OK\n"
        "00:11-00:15 <data>                            Len: 00347, Speed: 09[89]-10[01]%, Checksum: OK\n"));
    EXPECT_TRUE(std::regex_match(log, expected)) << log;
}

TEST(LogLayout, TimeStampsTruncate)
{
    EXPECT_EQ(time_stamp(47999), "00:00");
    EXPECT_EQ(time_stamp(48000), "00:01");
    EXPECT_EQ(time_stamp(2880000), "01:00");
    EXPECT_EQ(time_stamp(287999999), "99:59");
}

TEST(LogLayout, LongRecordingsKeepTheFieldsAligned)
{
    // From 100 minutes on the time stamps are wider; the name's padding gives
    // way, so the fields after it keep their columns.
    RunLog log;
    begin_block_line(log, 100 * 60 * 48000, 101 * 60 * 48000);
    add_header_fields(log, synth::make_header(0, "game", 100, 10, 100).data());
    EXPECT_EQ(log.log_line, "100:00-101:00 Program: game     Start: 00010, Len: 00100");
    EXPECT_EQ(log.log_line.find("Start:"), 32u);
    begin_block_line(log, 99 * 60 * 48000, 100 * 60 * 48000);
    add_header_fields(log, synth::make_header(1, "scores", 100, 32768, 0).data());
    EXPECT_EQ(log.log_line, "99:00-100:00 Data Array: scores   Start: 32768, Len: 00100");
    EXPECT_EQ(log.log_line.find("Start:"), 34u);
    begin_block_line(log, 100 * 60 * 48000, 101 * 60 * 48000);
    add_data_fields(log, 102);
    EXPECT_EQ(log.log_line.find("Len:"), 46u);
}

}  // namespace
