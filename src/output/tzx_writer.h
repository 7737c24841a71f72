// Writes a TZX file: the signature "ZXTape!", the end-of-text byte, version
// 1.20, then the blocks, each its ID followed by its fields, little-endian.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "output/tzx_block.h"

// The bytes of a TZX file holding `blocks` in order. A pulse sequence of
// more than 255 pulses becomes several blocks.
std::vector<std::uint8_t> serialise_tzx(const std::vector<TzxBlock>& blocks);

// Writes the file `path` whole: its bytes go to a temporary file beside it,
// which takes its name only when written, so that a file of an earlier run
// is replaced by a complete one or not at all. Returns false with `error`
// worded for the user when it could not be written.
bool write_tzx_file(const std::string& path, const std::vector<TzxBlock>& blocks, std::string& error);
