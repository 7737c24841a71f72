/*
 * Exercises the paging of the scope and the things drawn on its page: the speed panel, the
 * arrowheads and the statistics panel. A sample position becomes a column by subtracting
 * page_origin, so scope_x and page_origin have to move together when a page is turned or taken
 * back. The tests set these two by hand, make one call and look at the new values and at chosen
 * pixels. Regions are painted beforehand in a colour that a clear or a drawing must change or
 * leave alone.
 */
#include "scope/scope.h"

#include <gtest/gtest.h>

#include "scope/colours.h"
#include "scope/layout.h"
#include "scope/markers.h"
#include "scope/paging.h"
#include "scope/scope_display.h"
#include "decoder/rom/settings.h"

namespace {

// Canvas, scope and flush counter are new for each test, and the page starts entirely in
// PAGE_YELLOW, the colour that stands for an empty place in the checks below.
struct ScopeFixture : ::testing::Test {
    Canvas canvas;
    Scope scope;
    int flushes = 0;

    void SetUp() override
    {
        create_canvas(canvas);
        fill_box(canvas, 0, 0, 799, 549, PAGE_YELLOW);
    }
    // Marks the upper region and the rows below it, so that a clear is visible.
    void mark_upper_region()
    {
        // Starts ten rows below the upper region, so a clear that reaches too far down is noticed.
        fill_box(canvas, 0, LAYOUT.upper_bottom - 10, 799, 549, MARK_BLUE);
    }
};

TEST_F(ScopeFixture, EightHundredColumnsMakeOnePage)
{
    // Turning the page is left to this callback: it has to reset scope_x and advance page_origin
    // itself. The flush comes with the 800th column, not with the first column of the next page.
    scope.page_flush = [this] {
        ++flushes;
        scope.scope_x = 0;
        scope.page_origin += 800;
    };
    for (int i = 0; i < 799; ++i)
        plot_column(scope, canvas);
    EXPECT_EQ(flushes, 0);
    EXPECT_EQ(scope.scope_x, 799);
    plot_column(scope, canvas);
    EXPECT_EQ(flushes, 1);
    EXPECT_EQ(scope.scope_x, 0);
    EXPECT_EQ(scope.page_origin, 800);
    // A position before the page gives a negative column: 750 - 800 is -50.
    EXPECT_EQ(column_of(scope, 750), -50);
}

// Going back 1700 samples from 8000 means position 6300. Three pages of 800 are taken off, giving
// origin 5600 and column 700. A position still on the page keeps the origin, and only the columns
// from there on are emptied.
TEST_F(ScopeFixture, RewindMovesThePageBackByWholeWidths)
{
    struct Case {
        std::int32_t back;  // samples before page_origin (negative: on the page)
        std::int32_t origin_after;
        std::int32_t x_after;
        std::int32_t first_cleared;  // first column of the upper region emptied
    };
    const Case cases[] = {
        {100, 8000 - 800, 700, 0},
        {1700, 8000 - 2400, 700, 0},
        {800, 8000 - 800, 0, 0},
        {-250, 8000, 250, 250},
        {0, 8000, 0, 0},
    };
    for (const Case& c : cases) {
        scope.page_origin = 8000;
        // A column that none of the cases expects, so a rewind that leaves scope_x alone fails.
        scope.scope_x = 780;
        mark_upper_region();
        rewind_scope(scope, canvas, 8000 - c.back);
        EXPECT_EQ(scope.page_origin, c.origin_after) << c.back;
        EXPECT_EQ(scope.scope_x, c.x_after) << c.back;
        // With column 0 cleared there is no column to its left to look at.
        if (c.first_cleared > 0) {
            EXPECT_EQ(pixel_at(canvas, c.first_cleared - 1, 400), MARK_BLUE) << c.back;
        }
        EXPECT_EQ(pixel_at(canvas, c.first_cleared, LAYOUT.upper_bottom), PAGE_YELLOW) << c.back;
        EXPECT_EQ(pixel_at(canvas, 799, 549), PAGE_YELLOW) << c.back;
        // Nothing below the upper region is touched.
        EXPECT_EQ(pixel_at(canvas, 799, LAYOUT.upper_bottom - 1), MARK_BLUE) << c.back;
    }
}

TEST_F(ScopeFixture, SpeedPanelHasDottedNominalLine)
{
    // Set to something other than 0 so that the reset can be seen.
    scope.speed_plot_x = 345;
    clear_speed_panel(scope, canvas);
    EXPECT_EQ(scope.speed_plot_x, 0);
    for (std::int32_t x = 0; x < 800; ++x) {
        // The nominal line is row 260, the middle of the panel's rows 220 to 300, with a dot in
        // every even column.
        EXPECT_EQ(pixel_at(canvas, x, 260), x % 2 == 0 ? GUIDE_BLUE : SPEED_BLUE) << x;
        EXPECT_EQ(pixel_at(canvas, x, 220), SPEED_BLUE);
        EXPECT_EQ(pixel_at(canvas, x, 300), SPEED_BLUE);
        EXPECT_EQ(pixel_at(canvas, x, 219), PAGE_YELLOW);
        EXPECT_EQ(pixel_at(canvas, x, 301), PAGE_YELLOW);
    }
}

// The arrowhead points up, with its tip at row 513 and each row below it one pixel wider on either
// side, down to nine pixels at row 509.
TEST_F(ScopeFixture, ArrowAtAPositionNearThePageEdge)
{
    scope.page_origin = 1600;
    mark_arrow(canvas, scope, 1610, MARK_GREEN);
    int count = 0;
    for (std::int32_t y = 505; y <= 517; ++y)
        for (std::int32_t x = 0; x < 30; ++x)
            count += pixel_at(canvas, x, y) == MARK_GREEN;
    // The rows hold 1 + 3 + 5 + 7 + 9 = 25 pixels. The area counted is larger than the arrowhead,
    // so extra pixels would show too.
    EXPECT_EQ(count, 25);
    EXPECT_EQ(pixel_at(canvas, 10, 513), MARK_GREEN);
    EXPECT_EQ(pixel_at(canvas, 9, 513), PAGE_YELLOW);
    EXPECT_EQ(pixel_at(canvas, 6, 509), MARK_GREEN);
    EXPECT_EQ(pixel_at(canvas, 14, 509), MARK_GREEN);

    // Two columns before the page: only the part on the canvas shows.
    fill_box(canvas, 0, 500, 40, 520, PAGE_YELLOW);
    // Position 1598 is column -2. Row 511 reaches two columns to either side, so only column 0 is
    // visible there; row 510 reaches column 1 and row 509 column 2.
    mark_arrow(canvas, scope, 1598, MARK_RED);
    EXPECT_EQ(pixel_at(canvas, 0, 511), MARK_RED);
    EXPECT_EQ(pixel_at(canvas, 1, 511), PAGE_YELLOW);
    EXPECT_EQ(pixel_at(canvas, 1, 510), MARK_RED);
    EXPECT_EQ(pixel_at(canvas, 2, 509), MARK_RED);
    EXPECT_EQ(pixel_at(canvas, 3, 509), PAGE_YELLOW);
    EXPECT_EQ(pixel_at(canvas, 799, 509), PAGE_YELLOW);  // no wrap to the other edge
}

}  // namespace

namespace {

// The statistics panel stays left of the screen-memory preview, whatever the
// counters hold: no pixel of the preview's columns is drawn by it.
TEST_F(ScopeFixture, PanelLinesStayLeftOfThePreview)
{
    // The largest values give the longest texts, which are the ones that could run into the
    // preview.
    const struct {
        const char* name;
        PanelValues values;
        std::int32_t position;
    } cases[] = {
        {"zeros", {0, 0.0f, 0.0f, 0, 0, 0, 0}, 0},
        {"typical", {3, 2.75f, 0.81f, 12, 7, 2, 6912 * 8}, 48000 * 754},
        {"largest", {INT32_MAX, 1.0e30f, -1.0e30f, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX}, INT32_MAX},
    };
    for (const auto& c : cases) {
        create_canvas(canvas);
        fill_box(canvas, 0, 0, 799, 549, PAGE_YELLOW);
        start_next_page(canvas, scope, c.values, c.position);
        // Without this an empty panel would pass, since it draws nothing in the preview's columns
        // either.
        bool drawn_left = false;
        for (std::int32_t y = 0; y < LAYOUT.speed_base; ++y) {
            for (std::int32_t x = 0; x < 800; ++x) {
                const bool drawn = pixel_at(canvas, x, y) != PAGE_YELLOW;
                if (x < LAYOUT.preview_left)
                    drawn_left = drawn_left || drawn;
                else
                    ASSERT_FALSE(drawn) << c.name << ": panel drawn at column " << x << ", row " << y;
            }
        }
        EXPECT_TRUE(drawn_left) << c.name;
    }
}

}  // namespace

namespace {

// A refill of the sample buffer shows as a red arrowhead at the column being
// analysed, whatever position the page shows there.
TEST_F(ScopeFixture, RefillLeavesAnArrowheadAtTheCurrentColumn)
{
    DecoderSettings settings;
    ScopeDisplay display{canvas, scope, settings};
    scope.page_origin = 123456;
    // Neither value is a multiple of the page width, so an arrowhead placed at column 0 would not
    // pass by chance.
    scope.scope_x = 321;
    display.buffer_refilled();
    EXPECT_EQ(pixel_at(canvas, 321, 513), MARK_RED);
    EXPECT_EQ(pixel_at(canvas, 317, 509), MARK_RED);
    EXPECT_EQ(pixel_at(canvas, 325, 509), MARK_RED);
    // The row above the tip stays empty, which fixes the height of the arrowhead.
    EXPECT_EQ(pixel_at(canvas, 321, 514), PAGE_YELLOW);
}

}  // namespace
