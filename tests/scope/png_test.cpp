/*
 * Saves canvases as PNG files and reads the result back with libpng, so the file is judged by an
 * independent reader. The canvas counts rows from the bottom and a PNG from the top, and
 * differently coloured corners show whether the rows were turned over. The failing cases check
 * that an error text is returned. Each test works in its own directory and removes it at the end.
 */
#include "scope/png_writer.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The directory is named after the running test, so tests do not share files. It is emptied first
// because a run that stopped early may have left it behind, and an old page.png would mislead the
// check that no file exists.
fs::path scratch_dir()
{
    const fs::path dir = fs::path(::testing::TempDir()) /
                         ("morvane_png_" + std::string(::testing::UnitTest::GetInstance()
                                                           ->current_test_info()
                                                           ->name()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

TEST(SavePng, WritesTopRowFirstAsEightBitRgb)
{
    Canvas canvas;
    create_canvas(canvas);
    fill_box(canvas, 0, 0, 799, 549, rgb(255, 255, 228));
    select_pen(canvas, rgb(255, 0, 0));
    plot_pixel(canvas, 0, 0);  // bottom left
    select_pen(canvas, rgb(0, 255, 0));
    plot_pixel(canvas, 0, 549);  // top left
    // Three different channel values reveal swapped red and blue, which a green pixel would not.
    select_pen(canvas, rgb(1, 2, 3));
    plot_pixel(canvas, 799, 549);  // top right
    select_pen(canvas, rgb(0, 0, 255));
    plot_pixel(canvas, 799, 0);  // bottom right

    const fs::path dir = scratch_dir();
    const std::string path = (dir / "page.png").string();
    std::string error;
    ASSERT_TRUE(save_png(canvas, path, error)) << error;
    EXPECT_TRUE(error.empty());

    png_image image{};
    // libpng refuses the image structure unless its version is set before the first call.
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str())) << image.message;
    EXPECT_EQ(image.width, 800u);
    EXPECT_EQ(image.height, 550u);
    // Read before the pixels are fetched, while the field still describes the file.
    EXPECT_EQ(image.format, png_uint_32{PNG_FORMAT_RGB}) << "stored as 8-bit RGB without alpha";
    std::vector<png_byte> rgb_bytes(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb_bytes.data(), 0, nullptr))
        << image.message;

    auto at = [&](int x, int file_row) {
        // Three bytes per pixel and no padding between rows, as the stride of 0 passed above asks
        // for.
        const png_byte* p = &rgb_bytes[(static_cast<std::size_t>(file_row) * 800 + x) * 3];
        return std::vector<int>{p[0], p[1], p[2]};
    };
    EXPECT_EQ(at(0, 0), (std::vector<int>{0, 255, 0}));
    EXPECT_EQ(at(799, 0), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(at(0, 549), (std::vector<int>{255, 0, 0}));
    EXPECT_EQ(at(799, 549), (std::vector<int>{0, 0, 255}));
    EXPECT_EQ(at(400, 300), (std::vector<int>{255, 255, 228}));
    fs::remove_all(dir);
}

TEST(SavePng, ReportsAPathThatCannotBeWritten)
{
    Canvas canvas;
    create_canvas(canvas);
    const fs::path dir = scratch_dir();
    // The "missing" directory is not created, so the file cannot be opened. The error must give
    // both the path and the system's reason.
    const std::string path = (dir / "missing" / "page.png").string();
    std::string error;
    EXPECT_FALSE(save_png(canvas, path, error));
    EXPECT_NE(error.find(path), std::string::npos) << error;
    EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
    fs::remove_all(dir);
}

TEST(SavePng, RefusesACanvasWithoutPixels)
{
    const fs::path dir = scratch_dir();
    const std::string path = (dir / "page.png").string();
    std::string error;
    // A Canvas that has not been through create_canvas is refused before a file appears.
    EXPECT_FALSE(save_png(Canvas{}, path, error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(fs::exists(path));
    fs::remove_all(dir);
}

}  // namespace
