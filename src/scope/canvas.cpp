#include "scope/canvas.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "scope/font.h"

// The statistics rows of the scope are 17 pixels apart.
static_assert(FONT_HEIGHT <= 17, "text lines must fit the 17-pixel row pitch");

namespace {

constexpr std::int16_t CLEAN_LOW = INT16_MAX;
constexpr std::int16_t CLEAN_HIGH = -1;

// Remembers that rows y_lo..y_hi (already clipped to the canvas) of column x
// were drawn, where they reach into the band.
inline void note_drawn(Canvas& canvas, std::int64_t x, std::int64_t y_lo, std::int64_t y_hi)
{
    CanvasBand& band = canvas.band;
    if (band.bottom < 0 || y_hi < band.bottom)
        return;
    const auto low = static_cast<std::int16_t>(y_lo < band.bottom ? band.bottom : y_lo);
    if (low < band.low[x])
        band.low[x] = low;
    if (y_hi > band.high[x])
        band.high[x] = static_cast<std::int16_t>(y_hi);
}

// Drawing reached columns x_lo..x_hi, rows y_lo..y_hi: kept texts there are
// no longer known to be intact.
inline void touch_stamps(Canvas& canvas, std::int64_t x_lo, std::int64_t x_hi, std::int64_t y_lo,
                         std::int64_t y_hi)
{
    if (x_hi < canvas.stamps_left || x_lo > canvas.stamps_right || y_hi < canvas.stamps_bottom ||
        y_lo > canvas.stamps_top)
        return;
    for (TextStamp& stamp : canvas.stamps)
        if (!(x_hi < stamp.left || x_lo > stamp.right || y_hi < stamp.bottom || y_lo > stamp.top))
            stamp.intact = false;
}

// Empties columns x_lo..x_hi of the band, touching only what was drawn.
void empty_band(Canvas& canvas, std::int64_t x_lo, std::int64_t x_hi)
{
    CanvasBand& band = canvas.band;
    touch_stamps(canvas, x_lo, x_hi, band.bottom, canvas.canvas_height - 1);
    for (std::int64_t x = x_lo; x <= x_hi; ++x) {
        if (band.low[x] > band.high[x])
            continue;
        Colour* column = canvas.pixels.data() + pixel_index(canvas, x, 0);
        std::fill(column + band.low[x], column + band.high[x] + 1, band.background);
        band.low[x] = CLEAN_LOW;
        band.high[x] = CLEAN_HIGH;
    }
}

// Clamps the inclusive span lo..hi to 0..limit - 1; false when nothing is left.
bool clip_span(std::int64_t& lo, std::int64_t& hi, std::int32_t limit)
{
    lo = std::max<std::int64_t>(lo, 0);
    hi = std::min<std::int64_t>(hi, limit - 1);
    return lo <= hi;
}

void horizontal_run(Canvas& canvas, std::int32_t y, std::int64_t x_lo, std::int64_t x_hi)
{
    if (y < 0 || y >= canvas.canvas_height || !clip_span(x_lo, x_hi, canvas.canvas_width))
        return;
    for (std::int64_t x = x_lo; x <= x_hi; ++x)
        canvas.pixels[pixel_index(canvas, x, y)] = canvas.pen;
    touch_stamps(canvas, x_lo, x_hi, y, y);
    if (canvas.band.bottom >= 0 && y >= canvas.band.bottom)
        for (std::int64_t x = x_lo; x <= x_hi; ++x)
            note_drawn(canvas, x, y, y);
}

void vertical_run(Canvas& canvas, std::int32_t x, std::int64_t y_lo, std::int64_t y_hi)
{
    if (x < 0 || x >= canvas.canvas_width || !clip_span(y_lo, y_hi, canvas.canvas_height))
        return;
    Colour* column = canvas.pixels.data() + pixel_index(canvas, x, 0);
    std::fill(column + y_lo, column + y_hi + 1, canvas.pen);
    note_drawn(canvas, x, y_lo, y_hi);
    touch_stamps(canvas, x, x, y_lo, y_hi);
}

// A sloped line. Step i (0..major) along the major axis moves the minor
// coordinate by floor((2 * minor * i + major) / (2 * major)): the ideal line
// rounded to the nearest pixel, which puts both end points exactly. Only the
// steps whose major coordinate lies on the canvas are visited, so lines that
// reach far outside cost no more than those within it.
void sloped_line(Canvas& canvas, std::int32_t x1, std::int32_t y1, std::int32_t x2,
                 std::int32_t y2)
{
    const std::int64_t dx = std::int64_t{x2} - x1;
    const std::int64_t dy = std::int64_t{y2} - y1;
    const bool x_major = std::llabs(dx) >= std::llabs(dy);

    const std::int64_t major = x_major ? std::llabs(dx) : std::llabs(dy);
    const std::int64_t minor = x_major ? std::llabs(dy) : std::llabs(dx);
    const std::int64_t major_step = (x_major ? dx : dy) < 0 ? -1 : 1;
    const std::int64_t minor_step = (x_major ? dy : dx) < 0 ? -1 : 1;
    const std::int64_t major_start = x_major ? x1 : y1;
    const std::int64_t minor_start = x_major ? y1 : x1;
    const std::int32_t major_limit = x_major ? canvas.canvas_width : canvas.canvas_height;
    const std::int32_t minor_limit = x_major ? canvas.canvas_height : canvas.canvas_width;

    // Range of steps whose major coordinate is on the canvas.
    std::int64_t first = major_step > 0 ? -major_start : major_start - (major_limit - 1);
    std::int64_t last = major_step > 0 ? major_limit - 1 - major_start : major_start;
    first = std::max<std::int64_t>(first, 0);
    last = std::min<std::int64_t>(last, major);
    if (first > last)
        return;

    // Minor offset at the first step as quotient and remainder; the product
    // can exceed 64 bits when the line starts far off the canvas.
    const std::int64_t denominator = 2 * major;
    const std::int64_t increment = 2 * minor;
    const __int128 numerator = static_cast<__int128>(increment) * first + major;
    std::int64_t offset = static_cast<std::int64_t>(numerator / denominator);
    std::int64_t remainder = static_cast<std::int64_t>(numerator % denominator);

    for (std::int64_t i = first; i <= last; ++i) {
        const std::int64_t a = major_start + major_step * i;
        const std::int64_t b = minor_start + minor_step * offset;
        if (b >= 0 && b < minor_limit) {
            const std::int64_t x = x_major ? a : b;
            const std::int64_t y = x_major ? b : a;
            canvas.pixels[pixel_index(canvas, x, y)] = canvas.pen;
            note_drawn(canvas, x, y, y);
            touch_stamps(canvas, x, x, y, y);
        }
        remainder += increment;
        if (remainder >= denominator) {
            remainder -= denominator;
            ++offset;
        }
    }
}

}  // namespace

void create_canvas(Canvas& canvas)
{
    const std::size_t count = static_cast<std::size_t>(std::max(canvas.canvas_width, 0)) *
                              static_cast<std::size_t>(std::max(canvas.canvas_height, 0));
    canvas.pixels.assign(count, 0);
    canvas.pen = TEXT_BLACK;
}

void keep_band(Canvas& canvas, std::int32_t bottom, Colour background)
{
    canvas.band.bottom = -1;
    fill_box(canvas, 0, bottom, canvas.canvas_width - 1, canvas.canvas_height - 1, background);
    canvas.band.bottom = bottom;
    canvas.band.background = background;
    canvas.band.low.assign(static_cast<std::size_t>(canvas.canvas_width), CLEAN_LOW);
    canvas.band.high.assign(static_cast<std::size_t>(canvas.canvas_width), CLEAN_HIGH);
}

void fill_box(Canvas& canvas, std::int32_t left, std::int32_t bottom, std::int32_t right,
              std::int32_t top, Colour colour)
{
    std::int64_t x_lo = left, x_hi = right, y_lo = bottom, y_hi = top;
    if (!clip_span(x_lo, x_hi, canvas.canvas_width) ||
        !clip_span(y_lo, y_hi, canvas.canvas_height))
        return;
    const CanvasBand& band = canvas.band;
    if (band.bottom >= 0 && colour == band.background && y_lo == band.bottom &&
        y_hi == canvas.canvas_height - 1) {
        // Everything in the band not drawn since it was emptied already holds
        // the background.
        empty_band(canvas, x_lo, x_hi);
        return;
    }
    touch_stamps(canvas, x_lo, x_hi, y_lo, y_hi);
    if (band.bottom >= 0 && y_hi >= band.bottom)
        for (std::int64_t x = x_lo; x <= x_hi; ++x)
            note_drawn(canvas, x, y_lo, y_hi);
    for (std::int64_t x = x_lo; x <= x_hi; ++x) {
        Colour* column = canvas.pixels.data() + pixel_index(canvas, x, 0);
        std::fill(column + y_lo, column + y_hi + 1, colour);
    }
}

void select_pen(Canvas& canvas, Colour colour)
{
    canvas.pen = colour;
}

void draw_segment(Canvas& canvas, std::int32_t x1, std::int32_t y1, std::int32_t x2,
                  std::int32_t y2)
{
    if (y1 == y2)
        horizontal_run(canvas, y1, std::min(x1, x2), std::max(x1, x2));
    else if (x1 == x2)
        vertical_run(canvas, x1, std::min(y1, y2), std::max(y1, y2));
    else
        sloped_line(canvas, x1, y1, x2, y2);
}

void plot_pixel(Canvas& canvas, std::int32_t x, std::int32_t y)
{
    if (static_cast<std::uint32_t>(x) < static_cast<std::uint32_t>(canvas.canvas_width) &&
        static_cast<std::uint32_t>(y) < static_cast<std::uint32_t>(canvas.canvas_height)) {
        canvas.pixels[pixel_index(canvas, x, y)] = canvas.pen;
        note_drawn(canvas, x, y, y);
        touch_stamps(canvas, x, x, y, y);
    }
}

void vertical_line(Canvas& canvas, std::int32_t x, std::int32_t y_low, std::int32_t y_high)
{
    vertical_run(canvas, x, std::min(y_low, y_high), std::max(y_low, y_high));
}

void text_out(Canvas& canvas, std::int32_t x, std::int32_t device_row, std::string_view text,
              Colour colour)
{
    const std::int64_t width = canvas.canvas_width;

    // Rows of the cell that are on the canvas, as glyph rows (0 = top).
    std::int64_t row_first = 0, row_last = FONT_HEIGHT - 1;
    row_first = std::max<std::int64_t>(row_first, -std::int64_t{device_row});
    row_last = std::min<std::int64_t>(row_last, canvas.canvas_height - 1 - std::int64_t{device_row});
    if (row_first > row_last)
        return;

    std::int64_t cell_left = x;
    for (const char ch : text) {
        if (cell_left >= width)
            break;
        if (cell_left + FONT_WIDTH > 0) {
            const std::uint8_t* glyph = glyph_rows(static_cast<unsigned char>(ch));
            const int col_first = static_cast<int>(std::max<std::int64_t>(0, -cell_left));
            const int col_last =
                static_cast<int>(std::min<std::int64_t>(FONT_WIDTH - 1, width - 1 - cell_left));
            for (int c = col_first; c <= col_last; ++c) {
                // One column of the cell, from its top row down.
                Colour* p = canvas.pixels.data() +
                            pixel_index(canvas, cell_left + c, canvas.canvas_height - 1 - device_row);
                const unsigned mask = 0x80u >> c;
                for (std::int64_t r = row_first; r <= row_last; ++r)
                    *(p - r) = (glyph[r] & mask) ? colour : TEXT_WHITE_BACKGROUND;
            }
            const std::int64_t y_high = canvas.canvas_height - 1 - (device_row + row_first);
            const std::int64_t y_low = canvas.canvas_height - 1 - (device_row + row_last);
            touch_stamps(canvas, cell_left + col_first, cell_left + col_last, y_low, y_high);
            if (canvas.band.bottom >= 0)
                for (int c = col_first; c <= col_last; ++c)
                    note_drawn(canvas, cell_left + c, y_low, y_high);
        }
        cell_left += FONT_WIDTH;
    }
}

void text_out_kept(Canvas& canvas, std::int32_t x, std::int32_t device_row, std::string_view text,
                   Colour colour)
{
    auto stamp = std::find_if(canvas.stamps.begin(), canvas.stamps.end(), [&](const TextStamp& s) {
        return s.x == x && s.device_row == device_row;
    });
    if (stamp != canvas.stamps.end() && stamp->intact && stamp->colour == colour && stamp->text == text)
        return;
    text_out(canvas, x, device_row, text, colour);
    if (stamp == canvas.stamps.end()) {
        canvas.stamps.emplace_back();
        stamp = canvas.stamps.end() - 1;
        stamp->x = x;
        stamp->device_row = device_row;
    }
    stamp->colour = colour;
    stamp->text.assign(text);
    // Its cells, clipped to the canvas like the drawing.
    const std::int64_t right = std::min<std::int64_t>(std::int64_t{x} + std::int64_t{FONT_WIDTH} * text.size() - 1,
                                                      canvas.canvas_width - 1);
    stamp->left = std::max(x, 0);
    stamp->right = static_cast<std::int32_t>(right);
    stamp->top = std::min(canvas.canvas_height - 1 - device_row, canvas.canvas_height - 1);
    stamp->bottom = std::max(canvas.canvas_height - device_row - FONT_HEIGHT, 0);
    stamp->intact = true;
    canvas.stamps_left = canvas.stamps_bottom = INT32_MAX;
    canvas.stamps_right = canvas.stamps_top = INT32_MIN;
    for (const TextStamp& s : canvas.stamps) {
        canvas.stamps_left = std::min(canvas.stamps_left, s.left);
        canvas.stamps_right = std::max(canvas.stamps_right, s.right);
        canvas.stamps_bottom = std::min(canvas.stamps_bottom, s.bottom);
        canvas.stamps_top = std::max(canvas.stamps_top, s.top);
    }
}

Colour pixel_at(const Canvas& canvas, std::int32_t x, std::int32_t y)
{
    if (static_cast<std::uint32_t>(x) >= static_cast<std::uint32_t>(canvas.canvas_width) ||
        static_cast<std::uint32_t>(y) >= static_cast<std::uint32_t>(canvas.canvas_height))
        return 0;
    return canvas.pixels[pixel_index(canvas, x, y)];
}
