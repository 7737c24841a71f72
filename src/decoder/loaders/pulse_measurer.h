// The pulses of a stretch of the recording, for the decoders of blocks in
// other timings: a pulse lasts from one zero crossing of the signal to the
// next. The slow drift is taken out and the signal smoothed over a few
// samples only, since a fast loader's pulses may be as short as four samples
// at 48 kHz; the crossings are taken with hysteresis (see
// signal/zero_crossings.h), so that noise on a pulse does not split it, and
// then moved back by what the drift filter and the recording's own rounding
// of the edges did to them (a single short pulse between long ones would
// otherwise come out up to a sample long).
#pragma once

#include "decoder/loaders/pulse_scratch.h"

// The pulses of `scratch.samples` (48 kHz), in order, in `scratch.pulses`.
// With `cut_steps`, a pulse that steps out of silence begins where it does
// (see pulse_measurer.cpp), the silence before it a quiet pulse of its own,
// and the runs of pulses between silences are placed on their levels (see
// pulses_between_silences.h).
void find_pulses(PulseScratch& scratch, bool cut_steps);
