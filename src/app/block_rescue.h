// The rescue pass for a block the first pass failed on: which stretch of the
// recording is read again, and what is known of it (see rescue.h).
#pragma once

#include <cstdint>
#include <vector>

#include "app/block_completion.h"
#include "decoder/rescue.h"
#include "signal/sample_time.h"

struct Morvane;

// Bytes a data block must have when a sound header came just before it; -1
// when its length is not known.
std::int32_t announced_length(const BlockCompletion& completion);

// The block that the decoder has just handed over, ending at `block_end`,
// failed. Reads the stretch from the end of the block before (at most
// RESCUE_GAP_SAMPLES before this block, and never before the end of the
// latest rescued block) to a little past this block's end,
// or as far as the length its header announced needs, and decodes it again.
// `origin` gets the stretch's first position, `found` its sound blocks. A
// stretch that cannot be read gives none. `doubtful` holds the block's bytes
// when it passed its checksum but cannot be what it claims, so that a decode
// giving the same bytes confirms them; it is empty otherwise.
// `read` reads the stretch (the completion's read_stretch, or one of its
// other channels).
void rescue_failed_block(Morvane& run, std::int32_t block_end, std::vector<std::uint8_t> doubtful,
                         const BlockCompletion::StretchReader& read, std::int64_t& origin,
                         std::vector<RescueResult>& found);

// The longest stretch read at all: six minutes, enough for a block of 48 KB
// on a slow tape, in 64 MB of samples and as much again while it is decoded.
constexpr std::int64_t RESCUE_MAX_SAMPLES = std::int64_t{1} << 24;

// The longest stretch read before the failed block: enough for a header and
// a short data block that the first pass missed.
constexpr std::int64_t RESCUE_GAP_SAMPLES = 20 * SAMPLES_PER_SECOND;
