// A short run of pulses between two silences (a click, a few pulses of a
// loader's own, a pulse sequence after a pause) has nothing around it to
// even out the drift filter: the filter's share of the run, and of the
// level that may follow its last edge, moves the zero line under every
// pulse. Such a run is placed again on the levels it steps between: the
// silence before it, its two pulse levels and the silence after it are
// fitted to the filtered recording, what the filter took out of them is put
// back, and the edges are where the signal so restored passes half-way
// from one level to the next (from one pulse's peak to the next's, since a
// rounded pulse a few samples long does not reach its level). Where a
// recording's silence sits at one of the two pulse levels (a player that
// holds the line's last level) this finds the pulses the zero crossings of
// the filtered signal cannot.
#pragma once

#include "decoder/loaders/pulse_scratch.h"

// Places the runs of `scratch.pulses` that lie between silences again, and
// rebuilds `scratch.pulses`; `scratch.signal` is the stretch's signal.
void place_pulses_between_silences(PulseScratch& scratch);
