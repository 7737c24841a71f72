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

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, dir.file("shot.png").c_str())) << image.message;
    ASSERT_EQ(image.width, 800u);
    ASSERT_EQ(image.height, 550u);
    image.format = PNG_FORMAT_RGB;
    Picture picture;
    picture.rgb.resize(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr)) << image.message;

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

}  // namespace
