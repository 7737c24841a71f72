// A kept band and kept texts must never change what the canvas shows: the
// same drawing on a canvas that keeps them and on one that does not gives the
// same pixels.
#include <gtest/gtest.h>

#include <random>

#include "scope/canvas.h"

namespace {

TEST(CanvasBand, KeptBandAndTextsLeaveThePixelsOfPlainDrawing)
{
    const Colour background = rgb(255, 255, 228);
    Canvas kept, plain;
    for (Canvas* c : {&kept, &plain}) {
        create_canvas(*c);
        fill_box(*c, 0, 0, 799, 549, background);
    }
    keep_band(kept, 305, background);

    std::mt19937 generator(17);
    auto coordinate = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(generator); };
    for (int step = 0; step < 40000; ++step) {
        const Colour colour = rgb(coordinate(0, 3) * 80, coordinate(0, 3) * 80, coordinate(0, 3) * 80);
        const int x = coordinate(-20, 820), y = coordinate(-20, 700);
        const int what = coordinate(0, 12);
        const int px = coordinate(0, 140), py = coordinate(0, 200);
        const int text_row = coordinate(0, 60) == 0 ? 300 : 54;
        // Panel-like lines at fixed places, whose texts change now and then.
        const int panel_row = 369 + 17 * coordinate(0, 9);
        const std::string panel_text = "Value: " + std::to_string(coordinate(0, 2) * 1000);
        for (Canvas* c : {&kept, &plain}) {
            select_pen(*c, colour);
            switch (what) {
            case 0: vertical_line(*c, x, 400, 677); break;
            case 1: draw_segment(*c, x - 4, y, x + 4, y); break;
            case 2: plot_pixel(*c, x, y); break;
            case 3: text_out(*c, x, text_row, "1.50", colour); break;
            case 4: draw_segment(*c, x, y, x + 30, y + 11); break;
            case 5: fill_box(*c, x, y, x + 40, y + 40, colour); break;
            // The clears the scope makes: the whole band, or from a column on.
            case 6: fill_box(*c, 0, 305, 799, 680, background); break;
            case 7: fill_box(*c, x, 305, 799, 680, background); break;
            // A fill in the background colour that is not a band clear.
            case 8: fill_box(*c, x, 310, x + 10, 549, background); break;
            case 9:
                if (c == &kept)
                    text_out_kept(*c, 0, panel_row, panel_text, TEXT_BLACK);
                else
                    text_out(*c, 0, panel_row, panel_text, TEXT_BLACK);
                break;
            // The preview and the status area drawing over the panel.
            case 10: plot_pixel(*c, px, py); break;
            case 11: fill_box(*c, 0, 0, 129, 218, background); break;
            default: vertical_line(*c, x, y - 100, y); break;
            }
        }
        if (step % 500 == 0 || (what >= 6 && what <= 9)) {
            std::size_t differs = 0;
            while (differs < kept.pixels.size() && kept.pixels[differs] == plain.pixels[differs])
                ++differs;
            ASSERT_EQ(differs, kept.pixels.size())
                << "after step " << step << ", operation " << what << ": column " << differs % 800 << ", row "
                << differs / 800;
        }
    }
    ASSERT_EQ(kept.pixels, plain.pixels);
}

}  // namespace
