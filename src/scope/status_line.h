// The foot of the canvas: the latest block line and its checksum verdict,
// in green when the block is sound and in red when it is not.
#pragma once

#include <cstdint>
#include <string>

struct Canvas;
struct Scope;

// A block read in the ROM's timing: `line` is its block line; `block_xor`
// is 0 when its checksum is right, `suspect` when it still cannot be right,
// `rescued` when the rescue pass read it.
void show_block_status(Canvas& canvas, const std::string& line, std::uint8_t block_xor, bool suspect, bool rescued);

// A block in other timings. The statistics panel beside the preview is
// cleared with it; once the first pass has reached the end of the recording
// (`first_pass_done`), no page of its own follows to write the panel again,
// so it is written here as the first pass's page shows it.
void show_other_status(Canvas& canvas, const Scope& scope, const std::string& line, std::uint8_t block_xor,
                       bool first_pass_done);
