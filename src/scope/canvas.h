// The off-screen picture of the scope display and the few primitives that
// draw into it.
//
// Rows are counted from the bottom: y = 0 is the lowest row, y = 549 the top
// one. Boxes and lines include both end points. Whatever falls outside the
// canvas is cut off silently; callers rely on that (marker lines run past the
// top, a rewound page clears from a negative column). Text is the one
// exception to the bottom-up rule: its position is the device row of the top
// of the text cell, counted from the top of the canvas.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A colour laid out 0x00BBGGRR: red in the low byte.
using Colour = std::uint32_t;

constexpr Colour rgb(int r, int g, int b)
{
    return (static_cast<Colour>(r) & 0xFF) | (static_cast<Colour>(g) & 0xFF) << 8 |
           (static_cast<Colour>(b) & 0xFF) << 16;
}

constexpr Colour TEXT_BLACK = rgb(0, 0, 0);
constexpr Colour TEXT_WHITE_BACKGROUND = rgb(255, 255, 255);

// A band of rows, from `bottom` to the top of the canvas, whose background
// is one colour and which is emptied often (the scope's marker region, once
// per page). The canvas remembers, column by column, which rows of the band
// were drawn since it was last emptied, so that emptying it rewrites only
// those: the pixels come out exactly as a fill of the whole band would leave them.
struct CanvasBand {
    std::int32_t bottom = -1;          // -1: no band is kept
    Colour background = 0;
    std::vector<std::int16_t> low;     // per column: lowest row drawn, or INT16_MAX
    std::vector<std::int16_t> high;    // per column: highest row drawn, or -1
};

// Text drawn with text_out_kept, remembered with where it stands, so that
// drawing the same text again on pixels nothing has touched since can be
// skipped: the canvas notes every drawing that reaches a kept text's cells.
struct TextStamp {
    std::int32_t x = 0;
    std::int32_t device_row = 0;
    Colour colour = 0;
    std::string text;
    std::int32_t left = 0, right = -1, bottom = 0, top = -1;  // its cells, bottom-up, inclusive
    bool intact = false;
};

// The display's size in pixels: the window shows the canvas at this size.
constexpr std::int32_t CANVAS_WIDTH = 800;
constexpr std::int32_t CANVAS_HEIGHT = 550;

struct Canvas {
    std::int32_t canvas_width = CANVAS_WIDTH;
    std::int32_t canvas_height = CANVAS_HEIGHT;
    // canvas_width * canvas_height pixels, column by column, each column from
    // its bottom row up: the pixel at column x, row y is at pixel_index(x, y).
    // Most of the scope's drawing is vertical lines, which this keeps together.
    std::vector<Colour> pixels;
    // Colour of the selected pen; a fresh drawing context's pen is black.
    Colour pen = TEXT_BLACK;
    CanvasBand band;
    std::vector<TextStamp> stamps;
    // The box around every kept text, for a quick test of each drawing.
    std::int32_t stamps_left = 0, stamps_right = -1, stamps_bottom = 0, stamps_top = -1;
};

constexpr std::size_t pixel_index(const Canvas& canvas, std::int64_t x, std::int64_t y)
{
    return static_cast<std::size_t>(x) * static_cast<std::size_t>(canvas.canvas_height) +
           static_cast<std::size_t>(y);
}

// Allocates the pixel store for canvas_width x canvas_height, all black
// like a fresh bitmap, and selects the black pen.
void create_canvas(Canvas& canvas);

// The device row (counted from the top) of bottom-up row y.
constexpr std::int32_t flip_y(const Canvas& canvas, std::int32_t y)
{
    return canvas.canvas_height - 1 - y;
}

// Fills columns left..right and rows bottom..top, all inclusive. Nothing is
// drawn when right < left or top < bottom.
void fill_box(Canvas& canvas, std::int32_t left, std::int32_t bottom, std::int32_t right,
              std::int32_t top, Colour colour);

// Later lines and pixels are drawn in this colour.
void select_pen(Canvas& canvas, Colour colour);

// A one-pixel line in the pen's colour from (x1, y1) to (x2, y2), both end
// pixels included.
void draw_segment(Canvas& canvas, std::int32_t x1, std::int32_t y1, std::int32_t x2,
                  std::int32_t y2);

// Exactly the pixel (x, y) in the pen's colour.
void plot_pixel(Canvas& canvas, std::int32_t x, std::int32_t y);

// Column x from y_low to y_high inclusive in the pen's colour; the same
// pixels as draw_segment(x, y_low, x, y_high).
void vertical_line(Canvas& canvas, std::int32_t x, std::int32_t y_low, std::int32_t y_high);

// Draws text with the top-left corner of its first cell at column x and
// device row device_row (counted from the top). Every cell is FONT_WIDTH x
// FONT_HEIGHT pixels: the glyph in `colour` on an opaque white background.
// Bytes outside printable ASCII show a fallback glyph. The pen is untouched.
void text_out(Canvas& canvas, std::int32_t x, std::int32_t device_row, std::string_view text,
              Colour colour);

// The same pixels as text_out; when this very text was drawn here before
// and nothing has touched its cells since, nothing needs drawing.
void text_out_kept(Canvas& canvas, std::int32_t x, std::int32_t device_row, std::string_view text,
                   Colour colour);

// Fills rows `bottom` to the top with `background` and from then on keeps
// track of what is drawn there. A later fill_box in that colour from
// `bottom` up to (or past) the top row then costs only what was drawn.
void keep_band(Canvas& canvas, std::int32_t bottom, Colour background);

// The pixel at column x, bottom-up row y; 0 (black) outside the canvas.
Colour pixel_at(const Canvas& canvas, std::int32_t x, std::int32_t y);
