// The run's TZX image of the whole tape: every block the run decodes goes
// into it in the order of the tape, with the silences between, and it is
// written into the output folder when the recording has been decoded.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "decoder/loaders/pulse_scratch.h"
#include "decoder/loaders/turbo_decoder.h"
#include "decoder/rom/block_decoder.h"
#include "signal/stretch_reader.h"
#include "output/tzx_tape.h"

struct BlockTail;
struct LoosePiece;

struct TapeImage {
    bool enabled = false;  // off: no TZX file
    TzxTape tape;
    std::string write_error;  // why the file could not be written, for the user
};

// Where a ROM block's own pulses are read again from, for a block the image
// keeps as pulses or whose timing it measures.
struct RomBlockSource {
    const StretchReader& read;  // unset when the recording cannot be read twice
    PulseScratch& scratch;      // the memory of the stretches read
    float level;                // the block's level: the detector's, of its zero pairs, or of its last edge
    double nominal_unit;        // a one bit's pulse at the ROM's speed, in samples
    // The stretches where the first pass counted zeros from the timing.
    const std::vector<CountedStretch>& counted;
};

// A block decoded in the ROM's encoding, lying on the tape as `span` says
// (samples), with the speed range and checksum of its block line: a standard
// speed block, or a turbo block in the ROM's proportions, with its pilot,
// sync and bits as measured, where it was read much faster or slower than a
// deck's speed error explains, or where its pilot was far from the ROM's
// count.
struct RomBlockSpan {
    std::int32_t start;
    std::int32_t end;
    std::int32_t pilot_pulses;  // as measured; 0 when not known
};
// Returns the end of the pulses kept for a broken block, or -1 when it is
// kept as its bytes.
std::int64_t keep_rom_block(TapeImage& image, const RomBlockSource& source, const std::uint8_t* bytes,
                            std::int32_t byte_count, const RomBlockSpan& span, const BlockTail& tail);

// Puts a block in other timings into the tape: a turbo block, or its tone,
// its lead pulses and its pure data, as it lies from `start` (its data from
// `data_start`) to `end`; a leader broken by clicks before it as a tone for
// each run and the pulses of each click.
void add_other_block(TzxTape& tape, const TurboBlock& block, std::int64_t start, std::int64_t data_start,
                     std::int64_t end);

// Puts the pulses of `piece` (positions in samples from `origin`) into the
// tape: the tone it begins with as a pure tone, its other pulses as a pulse
// sequence or generalized data, whichever is smaller.
void add_piece_blocks(TzxTape& tape, const LoosePiece& piece, std::int64_t origin);

// The file name of the TZX image in the output folder `folder`: the
// folder's own name (the recording's, without its extension) and ".tzx".
std::string tape_image_name(const std::string& folder);

// At the end of a recording decoded to its end (`end` samples long): the
// silence up to it closes the tape, and the image is written into the
// current folder; a recording without a block gives none. Returns false, with `write_error` set, when it could not be.
bool write_tape_image(TapeImage& image, const std::string& folder, std::int64_t end);
