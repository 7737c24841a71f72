/*
 * Saves a canvas as a PNG through libpng and turns any failure into a message for the user.
 * save_png checks the canvas, opens the file and owns the row buffer, while write_rows does the
 * encoding and reports libpng errors through a PngFailure. The save counts as done only when
 * encoding, flushing and closing have all succeeded; otherwise the file is removed.
 */
#include "scope/png_writer.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Where libpng's error handler leaves its message before jumping back.
struct PngFailure {
    char message[256];
};

// Must not return to libpng. The error pointer is the PngFailure passed to
// png_create_write_struct, and the jump lands at the setjmp in write_rows, which then returns
// false.
[[noreturn]] void on_png_error(png_structp png, png_const_charp message)
{
    auto* failure = static_cast<PngFailure*>(png_get_error_ptr(png));
    std::snprintf(failure->message, sizeof failure->message, "%s", message);
    png_longjmp(png, 1);
}

// Warnings do not fail the save; the empty handler keeps libpng from printing them to stderr.
void on_png_warning(png_structp, png_const_charp) {}

std::string failure_text(const std::string& path, const char* reason)
{
    return "Cannot save the picture \"" + path + "\": " + reason;
}

// The libpng part, kept free of objects with destructors because an error
// leaves it by longjmp. Returns false with `failure` filled in.
bool write_rows(std::FILE* file, const Canvas& canvas, png_byte* row, PngFailure& failure)
{
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, on_png_error, on_png_warning);
    if (png == nullptr) {
        std::snprintf(failure.message, sizeof failure.message, "out of memory");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        std::snprintf(failure.message, sizeof failure.message, "out of memory");
        return false;
    }
    // Zero on the direct call, 1 when on_png_error jumps back. Both pointers are set before this
    // point and not changed until they are destroyed, so they still hold their values after the
    // jump.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }

    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(canvas.canvas_width),
                 static_cast<png_uint_32>(canvas.canvas_height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);

    const std::size_t width = static_cast<std::size_t>(canvas.canvas_width);
    // Canvas rows count from the bottom and PNG rows from the top, so the highest row goes out
    // first.
    for (std::int32_t y = canvas.canvas_height - 1; y >= 0; --y) {
        png_byte* out = row;
        for (std::size_t x = 0; x < width; ++x) {
            // Red sits in the low byte: 0x004080FF is written as FF 80 40.
            const Colour c = canvas.pixels[pixel_index(canvas, static_cast<std::int64_t>(x), y)];
            *out++ = static_cast<png_byte>(c & 0xFF);
            *out++ = static_cast<png_byte>(c >> 8 & 0xFF);
            *out++ = static_cast<png_byte>(c >> 16 & 0xFF);
        }
        png_write_row(png, row);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

bool save_png(const Canvas& canvas, const std::string& path, std::string& error)
{
    // Checked before the file is opened, so a bad canvas leaves an existing picture untouched, and
    // the pixel reads in write_rows rely on the matching size.
    if (canvas.canvas_width <= 0 || canvas.canvas_height <= 0 ||
        canvas.pixels.size() != static_cast<std::size_t>(canvas.canvas_width) *
                                    static_cast<std::size_t>(canvas.canvas_height)) {
        error = failure_text(path, "the canvas has not been created");
        return false;
    }

    std::vector<png_byte> row(static_cast<std::size_t>(canvas.canvas_width) * 3);

    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        error = failure_text(path, std::strerror(errno));
        return false;
    }

    PngFailure failure{};
    const bool written = write_rows(file, canvas, row.data(), failure);
    // A full disk may show up only when the last buffered bytes go out.
    const bool flushed = std::fflush(file) == 0;
    // Kept now because fclose may overwrite errno before the message is built.
    const int flush_errno = errno;
    const bool closed = std::fclose(file) == 0;
    if (written && flushed && closed)
        return true;
    if (!written)
        error = failure_text(path, (std::string("writing failed: ") + failure.message).c_str());
    else
        error = failure_text(path, std::strerror(flushed ? errno : flush_errno));
    std::remove(path.c_str());  // leave no truncated picture behind
    return false;
}
