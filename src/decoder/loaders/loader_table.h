// The decoders of blocks in other timings, one per family of loaders, in one
// table. Each family's file holds its signature (its pilot, its clicks, its
// sync, its bit widths, how its blocks end) and the decode function that
// finds its blocks among the pulses of a stretch. A stretch goes to every
// family in the table's order; the blocks a family finds are its own, and
// the generic turbo decoder, last, reads what no family claimed.
//
// To add a family: write decoder/loaders/<family>.cpp with its decode
// function (declared in loader_families.h), and add its line to the table
// in loader_table.cpp.
#pragma once

#include <vector>

#include "decoder/loaders/turbo_decoder.h"

struct LoaderFamily {
    const char* name;  // as Log.txt names the blocks it reads; empty for the generic decoder
    // Finds the family's blocks among `pulses`, in order, each with
    // `loader` set to the family's name. A pilot is at least `quiet` loud.
    void (*decode)(const std::vector<TapePulse>& pulses, float quiet, std::vector<TurboBlock>& blocks);
};

// The families, the generic turbo decoder last.
const std::vector<LoaderFamily>& loader_families();

// Decodes every block in the pulses of a stretch with the families of the
// table, in order: a block of the generic decoder that overlaps one a family
// found is left out.
void decode_loaders(const std::vector<TapePulse>& pulses, std::vector<TurboBlock>& blocks, float quiet = 0.0f);
