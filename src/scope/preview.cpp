#include "scope/preview.h"

#include "scope/canvas.h"
#include "scope/colours.h"
#include "scope/layout.h"

namespace {

constexpr std::int32_t BITMAP_BITS = 6144 * 8;  // the bitmap, without the attributes

}  // namespace

void preview_bit(Canvas& canvas, std::int32_t bit_index, int bit, bool prev_was_header)
{
    select_pen(canvas, bit ? PREVIEW_BLUE : PREVIEW_CYAN);
    const std::int32_t n = bit_index - (prev_was_header ? 8 : 0);
    if (n < 0 || n >= BITMAP_BITS)
        return;
    // A screen address is 010T TPPP CCCX XXXX: third, pixel row, character
    // row, then the byte within the line.
    const std::int32_t third = (n >> 14) & 3;
    const std::int32_t pixel_row = (n >> 11) & 7;
    const std::int32_t char_row = (n >> 8) & 7;
    const std::int32_t row = 64 * third + 8 * char_row + pixel_row;
    plot_pixel(canvas, LAYOUT.preview_left + n % 256, LAYOUT.preview_top - row);
}
