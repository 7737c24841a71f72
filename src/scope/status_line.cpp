/*
 * Redraws the foot of the canvas for a block: the old text is painted over in the page colour
 * first, then the verdict and the block line are written, so the fills must come before the text.
 */
#include "scope/status_line.h"

#include "scope/canvas.h"
#include "scope/colours.h"
#include "scope/layout.h"
#include "scope/paging.h"
#include "scope/scope.h"

void show_block_status(Canvas& canvas, const std::string& line, std::uint8_t block_xor, bool suspect, bool rescued)
{
    fill_box(canvas, 0, 0, LAYOUT.preview_left - 1, 218, PAGE_YELLOW);
    // This strip runs the full width, past the preview's left edge, because the block line may
    // too; row 218 from the foot is canvas_height - 219 from the top, where that line is placed.
    fill_box(canvas, 0, 200, canvas.canvas_width - 1, 218, PAGE_YELLOW);
    // A nonzero block_xor outranks both flags, and suspect hides rescued.
    if (block_xor)
        text_out(canvas, 0, canvas.canvas_height - 201, "Checksum ERROR!", MARK_RED);
    else if (suspect)
        text_out(canvas, 0, canvas.canvas_height - 201, "Checksum OK, block SUSPECT!", MARK_RED);
    else
        text_out(canvas, 0, canvas.canvas_height - 201, rescued ? "Checksum OK! (rescued)" : "Checksum OK!",
                 TEXT_GREEN);
    text_out(canvas, 0, canvas.canvas_height - 219, line, TEXT_BLACK);
}

void show_other_status(Canvas& canvas, const Scope& scope, const std::string& line, std::uint8_t block_xor,
                       bool first_pass_done)
{
    fill_box(canvas, 0, 0, LAYOUT.preview_left - 1, 218, PAGE_YELLOW);
    // Must follow the fill above, which clears the panel's area.
    if (first_pass_done)
        write_panel(canvas, scope.panel, scope.page_origin);
    fill_box(canvas, 0, 200, canvas.canvas_width - 1, 218, PAGE_YELLOW);
    if (block_xor)
        text_out(canvas, 0, canvas.canvas_height - 201, "Turbo block: Checksum ERROR!", MARK_RED);
    else
        text_out(canvas, 0, canvas.canvas_height - 201, "Turbo block: Checksum OK!", TEXT_GREEN);
    text_out(canvas, 0, canvas.canvas_height - 219, line, TEXT_BLACK);
}
