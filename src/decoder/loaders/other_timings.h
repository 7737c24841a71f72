// Blocks in other timings than the ROM's, in the stretches of the tape that
// the first pass (and the rescue) did not decode: the silences between its
// blocks and the blocks it failed on are read again from the recording and
// given to the decoder of other timings (turbo_decoder.h). What it finds is
// handed on in the order of the tape, with the pieces of other signal around
// it (loose_signal.h): the run gives each block a line of its own in Log.txt
// and a place in the TZX image. Nothing of this runs without the TZX image.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "decoder/loaders/loose_signal.h"
#include "decoder/loaders/pulse_scratch.h"
#include "decoder/loaders/turbo_decoder.h"
#include "signal/stretch_reader.h"

struct SampleStore;

struct OtherTimings {
    bool enabled = false;  // off: no decoder other than the ROM's runs
    // Reads the recording again; unset when it cannot be read twice.
    StretchReader read_stretch;
    // Reads it unconverted; unset where the recording is read as it is.
    UnconvertedReader read_unconverted;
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

// Where what is found goes, in the order of the tape: a block (decoded from
// `pulses`, the stretch's, which begins at sample `origin`), or a piece of
// other signal.
struct OtherFindings {
    std::function<void(const TurboBlock& block, const std::vector<TapePulse>& pulses, std::int64_t origin)> block;
    std::function<void(const LoosePiece& piece, std::int64_t origin)> piece;
    // Whether the tape has anything on it yet: nothing lies before the
    // tape's first stretch, so a click at the very start is kept.
    std::function<bool()> tape_begun;
};

// Keeps the first pass's samples of the recording's start until the first
// gap has been looked at, so that a recording converted from another rate
// is not converted there a second time.
void keep_recording_start(SampleStore& store);

// Looks at the tape from where it was last looked at up to `to`, before the
// block that starts there (or the end of the recording).
void examine_gap(OtherTimings& other, SampleStore& store, std::int64_t to, const OtherFindings& findings);

// Looks at the tape up to the end of the recording.
void examine_rest(OtherTimings& other, SampleStore& store, const OtherFindings& findings);

// The first pass failed on the block from `start` to `end`, reading
// `byte_count` bytes: its stretch is looked at too. Returns true when a block
// in other timings stands where it is: the failed block is a piece of it,
// and is left out.
bool take_failed_piece(OtherTimings& other, SampleStore& store, std::int32_t start, std::int32_t end,
                       const std::uint8_t* bytes, std::int32_t byte_count, const OtherFindings& findings);

// A first-pass block starting at `start` begins inside a block in other
// timings already taken: it is a piece of it.
bool inside_other_block(const OtherTimings& other, std::int32_t start);
