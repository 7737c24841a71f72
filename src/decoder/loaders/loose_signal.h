// What a stretch of tape holds besides silence and the blocks decoded in it:
// clicks, lone tones, pilots whose data never came, encodings no decoder
// here understands. It is kept as the pulses it is made of, so that the tape
// image played back gives the tape's timing.
//
// A pulse is signal when it is loud (a good share of the level of the tape's
// blocks or, where none is known yet, well above the stretch's own noise
// floor, and louder than silence on any tape) and no longer than a pulse
// of any loader; runs of such pulses outside the blocks make the pieces. A
// piece that begins with a long run of pulses of one width is a tone
// followed by the rest of its pulses.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "decoder/loaders/pulse_measurer.h"

struct LoosePiece {
    double start = 0.0;  // the first pulse's start and the last one's end, samples into the stretch
    double end = 0.0;
    double tone_pulse = 0.0;  // the tone it begins with: mean pulse (samples) and count, or none
    std::int32_t tone_count = 0;
    std::vector<double> pulses;  // the pulses after the tone, samples
};

// The pieces among `pulses` that lie from `from` to `to` (samples into the
// stretch), outside the `covered` spans (the blocks decoded there, in
// order), in order. `level` is the level of the tape's blocks (a mean
// absolute level), 0 when none is known.
void find_loose_pieces(const std::vector<TapePulse>& pulses, const std::vector<std::pair<double, double>>& covered,
                       double from, double to, float level, std::vector<LoosePiece>& pieces);

// The piece made of the pulses `widths` (samples), the first beginning at
// `start`: the tone they begin with, where there is one, and the rest.
LoosePiece piece_of(const std::vector<double>& widths, double start);
