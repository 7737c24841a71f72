// A block in other timings on the scope. Such a block is decoded from a
// stretch read again after the display has passed it, so when it is taken
// its stretch is shown then, page by page, with the markers every block
// gets: the pilot's cycles, the start of the data, an edge marker with its
// amplitude bar for every bit, the zero pairs, the speed chart (against the
// block's own bit widths) and its bits in the screen-memory preview. Then the
// page the first pass stands on comes back as it was, with the preview and
// the speed chart as the block left them.
#pragma once

#include <cstdint>
#include <vector>

#include "decoder/loaders/turbo_decoder.h"

struct Canvas;
struct Scope;
struct DecoderEvents;

// Shows `block`, decoded from `pulses` of the stretch that begins at sample
// `origin`, through `events` (the scope's display of `canvas` and `scope`);
// `nominal_unit` is a one bit's pulse at the ROM's speed, in samples.
void show_other_block(Canvas& canvas, Scope& scope, DecoderEvents& events, double nominal_unit,
                      const TurboBlock& block, const std::vector<TapePulse>& pulses, std::int64_t origin);
