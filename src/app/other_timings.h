// Blocks in other timings than the ROM's, in the stretches of the tape that
// the first pass (and the rescue) did not decode: the silences between its
// blocks and the blocks it failed on are read again from the recording and
// given to the decoder of other timings (decoder/turbo_decoder.h). What it
// finds gets a block line of its own in Log.txt and goes into the TZX image,
// not into a TAP file, which cannot hold its timing; the first pass's failed
// pieces of such a block are left out. Nothing of this runs without the TZX
// image.
#pragma once

#include <cstdint>

struct Morvane;

// Keeps the first pass's samples of the recording's start until the first
// gap has been looked at, so that a recording converted from another rate
// is not converted there a second time.
void keep_recording_start(Morvane& run);

// Looks at the tape from where it was last looked at up to `to`, before the
// block that starts there (or the end of the recording).
void examine_gap(Morvane& run, std::int64_t to);

// Looks at the tape up to the end of the recording.
void examine_rest(Morvane& run);

// The first pass failed on the block from `start` to `end`, reading
// `byte_count` bytes: its stretch is looked at too. Returns true when a block
// in other timings stands where it is: the failed block is a piece of it,
// and is left out.
bool take_failed_piece(Morvane& run, std::int32_t start, std::int32_t end, const std::uint8_t* bytes,
                       std::int32_t byte_count);

// A first-pass block starting at `start` begins inside a block in other
// timings already taken: it is a piece of it.
bool inside_other_block(const Morvane& run, std::int32_t start);
