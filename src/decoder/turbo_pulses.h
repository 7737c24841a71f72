// The pulses of a stretch of the recording, for the decoder of blocks in
// other timings: a pulse lasts from one zero crossing of the signal to the
// next. The slow drift is taken out and the signal smoothed over a few
// samples only, since a fast loader's pulses may be as short as four samples
// at 48 kHz; the crossings are taken with hysteresis (see rescue_lock.h), so
// that noise on a pulse does not split it, and then moved back by what the
// drift filter and the recording's own rounding of the edges did to them (a
// single short pulse between long ones would otherwise come out up to a
// sample long).
#pragma once

#include <cstdint>
#include <vector>

// A pulse no louder than this (a mean absolute level, in 16-bit units, about
// 50 dB below full scale) is silence on any tape: the ripple that taking the
// drift out leaves on digital silence, or the faintest hiss.
constexpr float SILENCE_LEVEL = 100.0f;

struct TapePulse {
    double start;  // the zero crossing that begins it, in samples into the stretch
    double width;  // in samples
    float level;   // its mean absolute level
    bool high;     // above the zero line
    bool quiet = false;  // the silence before a pulse that steps out of it
    // A silence that holds the level of the last edge before it: that edge
    // ends the tape's last pulse (see pulses_between_silences.h).
    bool held = false;
};

#include "decoder/channel_response.h"
#include "decoder/rescue_lock.h"
#include "decoder/rescue_signal.h"

// What finding the pulses of one stretch after another needs, kept from one
// stretch to the next so that its memory is had once.
struct PulseScratch {
    std::vector<float> samples;  // the stretch as read; given back after each use
    RescueSignal signal;
    std::vector<RescueEdge> edges;
    std::vector<TapePulse> pulses;
    std::vector<float> model;  // the signal the pulses make by themselves
    ChannelResponse channel;   // how the recording rounds the edges
    std::vector<float> rounded;  // the model as the channel rounds it
    std::vector<float> rounded_smooth;
    std::vector<double> rounding;  // what the rounding moved each edge by
};

// The pulses of `scratch.samples` (48 kHz), in order, in `scratch.pulses`.
// With `cut_steps`, a pulse that steps out of silence begins where it does
// (see turbo_pulses.cpp), the silence before it a quiet pulse of its own,
// and the runs of pulses between silences are placed on their levels (see
// pulses_between_silences.h).
void find_pulses(PulseScratch& scratch, bool cut_steps);

// The pulses between `edges`, measured on `signal`.
void measure_pulses(const RescueSignal& signal, const std::vector<RescueEdge>& edges, std::vector<TapePulse>& pulses);
