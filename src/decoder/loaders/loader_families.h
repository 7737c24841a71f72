// The decode functions of the families of loaders that loader_table.cpp
// lists, one file each.
#pragma once

#include <vector>

#include "decoder/loaders/turbo_decoder.h"

// Leaders of many runs of one pilot, each cut off by a click
// (clicking_leader.cpp).
void decode_clicking_leader(const std::vector<TapePulse>& pulses, float quiet, std::vector<TurboBlock>& blocks);

// Small blocks after a pilot of a few pulses, read with the bit widths of
// their stretch as a whole (short_pilot.cpp).
void decode_short_pilot(const std::vector<TapePulse>& pulses, float quiet, std::vector<TurboBlock>& blocks);

// The generic turbo decoder (turbo_decoder.h): any pilot of 64 pulses or
// more, then a sync or other pulses, then bits of two equal pulses.
void decode_generic_turbo(const std::vector<TapePulse>& pulses, float quiet, std::vector<TurboBlock>& blocks);
