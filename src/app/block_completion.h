// Block completion: turns the bits the decoder left into a finished tape
// block. Every block starts with a flag byte (0x00 for a header, 0xFF for
// data) and ends with a checksum byte that makes the XOR of all its bytes 0.
// Completion counts the whole bytes, logs a long pause, trims a block that ran
// on past the length its header announced, checks the XOR, recognises the
// 19-byte headers, names the TAP output, and writes the block and its line.
//
// A block that fails (a wrong checksum), or that passes its checksum but
// cannot be what it claims (a block of flag 0x00 that is no header, a data
// block behind a sound header without the length it announced), is decoded
// again by the rescue pass before it is written, when the run allows it; a
// sound result takes its place, and the first pass's later pieces of that
// stretch are left out. A doubtful block that the rescue reads byte for byte
// as the first pass did stands as it was; one it cannot read again is
// written marked "Suspect", never "OK".
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "decoder/tape_block.h"
#include "signal/edge_event.h"
#include "signal/stretch_reader.h"

struct Morvane;

struct BlockCompletion {
    std::int32_t prev_block_end = 0;  // where the decoder stopped in the previous pass
    bool prev_was_header = false;     // the last completed block was a header
    std::array<std::uint8_t, HEADER_LENGTH> last_header{};
    std::uint8_t block_xor = 0;       // XOR of the kept bytes: 0 means the checksum is right
    bool block_suspect = false;       // the checksum is right, but the block cannot be right
    std::int32_t blocks_completed = 0; // blocks given a block line in this run
    std::int32_t blocks_checksum_ok = 0;  // of those, the ones whose checksum is right
    // Blocks that could not be stored, for the user to know.
    std::int32_t unsaved_blocks = 0;

    // The last header's checksum was right (or it was rescued): the length it
    // announces can be trusted.
    bool last_header_sound = false;
    // Reads `count` samples of the recording from a position on, for the
    // rescue pass; unset when the rescue is off.
    StretchReader read_stretch;
    // The same for the recording's other channels (or their mix), which the
    // rescue pass tries in turn where the channel decoded gives nothing:
    // both tracks of a stereo recording of one tape hold it, and a dropout
    // or hiss may spoil a stretch of one only.
    std::vector<StretchReader> other_channels;
    std::int32_t rescued_until = 0;   // end of the latest rescued block
    // End of the latest block written or taken, or of the latest stretch
    // searched for blocks the first pass found none in: the first pass's
    // pilots that led to no block leave it where it is.
    std::int32_t searched_until = 0;
    // The first pass's level of the signal when the latest block was written.
    float block_level = 0.0f;
    std::int32_t rescued_blocks = 0;  // blocks the rescue pass saved
    std::int32_t dropped_blocks = 0;  // first-pass pieces of rescued blocks, not written
    std::int32_t suspect_blocks = 0;  // written with a right checksum that cannot be right
};

// Bytes a data block must have when a sound header came just before it; -1
// when its length is not known.
std::int32_t announced_length(const BlockCompletion& completion);

// Completes the block the decoder just handed over, `end_reason` being the
// kind that ended it.
void complete_block(Morvane& run, EdgeKind end_reason);
