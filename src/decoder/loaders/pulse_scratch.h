// What finding the pulses of one stretch after another needs, kept from one
// stretch to the next so that its memory is had once.
#pragma once

#include <vector>

#include "signal/channel_response.h"
#include "signal/stretch_signal.h"
#include "signal/tape_pulse.h"
#include "signal/zero_crossings.h"

struct PulseScratch {
    std::vector<float> samples;  // the stretch as read; given back after each use
    StretchSignal signal;
    std::vector<SignalEdge> edges;
    std::vector<TapePulse> pulses;
    std::vector<float> model;  // the signal the pulses make by themselves
    ChannelResponse channel;   // how the recording rounds the edges
    std::vector<float> rounded;  // the model as the channel rounds it
    std::vector<float> rounded_smooth;
    std::vector<double> rounding;  // what the rounding moved each edge by
};
