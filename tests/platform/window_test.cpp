// The window as a person uses it, on a private virtual display: it shows the
// canvas while a tape decodes, Exit and the close box end the run with every
// file complete, and the About box holds the decoding until it is dismissed.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>

#include "synth/tape_synth.h"
#include "test_support.h"
#include "x_session.h"

namespace {

using test_support::ScratchDir;
using x_session::Rgb;

constexpr const char* TITLE = "ZX Morvane Tool v2.0";
constexpr int MENU_HEIGHT = 25;  // the canvas starts below the menu bar, one column in
// How long to wait for something the test is about (a window, a pixel, the
// end of the program) before calling it missing: far beyond any plausible
// run, even a sanitizer build on a busy machine. A wait ends as soon as the
// event comes, so a passing test never sits out a deadline.
constexpr double EVENT_DEADLINE = 600;

// Bytes of the TAP file so far; 0 while it does not exist.
std::uintmax_t stored_bytes(const std::filesystem::path& file)
{
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    return error ? 0 : size;
}

// Client position of canvas column x, bottom-up canvas row y.
int client_x(int x)
{
    return x + 1;
}
int client_y(int y)
{
    return MENU_HEIGHT + 549 - y;
}

struct WindowTest : ::testing::Test {
    ScratchDir dir;
    x_session::Server server;
    std::vector<synth::Block> blocks;

    void SetUp() override
    {
        if (!server.start())
            GTEST_SKIP() << "no virtual display (Xvfb) on this machine";
        // A Screen$ whose first bitmap byte is 0xF0, then many small blocks:
        // a decode long enough to watch and to interrupt.
        std::vector<std::uint8_t> screen(6912, 0);
        screen[0] = 0xF0;
        blocks.push_back(synth::make_header(3, "picture", 6912, 16384, 32768));
        blocks.push_back(synth::make_block(0xFF, screen));
        for (int i = 0; i < 300; ++i)
            blocks.push_back(synth::make_block(0xFF, std::vector<std::uint8_t>(40, static_cast<std::uint8_t>(i))));
        synth::SynthOptions options;
        options.pilot_header = 1500;
        options.pilot_data = 1000;
        options.pause_ms = 300;
        std::string error;
        ASSERT_TRUE(synth::write_wav(dir.file("tape.wav"), synth::synthesize_tap(blocks, options), error)) << error;
    }

    std::unique_ptr<test_support::EndlessRecording> feed;

    // Starts the program on the tape, fed through a pipe and followed by
    // silence until the program ends: the run cannot end by itself before the
    // test has done what it is about, however fast the machine is.
    pid_t start_on_tape()
    {
        feed.reset();  // the pipe of an earlier start goes first: one pipe per name at a time
        feed = std::make_unique<test_support::EndlessRecording>(dir.file("tape.raw"),
                                                                test_support::read_file(dir.file("tape.wav")));
        EXPECT_TRUE(feed->ready()) << "no named pipe";
        return x_session::start_program(server, dir.path.string(), {"tape.raw"});
    }

    // The blocks in the TAP file must be the first blocks of the tape, whole,
    // and Log.txt must hold a complete line for each.
    void expect_complete_output()
    {
        std::vector<synth::Block> decoded;
        std::string error;
        ASSERT_TRUE(synth::parse_tap(test_support::read_file(dir.file("tape/000_Noname.tap")), decoded, error))
            << error;
        ASSERT_FALSE(decoded.empty());
        for (std::size_t i = 0; i < decoded.size(); ++i)
            EXPECT_EQ(decoded[i], blocks[i]) << "block " << i;
        const std::string log = test_support::read_text(dir.file("tape/Log.txt"));
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back(), '\n');
        std::istringstream lines(log);
        std::size_t block_lines = 0;
        for (std::string line; std::getline(lines, line);)
            block_lines += line.find("Checksum: OK") != std::string::npos;
        EXPECT_EQ(block_lines, decoded.size());
    }
};

TEST_F(WindowTest, ShowsTheCanvasWhileDecoding)
{
    const pid_t pid = start_on_tape();
    const Window window = x_session::find_window(server.display, TITLE, EVENT_DEADLINE);
    ASSERT_NE(window, 0u) << "no window titled " << TITLE;

    // The preview of the decoded Screen$: its first byte at the top left.
    EXPECT_TRUE(x_session::wait_pixel(server.display, window, client_x(130), client_y(192), Rgb{0, 100, 255}, EVENT_DEADLINE));
    EXPECT_EQ(x_session::pixel(server.display, window, client_x(134), client_y(192)), (Rgb{128, 255, 255}));
    // The page background, the speed panel, and column 0 of the client area
    // (left of the canvas) in the window's own background.
    EXPECT_EQ(x_session::pixel(server.display, window, client_x(700), client_y(302)), (Rgb{255, 255, 228}));
    EXPECT_EQ(x_session::pixel(server.display, window, client_x(5), client_y(225)), (Rgb{155, 230, 255}));
    EXPECT_EQ(x_session::pixel(server.display, window, 0, client_y(225)), (Rgb{255, 255, 255}));

    x_session::close_window(server.display, window);
    EXPECT_EQ(x_session::wait_exit(pid, EVENT_DEADLINE), 0);
}

TEST_F(WindowTest, CloseBoxAndExitEndTheRunWithCompleteFiles)
{
    for (const bool use_menu : {false, true}) {
        std::filesystem::remove_all(dir.path / "tape");
        const pid_t pid = start_on_tape();
        const Window window = x_session::find_window(server.display, TITLE, EVENT_DEADLINE);
        ASSERT_NE(window, 0u);
        // Let a few blocks be written first.
        const auto tap = dir.path / "tape" / "000_Noname.tap";
        ASSERT_TRUE(x_session::wait_until([&] { return stored_bytes(tap) > 0; }, EVENT_DEADLINE));
        if (use_menu) {
            ASSERT_TRUE(x_session::open_menu(server.display, window, "f", EVENT_DEADLINE)) << "no File menu";
            x_session::press_key(server.display, window, "x");  // Exit
        } else {
            x_session::close_window(server.display, window);
        }
        ASSERT_EQ(x_session::wait_exit(pid, EVENT_DEADLINE), 0) << (use_menu ? "File/Exit" : "close box");
        expect_complete_output();
    }
}

TEST_F(WindowTest, AboutBoxHoldsTheDecodingUntilDismissed)
{
    // The recording lasts until the program ends, so the About box comes
    // while the decoding is under way however fast the machine is; the test
    // waits only for the events it is about.
    const pid_t pid = start_on_tape();
    const Window window = x_session::find_window(server.display, TITLE, EVENT_DEADLINE);
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(x_session::open_menu(server.display, window, "h", EVENT_DEADLINE)) << "no Help menu";
    x_session::press_key(server.display, window, "a");  // About ...
    const Window about = x_session::find_window(server.display, "About", EVENT_DEADLINE);
    ASSERT_NE(about, 0u) << "no About box";

    // While it is open the program waits: its CPU time stands still and no
    // block is stored.
    const auto tap = dir.path / "tape" / "000_Noname.tap";
    x_session::sleep_seconds(0.3);
    const long before = x_session::cpu_ticks(pid);
    const std::uintmax_t stored = stored_bytes(tap);
    x_session::sleep_seconds(1.0);
    const long after = x_session::cpu_ticks(pid);
    EXPECT_LE(after - before, 10) << "decoding went on behind the About box";
    EXPECT_EQ(stored_bytes(tap), stored) << "blocks were stored behind the About box";

    x_session::press_key(server.display, about, "Return");  // OK
    // Decoding resumes: more blocks reach the TAP file. Then the close box
    // ends the run with complete files.
    EXPECT_TRUE(x_session::wait_until([&] { return stored_bytes(tap) > stored; }, EVENT_DEADLINE))
        << "decoding did not resume";
    x_session::close_window(server.display, window);
    EXPECT_EQ(x_session::wait_exit(pid, EVENT_DEADLINE), 0);
    expect_complete_output();
}

}  // namespace

namespace {

TEST(WindowDialogs, SeveralRecordingsAreDecodedOneAfterAnother)
{
    ScratchDir dir;
    x_session::Server server;
    if (!server.start())
        GTEST_SKIP() << "no virtual display (Xvfb) on this machine";
    const std::vector<synth::Block> first = {synth::make_block(0xFF, std::vector<std::uint8_t>(30, 1))};
    const std::vector<synth::Block> second = {synth::make_block(0xFF, std::vector<std::uint8_t>(60, 2)),
                                              synth::make_block(0xFF, std::vector<std::uint8_t>(90, 3))};
    std::string error;
    ASSERT_TRUE(synth::write_wav(dir.file("first.wav"), synth::synthesize_tap(first, synth::SynthOptions{}), error));
    ASSERT_TRUE(synth::write_wav(dir.file("second.wav"), synth::synthesize_tap(second, synth::SynthOptions{}), error));

    const pid_t pid = x_session::start_program(server, dir.path.string(), {"first.wav", "second.wav"});
    // The window stays for both and closes by itself after the last.
    EXPECT_EQ(x_session::wait_exit(pid, 60), 0);
    for (const auto& [name, blocks] : {std::pair{"first", &first}, std::pair{"second", &second}}) {
        std::vector<std::uint8_t> expected;
        ASSERT_TRUE(synth::make_tap(*blocks, expected, error)) << error;
        EXPECT_EQ(test_support::read_file(dir.file(std::string(name) + "/000_Noname.tap")), expected) << name;
    }
    const std::string output = test_support::read_text(dir.file("morvane-output.txt"));
    EXPECT_NE(output.find("morvane: first.wav: 1 block, 1 with a good checksum, in first"), std::string::npos)
        << output;
    EXPECT_NE(output.find("morvane: second.wav: 2 blocks, 2 with a good checksum, in second"), std::string::npos)
        << output;
}

TEST(WindowDialogs, CancelledFileDialogIsAFatalError)
{
    ScratchDir dir;
    x_session::Server server;
    if (!server.start())
        GTEST_SKIP() << "no virtual display (Xvfb) on this machine";
    const pid_t pid = x_session::start_program(server, dir.path.string(), {});
    const Window chooser = x_session::find_window(server.display, "Open", EVENT_DEADLINE);
    ASSERT_NE(chooser, 0u) << "no file dialog";
    x_session::press_key(server.display, chooser, "Escape");
    const Window alert = x_session::find_window(server.display, "System Error!", EVENT_DEADLINE);
    ASSERT_NE(alert, 0u) << "no message box";
    x_session::press_key(server.display, alert, "Return");
    EXPECT_EQ(x_session::wait_exit(pid, EVENT_DEADLINE), 1);
    const std::string output = test_support::read_text(dir.file("morvane-output.txt"));
    EXPECT_NE(output.find("Файл не найден!"), std::string::npos) << output;
    // Nothing was created but the program's own output file.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path))
        ++entries;
    EXPECT_EQ(entries, 1u);
}

TEST(WindowDrop, DroppedRecordingsAreDecodedAfterThoseQueued)
{
    ScratchDir dir;
    x_session::Server server;
    if (!server.start())
        GTEST_SKIP() << "no virtual display (Xvfb) on this machine";
    const std::vector<synth::Block> second = {synth::make_block(0xFF, std::vector<std::uint8_t>(60, 2))};
    const std::vector<synth::Block> third = {synth::make_block(0xFF, std::vector<std::uint8_t>(90, 3))};
    std::string error;
    ASSERT_TRUE(synth::write_wav(dir.file("second.wav"), synth::synthesize_tap(second, synth::SynthOptions{}), error));
    // A name a file manager must escape.
    ASSERT_TRUE(synth::write_wav(dir.file("side 3%.wav"), synth::synthesize_tap(third, synth::SynthOptions{}), error));
    test_support::EndlessRecording first(dir.file("first.raw"), {});
    ASSERT_TRUE(first.ready()) << "no named pipe";

    const pid_t pid = x_session::start_program(server, dir.path.string(), {"first.raw"});
    const Window window = x_session::find_window(server.display, TITLE, EVENT_DEADLINE);
    ASSERT_NE(window, 0u) << "no window";
    // Two recordings in one drop, while the first is still being decoded.
    const std::string uris = "file://" + dir.file("second.wav") + "\r\nfile://" + dir.path.string() +
                             "/side%203%25.wav\r\n";
    EXPECT_TRUE(x_session::drop_uri_list(server.display, window, uris, EVENT_DEADLINE)) << "the drop was refused";
    first.end();

    EXPECT_EQ(x_session::wait_exit(pid, EVENT_DEADLINE), 0);
    const std::string output = test_support::read_text(dir.file("morvane-output.txt"));
    const std::size_t at_first = output.find("morvane: first.raw: 0 blocks");
    const std::size_t at_second = output.find(": 1 block, 1 with a good checksum, in second\n");
    const std::size_t at_third = output.find(": 1 block, 1 with a good checksum, in side 3%\n");
    EXPECT_NE(at_first, std::string::npos) << output;
    EXPECT_NE(at_second, std::string::npos) << output;
    EXPECT_NE(at_third, std::string::npos) << output;
    EXPECT_LT(at_first, at_second) << output;
    EXPECT_LT(at_second, at_third) << output;
    for (const auto& [name, blocks] : {std::pair{"second", &second}, std::pair{"side 3%", &third}}) {
        std::vector<std::uint8_t> expected;
        ASSERT_TRUE(synth::make_tap(*blocks, expected, error)) << error;
        EXPECT_EQ(test_support::read_file(dir.file(std::string(name) + "/000_Noname.tap")), expected) << name;
    }
}

}  // namespace
