// The run's TZX image of the whole tape: every block the run decodes goes
// into it in the order of the tape, with the silences between, and it is
// written into the output folder when the recording has been decoded.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "decoder/turbo_pulses.h"
#include "output/tzx_tape.h"

struct Morvane;
struct BlockTail;
struct LoosePiece;

struct TapeImage {
    bool enabled = false;  // off: no TZX file, and no decoder other than the ROM's runs
    TzxTape tape;
    std::string write_error;  // why the file could not be written, for the user
    // Reads `count` samples of the recording from a position on, for the
    // decoder of other timings; unset when the recording cannot be read twice.
    std::function<bool(std::int64_t first, std::int32_t count, std::vector<float>& samples, std::string& error)>
        read_stretch;
    // Reads the same stretch unconverted, at the recording's own rate (set in
    // `rate`): enough to tell a silence, for less than converting it. Unset
    // where the recording is read as it is.
    std::function<bool(std::int64_t first, std::int32_t count, std::vector<float>& samples, int& rate,
                       std::string& error)>
        read_unconverted;
    std::int64_t examined_until = 0;  // the tape before here has been looked at for other blocks
    std::int64_t other_until = 0;     // end of the latest block in other timings
    std::int64_t loose_until = 0;     // end of the latest piece of other signal kept
    std::int32_t dropped_pieces = 0;  // first-pass pieces of such blocks, not written
    // The level of the latest block the first pass read (the detector's, of
    // its zero pairs, a mean absolute level): stretches far quieter hold no block.
    float signal_level = 0.0f;
    PulseScratch scratch;  // the memory of the stretches decoded, had once
    // The first pass has reached the end of the recording: no page of its
    // own follows on the display.
    bool first_pass_done = false;
};

// A block decoded in the ROM's encoding, lying on the tape as `span` says
// (samples), with the speed range and checksum of its block line: a standard
// speed block, or a turbo block in the ROM's proportions, with its pilot,
// sync and bits as measured, where it was read much faster or slower than a
// deck's speed error explains.
struct RomBlockSpan {
    std::int32_t start;
    std::int32_t end;
    std::int32_t pilot_pulses;  // as measured; 0 when not known
    bool pilot_from_lock;       // counted from where the first pass locked on, not from the pilot's start
};
void keep_rom_block(Morvane& run, const std::uint8_t* bytes, std::int32_t byte_count, const RomBlockSpan& span,
                    const BlockTail& tail);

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
bool write_tape_image(Morvane& run, const std::string& folder, std::int64_t end);
