/*
 * Checks the drawing calls of an 800 by 550 canvas by reading its pixels back, with (0, 0) at the
 * bottom left. The table cases repaint the page in one colour, draw in another and compare the
 * canvas with an answer worked out apart from the drawing code, so a stray pixel fails just as a
 * missing one does. Boxes and straight lines are held against a clipped rectangle, sloped lines
 * against the exact line, and text against the glyph rows of the font. The font's own table is
 * checked at the end.
 */
#include "scope/canvas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "scope/font.h"

namespace {

// Used below as coordinates, so that clipping has to cope with distances an int32 cannot hold:
// MAX32 - MIN32 is 4294967295.
constexpr std::int32_t MIN32 = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t MAX32 = std::numeric_limits<std::int32_t>::max();
// The helpers tell page from drawing by colour alone, so these two must stay different.
constexpr Colour PAPER = rgb(255, 255, 228);
constexpr Colour INK = rgb(200, 30, 90);

// Each test starts with its own canvas, painted PAPER and with INK as the pen. A test that loops
// over cases must repaint it itself, because SetUp runs once per test and not once per case.
struct CanvasTest : ::testing::Test {
    Canvas canvas;
    void SetUp() override
    {
        create_canvas(canvas);
        fill_box(canvas, 0, 0, 799, 549, PAPER);
        select_pen(canvas, INK);
    }
};

// Inclusive bottom-up rectangle; `empty` means nothing may change.
struct Box {
    std::int32_t left, bottom, right, top;
    bool empty = false;
};
// The flag alone decides: expect_exactly does not look at the coordinates once `empty` is set.
constexpr Box NOTHING{0, 0, -1, -1, true};

// Every pixel inside `box` must be `inside`, every other one PAPER. Reports
// the number of wrong pixels and the first of them.
void expect_exactly(const Canvas& canvas, const Box& box, Colour inside)
{
    int wrong = 0;
    std::string first;
    for (std::int32_t y = 0; y < canvas.canvas_height; ++y)
        for (std::int32_t x = 0; x < canvas.canvas_width; ++x) {
            const bool in = !box.empty && x >= box.left && x <= box.right && y >= box.bottom &&
                            y <= box.top;
            // The right-hand side of && runs only for a wrong pixel, so `wrong` counts them all
            // while the old value 0 lets only the first one record its place.
            if (pixel_at(canvas, x, y) != (in ? inside : PAPER) && wrong++ == 0)
                first = "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
        }
    EXPECT_EQ(wrong, 0) << "first wrong pixel at " << first;
}

using Draw = void (*)(Canvas&);

// `draw` is a plain function pointer, so the lambdas in the tables cannot capture anything. They
// can still use INK and the int32 limits, which are constants at namespace scope.
struct DrawCase {
    const char* name;
    Draw draw;
    Box expected;
};

// A box is cut to the canvas, not rejected, when part of it lies outside: rows 305 to 680 become
// 305 to 549. A box whose right is before its left, or whose top is below its bottom, draws
// nothing; its edges are not swapped.
TEST_F(CanvasTest, BoxesAreInclusiveAndClipped)
{
    const DrawCase cases[] = {
        {"page clear above the top", [](Canvas& c) { fill_box(c, 0, 305, 799, 680, INK); },
         {0, 305, 799, 549}},
        {"negative left", [](Canvas& c) { fill_box(c, -37, 10, 5, 12, INK); }, {0, 10, 5, 12}},
        {"whole canvas", [](Canvas& c) { fill_box(c, 0, 0, 799, 549, INK); }, {0, 0, 799, 549}},
        {"single pixel", [](Canvas& c) { fill_box(c, 3, 4, 3, 4, INK); }, {3, 4, 3, 4}},
        {"inner box", [](Canvas& c) { fill_box(c, 100, 200, 150, 260, INK); },
         {100, 200, 150, 260}},
        {"right edge", [](Canvas& c) { fill_box(c, 790, 1, 900, 2, INK); }, {790, 1, 799, 2}},
        {"extreme coordinates", [](Canvas& c) { fill_box(c, MIN32, MIN32, MAX32, MAX32, INK); },
         {0, 0, 799, 549}},
        {"right before left", [](Canvas& c) { fill_box(c, 5, 0, 4, 10, INK); }, NOTHING},
        {"top below bottom", [](Canvas& c) { fill_box(c, 0, 5, 10, 4, INK); }, NOTHING},
        {"left of the canvas", [](Canvas& c) { fill_box(c, -10, 0, -1, 549, INK); }, NOTHING},
        {"right of the canvas", [](Canvas& c) { fill_box(c, 800, 0, 900, 549, INK); }, NOTHING},
        {"above the canvas", [](Canvas& c) { fill_box(c, 0, 550, 799, 680, INK); }, NOTHING},
        {"below the canvas", [](Canvas& c) { fill_box(c, 0, MIN32, 799, -1, INK); }, NOTHING},
    };
    for (const DrawCase& test : cases) {
        SCOPED_TRACE(test.name);
        // Wipes what the previous case drew, which would otherwise count as wrong pixels here.
        fill_box(canvas, 0, 0, 799, 549, PAPER);
        test.draw(canvas);
        expect_exactly(canvas, test.expected, INK);
    }
}

// Unlike boxes, lines accept their ends in either order and give the same pixels. Both ends are
// drawn, so a tick from 396 to 404 is nine pixels wide, and equal ends still give one pixel.
TEST_F(CanvasTest, StraightLinesIncludeBothEndsAndClip)
{
    const DrawCase cases[] = {
        {"equal end points", [](Canvas& c) { draw_segment(c, 100, 200, 100, 200); },
         {100, 200, 100, 200}},
        {"nine-pixel tick", [](Canvas& c) { draw_segment(c, 400 - 4, 312, 400 + 4, 312); },
         {396, 312, 404, 312}},
        {"tick drawn right to left", [](Canvas& c) { draw_segment(c, 404, 312, 396, 312); },
         {396, 312, 404, 312}},
        {"vertical segment", [](Canvas& c) { draw_segment(c, 20, 30, 20, 40); }, {20, 30, 20, 40}},
        {"vertical segment downwards", [](Canvas& c) { draw_segment(c, 20, 40, 20, 30); },
         {20, 30, 20, 40}},
        {"marker line past the top", [](Canvas& c) { vertical_line(c, 50, 400, 677); },
         {50, 400, 50, 549}},
        {"vertical_line with swapped ends", [](Canvas& c) { vertical_line(c, 50, 677, 400); },
         {50, 400, 50, 549}},
        {"plot_pixel", [](Canvas& c) { plot_pixel(c, 799, 549); }, {799, 549, 799, 549}},
        {"plot_pixel at the origin", [](Canvas& c) { plot_pixel(c, 0, 0); }, {0, 0, 0, 0}},
        // A run that wrapped would show at the far end of the row below or above.
        {"run off the left edge", [](Canvas& c) { draw_segment(c, -5, 1, 3, 1); }, {0, 1, 3, 1}},
        {"run off the right edge", [](Canvas& c) { draw_segment(c, 795, 1, 805, 1); },
         {795, 1, 799, 1}},
        {"row across everything", [](Canvas& c) { draw_segment(c, MIN32, 10, MAX32, 10); },
         {0, 10, 799, 10}},
        {"column across everything", [](Canvas& c) { vertical_line(c, 7, MIN32, MAX32); },
         {7, 0, 7, 549}},
        {"row above the canvas", [](Canvas& c) { draw_segment(c, 0, 550, 799, 550); }, NOTHING},
        {"row below the canvas", [](Canvas& c) { draw_segment(c, 0, -1, 799, -1); }, NOTHING},
        {"column right of the canvas", [](Canvas& c) { vertical_line(c, 800, 0, 549); }, NOTHING},
        {"column left of the canvas", [](Canvas& c) { draw_segment(c, -1, 0, -1, 549); }, NOTHING},
        {"pixel left of the canvas", [](Canvas& c) { plot_pixel(c, -1, 1); }, NOTHING},
        {"pixel right of the canvas", [](Canvas& c) { plot_pixel(c, 800, 0); }, NOTHING},
        {"pixel above the canvas", [](Canvas& c) { plot_pixel(c, 0, 550); }, NOTHING},
        {"pixel below the canvas", [](Canvas& c) { plot_pixel(c, 0, MIN32); }, NOTHING},
    };
    for (const DrawCase& test : cases) {
        SCOPED_TRACE(test.name);
        fill_box(canvas, 0, 0, 799, 549, PAPER);
        test.draw(canvas);
        expect_exactly(canvas, test.expected, INK);
    }
}

// Changing the pen affects later drawing only. The middle pixel of three is redrawn in a second
// colour, and its neighbours must keep the first.
TEST_F(CanvasTest, LinesUseTheSelectedPen)
{
    EXPECT_EQ(Canvas{}.pen, TEXT_BLACK);
    select_pen(canvas, rgb(1, 2, 3));
    draw_segment(canvas, 10, 10, 12, 10);
    select_pen(canvas, rgb(4, 5, 6));
    plot_pixel(canvas, 11, 10);
    EXPECT_EQ(pixel_at(canvas, 10, 10), rgb(1, 2, 3));
    EXPECT_EQ(pixel_at(canvas, 11, 10), rgb(4, 5, 6));
    EXPECT_EQ(pixel_at(canvas, 12, 10), rgb(1, 2, 3));
    // Red sits in the lowest byte: 1 + (2 << 8) + (3 << 16) is 0x030201.
    EXPECT_EQ(rgb(1, 2, 3), 0x030201u);
}

// Finds pixels by the colour INK, so the line must have been drawn with that pen on a page of
// another colour.
std::set<std::pair<int, int>> inked_pixels(const Canvas& canvas)
{
    std::set<std::pair<int, int>> inked;
    for (std::int32_t y = 0; y < canvas.canvas_height; ++y)
        for (std::int32_t x = 0; x < canvas.canvas_width; ++x)
            if (pixel_at(canvas, x, y) == INK)
                inked.insert({x, y});
    return inked;
}

// A sloped line must be the ideal line rounded: one pixel per step of the
// major axis over the part that is on the canvas, each within half a pixel
// of the exact line, with both end points drawn when they are on the canvas.
void expect_rounded_line(const Canvas& canvas, std::int64_t x1, std::int64_t y1, std::int64_t x2,
                         std::int64_t y2)
{
    const auto inked = inked_pixels(canvas);
    // The major axis is the one with the longer extent, x on a tie. The coordinates are 64-bit so
    // that these differences do not overflow for ends at the int32 limits.
    const bool x_major = std::llabs(x2 - x1) >= std::llabs(y2 - y1);
    std::set<std::int64_t> majors;
    for (const auto& [x, y] : inked) {
        // The fraction of the way from the first end to the second, measured on the major axis. It
        // divides by the length on that axis, so the two ends must differ.
        const double t = x_major ? double(x - x1) / double(x2 - x1) : double(y - y1) / double(y2 - y1);
        const double ideal_minor = x_major ? y1 + t * double(y2 - y1) : x1 + t * double(x2 - x1);
        const double minor = x_major ? y : x;
        EXPECT_GE(t, 0.0) << x << ", " << y;
        EXPECT_LE(t, 1.0) << x << ", " << y;
        // The small allowance lets an exact tie round either way. From (10, 10) to (18, 12),
        // column 12 has t = 0.25 and an ideal row of 10.5, so row 10 and row 11 both pass.
        EXPECT_LE(std::abs(minor - ideal_minor), 0.5 + 1e-6) << x << ", " << y;
        // insert reports false for a value already in the set, which means a second pixel in the
        // same column of a shallow line or the same row of a steep one.
        EXPECT_TRUE(majors.insert(x_major ? x : y).second) << "two pixels at one step: " << x << ", " << y;
    }
    for (const auto& [x, y] : {std::pair{x1, y1}, std::pair{x2, y2}}) {
        if (x >= 0 && x < 800 && y >= 0 && y < 550) {
            EXPECT_TRUE(inked.count({int(x), int(y)})) << "end point " << x << ", " << y;
        }
    }
    // No gaps: the steps that are on the canvas form one unbroken run.
    if (!majors.empty()) {
        // The set is sorted and has no duplicates, so its span equals its size only without a gap:
        // columns 10 to 18 span 9 and need 9 entries. An empty set has no first or last element,
        // hence the test before.
        EXPECT_EQ(*majors.rbegin() - *majors.begin() + 1, std::int64_t(majors.size()));
    }
}

TEST_F(CanvasTest, SlopedLinesAreRoundedIdealLines)
{
    struct Case {
        const char* name;
        std::int32_t x1, y1, x2, y2;
        std::size_t pixels;  // expected count, 0 to skip
    };
    // The counts are the major-axis steps that fall on the canvas. The steep line from row 5 to
    // row 20 has 16, and the one from far below up to row 100 shows only rows 0 to 100, which is
    // 101. The main diagonal stops at the top row, so it has 550 and not 800.
    const Case cases[] = {
        {"short diagonal", 10, 10, 14, 14, 5},
        {"diagonal down and left", 14, 14, 10, 10, 5},
        {"shallow", 10, 10, 18, 12, 9},
        {"shallow, falling", 30, 40, 60, 31, 31},
        {"steep", 5, 5, 7, 20, 16},
        {"steep, leftwards", 700, 100, 690, 60, 41},
        {"crossing the canvas", -1000, 0, 1799, 549, 800},
        {"starting far below", 300, MIN32 / 2, 310, 100, 101},
        {"extreme ends", MIN32, 0, MAX32, 549, 800},
        {"extreme corners: the main diagonal", MIN32, MIN32, MAX32, MAX32, 550},
        {"far off the canvas", 1000000, 1000000, 2000000, 1500000, 0},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        fill_box(canvas, 0, 0, 799, 549, PAPER);
        draw_segment(canvas, test.x1, test.y1, test.x2, test.y2);
        expect_rounded_line(canvas, test.x1, test.y1, test.x2, test.y2);
        // Compared in every case, so the 0 of the line far off the canvas demands that nothing is
        // inked. Without this count a line that draws nothing could pass when both its ends are
        // outside.
        EXPECT_EQ(inked_pixels(canvas).size(), test.pixels);
    }
}

// What text_out must show at bottom-up (x, y) for `text` drawn at (left,
// device_row): nullopt outside all cells.
std::optional<Colour> expected_text_pixel(const Canvas& canvas, std::int32_t left,
                                          std::int32_t device_row, std::string_view text,
                                          Colour colour, std::int32_t x, std::int32_t y)
{
    // Device rows count downwards from the top, so after the flip row 0 is the top of the cell.
    // The subtractions here are 64-bit because `left` can be MIN32.
    const std::int64_t row = flip_y(canvas, y) - std::int64_t{device_row};
    const std::int64_t dx = std::int64_t{x} - left;
    if (row < 0 || row >= FONT_HEIGHT || dx < 0 || dx >= std::int64_t(text.size()) * FONT_WIDTH)
        return std::nullopt;
    // The cast matters for bytes such as 0xE9, which would be negative where char is signed.
    const std::uint8_t bits =
        glyph_rows(static_cast<unsigned char>(text[dx / FONT_WIDTH]))[row];
    // The highest bit is the leftmost pixel of the cell: column 0 tests 0x80 and column 2 tests
    // 0x20. A clear bit is painted in the text background, not left as it was.
    return (bits & (0x80 >> (dx % FONT_WIDTH))) ? colour : TEXT_WHITE_BACKGROUND;
}

TEST_F(CanvasTest, TextCellsHangDownFromTheirDeviceRowOnWhite)
{
    struct Case {
        const char* name;
        std::int32_t left, device_row;
        std::string text;
    };
    // The cuts fall inside a cell. Text at device row 545 shows only its first five rows, while a
    // cell starting at 550 or at -FONT_HEIGHT misses the canvas by a single row.
    const Case cases[] = {
        {"statistics line", 10, 550 - 120, "Blocks: 12"},
        {"top left corner", 0, 0, "Az"},
        {"cut at the left and top", -3, -5, "Hi"},
        {"cut at the right", 795, 200, "WW"},
        {"cut at the bottom", 100, 545, "gy"},
        {"starts far left", MIN32, 20, "abc"},
        {"other bytes", 300, 300, std::string("\x01\xE9~", 3)},
        {"nothing", 300, 300, ""},
        {"below the canvas", 10, 550, "x"},
        {"above the canvas", 10, -FONT_HEIGHT, "x"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        fill_box(canvas, 0, 0, 799, 549, PAPER);
        text_out(canvas, test.left, test.device_row, test.text, INK);
        int wrong = 0;
        for (std::int32_t y = 0; y < 550; ++y)
            for (std::int32_t x = 0; x < 800; ++x) {
                // A pixel outside the cells has no expected text colour and must still be PAPER.
                const Colour want = expected_text_pixel(canvas, test.left, test.device_row,
                                                        test.text, INK, x, y)
                                        .value_or(PAPER);
                if (pixel_at(canvas, x, y) != want && wrong++ == 0)
                    ADD_FAILURE() << "first wrong pixel at (" << x << ", " << y << ")";
            }
        EXPECT_EQ(wrong, 0);
    }
    EXPECT_EQ(canvas.pen, INK) << "text must leave the pen alone";
}

TEST_F(CanvasTest, TextIsUprightWithInkOnWhite)
{
    // '_' has its ink in the lower half of the cell, '^' in the upper half;
    // a cell painted upside down or from the wrong row swaps them.
    const std::int32_t device_row = 550 - 200;
    text_out(canvas, 40, device_row, "_^", INK);
    // Device row 350 is bottom-up row 549 - 350 = 199, and the cell extends down from there, so
    // row r of the glyph is at cell_top - r.
    const std::int32_t cell_top = flip_y(canvas, device_row);  // bottom-up row of the cell's top
    EXPECT_EQ(cell_top, 199);
    int underscore_low = 0, underscore_high = 0, caret_low = 0, caret_high = 0, white = 0;
    for (std::int32_t r = 0; r < FONT_HEIGHT; ++r)
        for (std::int32_t c = 0; c < 2 * FONT_WIDTH; ++c) {
            const Colour p = pixel_at(canvas, 40 + c, cell_top - r);
            ASSERT_TRUE(p == INK || p == TEXT_WHITE_BACKGROUND) << c << ", " << r;
            white += p == TEXT_WHITE_BACKGROUND;
            const bool low = r >= FONT_HEIGHT / 2;
            if (p == INK)
                ++(c < FONT_WIDTH ? (low ? underscore_low : underscore_high)
                                  : (low ? caret_low : caret_high));
        }
    EXPECT_GT(underscore_low, 0);
    EXPECT_EQ(underscore_high, 0);
    EXPECT_GT(caret_high, 0);
    EXPECT_EQ(caret_low, 0);
    // Two cells are examined, so this asks for more than half of their pixels to be background.
    EXPECT_GT(white, FONT_WIDTH * FONT_HEIGHT);
    // The pixels just above, just below and just right of the two cells must be untouched, which
    // pins down the size of the painted area.
    EXPECT_EQ(pixel_at(canvas, 40, cell_top + 1), PAPER);
    EXPECT_EQ(pixel_at(canvas, 40, cell_top - FONT_HEIGHT), PAPER);
    EXPECT_EQ(pixel_at(canvas, 40 + 2 * FONT_WIDTH, cell_top), PAPER);
}

TEST(Font, PrintableGlyphsAreDistinctAndOthersFallBack)
{
    EXPECT_LE(FONT_HEIGHT, 17);
    std::set<std::vector<std::uint8_t>> seen;
    for (int c = FONT_FIRST_CHAR; c <= FONT_LAST_CHAR; ++c) {
        const std::uint8_t* rows = glyph_rows(static_cast<unsigned char>(c));
        const std::vector<std::uint8_t> glyph(rows, rows + FONT_HEIGHT);
        bool ink = false;
        for (std::uint8_t r : glyph)
            ink = ink || r != 0;
        // The space is the one glyph that must be blank; any other blank one would be a hole in
        // the table.
        EXPECT_EQ(ink, c != ' ') << "character " << c;
        EXPECT_TRUE(seen.insert(glyph).second) << "character " << c << " repeats a glyph";
    }
    // This compares pointers, not glyph contents: characters outside the printable range must
    // share the very rows of the question mark.
    for (int c : {0, 0x1F, 0x7F, 0xA0, 0xE9, 0xFF})
        EXPECT_EQ(glyph_rows(static_cast<unsigned char>(c)), glyph_rows('?')) << c;
}

}  // namespace
