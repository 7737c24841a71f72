// The scope display after a run, as --snapshot saves it: the status line and
// checksum verdict, the statistics panel, the speed panel and the preview of
// a decoded Screen$.
#include <gtest/gtest.h>

#include <png.h>

#include "synth/tape_synth.h"
#include "scope/font.h"
#include "test_support.h"

namespace {

using test_support::ScratchDir;

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb&) const = default;
};

constexpr Rgb WHITE{255, 255, 255};
constexpr Rgb BLACK{0, 0, 0};
constexpr Rgb PREVIEW_BLUE{0, 100, 255};
constexpr Rgb PREVIEW_CYAN{128, 255, 255};
constexpr Rgb TEXT_GREEN{0, 200, 0};
constexpr Rgb SPEED_BLUE{155, 230, 255};
constexpr Rgb GUIDE_BLUE{0, 100, 200};

struct Picture {
    std::vector<png_byte> rgb;
    // Column x, device row counted from the top.
    Rgb at(int x, int row) const
    {
        const png_byte* p = &rgb[(static_cast<std::size_t>(row) * 800 + x) * 3];
        return {p[0], p[1], p[2]};
    }
    // Does the cell of text character `index` on a text line hold `colour`?
    bool cell_has(int index, int row, Rgb colour) const
    {
        for (int y = row; y < row + FONT_HEIGHT; ++y)
            for (int x = index * FONT_WIDTH; x < (index + 1) * FONT_WIDTH; ++x)
                if (at(x, y) == colour)
                    return true;
        return false;
    }
};

// Reads the snapshot `path` into `picture`.
void read_picture(const std::string& path, Picture& picture)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str())) << image.message;
    ASSERT_EQ(image.width, 800u);
    ASSERT_EQ(image.height, 550u);
    image.format = PNG_FORMAT_RGB;
    picture.rgb.resize(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr)) << image.message;
}

TEST(Snapshot, ShowsStatusPanelAndScreenPreview)
{
    ScratchDir dir;
    // A Screen$ whose first bitmap byte is 0xF0, and whose byte 2048 (the
    // first of the screen's middle third) is 0x81.
    std::vector<std::uint8_t> screen(6912, 0x00);
    screen[0] = 0xF0;
    screen[2048] = 0x81;
    synth::SynthOptions options;
    options.pilot_header = 2000;
    options.pilot_data = 2000;
    const auto samples = synth::synthesize_tap(
        {synth::make_header(3, "picture", 6912, 16384, 32768), synth::make_block(0xFF, screen)}, options);
    std::string error;
    ASSERT_TRUE(synth::write_wav(dir.file("tape.wav"), samples, error)) << error;
    std::string output;
    ASSERT_EQ(test_support::run_program(MORVANE_BINARY, {"--headless", "--snapshot", "shot.png", "tape.wav"}, dir.path, output), 0)
        << output;

    Picture picture;
    ASSERT_NO_FATAL_FAILURE(read_picture(dir.file("shot.png"), picture));

    // The preview: the top-left byte of the screen at the top of the preview
    // (device row 549 - 192 = 357), the middle third 64 rows further down.
    for (int x = 0; x < 8; ++x) {
        EXPECT_EQ(picture.at(130 + x, 357), x < 4 ? PREVIEW_BLUE : PREVIEW_CYAN) << x;
        EXPECT_EQ(picture.at(130 + x, 357 + 64), x == 0 || x == 7 ? PREVIEW_BLUE : PREVIEW_CYAN) << x;
    }
    EXPECT_EQ(picture.at(385, 548), PREVIEW_CYAN);  // the last bitmap pixel

    // The status line of the data block, text on white: "MM:SS-MM:SS <data> ..."
    EXPECT_TRUE(picture.cell_has(0, 331, BLACK));
    EXPECT_EQ(picture.at(11 * FONT_WIDTH + 3, 336), WHITE);  // a space
    EXPECT_TRUE(picture.cell_has(13, 331, BLACK));  // "<data>"
    // "Checksum OK!" in green.
    EXPECT_TRUE(picture.cell_has(0, 349, TEXT_GREEN));
    EXPECT_TRUE(picture.cell_has(10, 349, TEXT_GREEN));
    // The statistics panel: "Float-Zeros: ..." down to "Disp: ...".
    for (int row : {369, 386, 403, 420, 437, 454, 499, 516, 533}) {
        EXPECT_TRUE(picture.cell_has(0, row, BLACK)) << row;
        EXPECT_TRUE(picture.cell_has(0, row, WHITE)) << row;
    }
    // ... and every pixel of the preview is the preview's own: the panel
    // beside it never reaches into it.
    for (int y = 357; y < 549; ++y)
        for (int x = 130; x < 130 + 256; ++x)
            ASSERT_TRUE(picture.at(x, y) == PREVIEW_BLUE || picture.at(x, y) == PREVIEW_CYAN) << x << ", " << y;
    // The speed panel with its dotted nominal line (bottom-up row 260).
    EXPECT_EQ(picture.at(3, 549 - 221), SPEED_BLUE);
    EXPECT_EQ(picture.at(798, 549 - 260), GUIDE_BLUE);
    EXPECT_EQ(picture.at(799, 549 - 260), SPEED_BLUE);
}

TEST(Snapshot, ARunEndingOnABlockInOtherTimingsShowsTheFirstPassStatistics)
{
    // Each tape ends on a block that only the decoder of other timings
    // reads: found in the silence after the first pass's last block, and
    // shown once the first pass has passed the whole recording; or found
    // where the first pass failed on pieces of it, with the first pass's
    // pages still to come. The statistics panel must then be the first
    // pass's, as a run without that decoder leaves it.
    for (const char* fixture : {"turbo_2x", "tone_pulses_data", "short_last_byte"}) {
        SCOPED_TRACE(fixture);
        ScratchDir dir;
        std::string output;
        ASSERT_EQ(test_support::run_program(TAPSYNTH_BINARY,
                                            {std::string(SOURCE_DIR) + "/tests/fixtures/speed_loaded/" + fixture + ".tzx",
                                             "tape.wav"},
                                            dir.path, output),
                  0)
            << output;
        ASSERT_EQ(test_support::run_program(MORVANE_BINARY, {"--headless", "--snapshot", "with.png", "-o", "with", "tape.wav"},
                                            dir.path, output),
                  0)
            << output;
        ASSERT_NE(output.find("in other timings"), std::string::npos) << output;
        ASSERT_EQ(test_support::run_program(MORVANE_BINARY,
                                            {"--headless", "--no-tzx", "--snapshot", "without.png", "-o", "without", "tape.wav"},
                                            dir.path, output),
                  0)
            << output;
        Picture with, without;
        ASSERT_NO_FATAL_FAILURE(read_picture(dir.file("with.png"), with));
        ASSERT_NO_FATAL_FAILURE(read_picture(dir.file("without.png"), without));
        // The panel: left of the preview, from "Float-Zeros" (device row
        // 369) down to the canvas's foot.
        for (int row = 369; row < 550; ++row)
            for (int x = 0; x < 130; ++x)
                ASSERT_EQ(with.at(x, row), without.at(x, row)) << x << ", " << row;
    }
}

}  // namespace
