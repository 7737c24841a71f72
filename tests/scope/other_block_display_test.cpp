// A block in other timings shown on the scope when it is taken: its pages
// get the markers of a block, its bits go into the preview, and the page the
// first pass stands on comes back as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "scope/other_block_display.h"
#include "decoder/pulse_train.h"
#include "decoder_harness.h"
#include "scope/colours.h"
#include "scope/layout.h"
#include "scope/paging.h"

namespace {

bool has_colour(const Canvas& canvas, Colour colour, std::int32_t bottom, std::int32_t top, std::int32_t left = 0)
{
    for (std::int32_t x = left; x < canvas.canvas_width; ++x)
        for (std::int32_t y = bottom; y <= std::min(top, canvas.canvas_height - 1); ++y)
            if (canvas.pixels[pixel_index(canvas, x, y)] == colour)
                return true;
    return false;
}

TEST(OtherBlockDisplay, ItsPagesGetTheMarkersAndTheFirstPassPageComesBack)
{
    harness::Harness h(std::vector<std::int16_t>(100, 0));
    Morvane& m = h.m();
    // The first pass stands well past the block, with a marker on its page.
    m.scope.page_origin = 2'000'000;
    m.scope.scope_x = 321;
    select_pen(m.canvas, MARK_RED);
    vertical_line(m.canvas, 100, LAYOUT.analyser_base, LAYOUT.trace_base);
    const Canvas before = m.canvas;

    struct Page {
        bool pilot, ones, zeros, data_start;
    };
    std::vector<Page> pages;
    m.scope.page_flush = [&] {
        const Canvas& c = m.canvas;
        const std::int32_t low = LAYOUT.upper_bottom;
        pages.push_back({has_colour(c, PILOT_PALE, low, LAYOUT.upper_top), has_colour(c, EDGE_SKY, low, LAYOUT.upper_top),
                         has_colour(c, EDGE_GREEN, low, LAYOUT.upper_top), has_colour(c, MARK_ORANGE, low, LAYOUT.upper_top)});
        start_next_page(m.canvas, m.scope, PanelValues{}, m.scope.page_origin + m.canvas.canvas_width);
    };

    test_support::Train t;
    t.silence(300);
    t.tone(1000, 300);
    t.pulse(300);
    t.pulse(400);
    std::vector<std::uint8_t> data(64);
    for (std::size_t k = 0; k < data.size(); ++k)
        data[k] = static_cast<std::uint8_t>(k * 37);
    t.bytes(data, 500, 1000);
    t.silence(500);
    std::vector<TurboBlock> blocks;
    decode_turbo_stretch(t.pulses, blocks);
    ASSERT_EQ(blocks.size(), 1u);
    show_other_block(m.canvas, m.scope, *m.events, m.settings.nominal_unit, blocks[0], t.pulses, 100'000);

    // Pilot and data over several pages; every page of the data has both
    // kinds of bit.
    const double length = blocks[0].end - blocks[0].start;
    ASSERT_GE(pages.size(), static_cast<std::size_t>(length / m.canvas.canvas_width));
    EXPECT_TRUE(pages.front().pilot);
    EXPECT_TRUE(std::any_of(pages.begin(), pages.end(), [](const Page& p) { return p.data_start; }));
    EXPECT_TRUE(pages.back().ones && pages.back().zeros);

    // The first pass's page and its place are back; the bits are in the preview.
    EXPECT_EQ(m.scope.page_origin, 2'000'000);
    EXPECT_EQ(m.scope.scope_x, 321);
    for (std::int32_t x = 0; x < m.canvas.canvas_width; ++x)
        for (std::int32_t y = LAYOUT.upper_bottom; y < m.canvas.canvas_height; ++y)
            ASSERT_EQ(m.canvas.pixels[pixel_index(m.canvas, x, y)], before.pixels[pixel_index(before, x, y)])
                << x << ", " << y;
    EXPECT_TRUE(has_colour(m.canvas, PREVIEW_BLUE, 0, LAYOUT.preview_top, LAYOUT.preview_left));
    EXPECT_FALSE(has_colour(before, PREVIEW_BLUE, 0, LAYOUT.preview_top, LAYOUT.preview_left));
}

}  // namespace
