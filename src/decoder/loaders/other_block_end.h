// Whether a block in other timings ended where its data go on. A fast
// loader's block ends in a pause or in the next block's pilot, as the ROM's
// do; where, within tens of milliseconds of its end (as long as a crease or a
// dropout that ended it), loud pulses of the block's own bit widths go on,
// the decoder ended it early, and a right checksum of the bytes before came
// by chance. Data that follow a pilot after the pause, however short, are
// the next block's.
#pragma once

#include <vector>

#include "decoder/loaders/turbo_decoder.h"
#include "decoder/loaders/pulse_measurer.h"

// `pulses`: those of the stretch the block was decoded from.
bool data_go_on_after(const TurboBlock& block, const std::vector<TapePulse>& pulses);
