// A long stretch of the tape where the first pass found no block at all,
// though it is about as loud as the tape's blocks: under heavy hiss or a
// muffled head the first pass may see only broken edges there, and whole
// blocks, header and data, are lost without a failed block to start a rescue
// from. Before the block after such a stretch is written (or at the end of
// the recording), the rescue decoder searches it; what it finds is taken only
// when it is sound without a failed block to stand in for: a header, or the
// data block right behind a sound header with exactly its announced length.
#pragma once

#include <cstdint>
#include <vector>

#include "decoder/rescue/rescue.h"
#include "signal/sample_time.h"

#include "signal/stretch_reader.h"

// Shorter stretches are not searched: no header with its pilot fits, nor
// data behind a header found before.
constexpr std::int64_t GAP_SEARCH_MIN = 3 * SAMPLES_PER_SECOND;

// Searches the recording from `from` to `to` when the rescue pass is on and
// the stretch is long and loud enough; `announced` is the length a sound
// header right before it announced, or -1. `found` gets the sound blocks, in
// order, their positions counted from the recording's first sample.
// `read` reads the recording again; `block_level` is the first pass's level
// of the latest block written (0 before any), against which a part of the
// stretch looks like a tape.
void search_gap(const StretchReader& read, float block_level, std::int64_t from, std::int64_t to,
                std::int32_t announced, std::vector<RescueResult>& found);
