// The rescue pass for a block the first pass failed on: which stretch of the
// recording is read again, and what is known of it (see rescue.h).
#pragma once

#include <cstdint>
#include <vector>

#include "decoder/rescue/rescue.h"
#include "signal/sample_time.h"
#include "signal/stretch_reader.h"

// A block the first pass failed on, and what lies around it.
struct FailedBlock {
    std::int32_t start;           // where the first pass began it
    std::int32_t end;             // where the first pass ended it
    std::int32_t byte_count;      // the whole bytes it read
    std::int32_t announced;       // the length a sound header just before it announced, or -1
    std::int32_t prev_block_end;  // where the block before it ended
    std::int32_t rescued_until;   // end of the latest rescued block
};

// The block that the decoder has just handed over, `block`, failed. Reads the stretch from the end of the block before (at most
// RESCUE_GAP_SAMPLES before this block, and never before the end of the
// latest rescued block) to a little past this block's end,
// or as far as the length its header announced needs, and decodes it again.
// `origin` gets the stretch's first position, `found` its sound blocks. A
// stretch that cannot be read gives none. `doubtful` holds the block's bytes
// when it passed its checksum but cannot be what it claims, so that a decode
// giving the same bytes confirms them; it is empty otherwise.
// `read` reads the stretch (the recording's channel decoded, or one of its
// other channels); `nominal_unit` is a one bit's pulse at the ROM's speed.
void rescue_failed_block(const FailedBlock& block, double nominal_unit, std::vector<std::uint8_t> doubtful,
                         const StretchReader& read, std::int64_t& origin, std::vector<RescueResult>& found);

// The longest stretch read at all: six minutes, enough for a block of 48 KB
// on a slow tape, in 64 MB of samples and as much again while it is decoded.
constexpr std::int64_t RESCUE_MAX_SAMPLES = std::int64_t{1} << 24;

// The longest stretch read before the failed block: enough for a header and
// a short data block that the first pass missed.
constexpr std::int64_t RESCUE_GAP_SAMPLES = 20 * SAMPLES_PER_SECOND;

// The pilot pulses of a rescued block: its pilot's span, less the two sync
// pulses, in pilot pulses, each as long as the ROM's in proportion to the unit.
std::int32_t rescued_pilot_pulses(const RescueResult& result);
