// How the recording rounds the tape's edges. A worn head, a deck's tone
// control or a sound card's filter take the highs out of the signal, so
// that each edge rises over a few samples and rings on after: a long
// pulse's edges still cross zero where the tape has them (all late by the
// same delay), but a short pulse after long ones (a sync after its pilot,
// a single pulse of a sequence) is not over its neighbour's rise and
// ringing when its own edge comes, and its crossings move by up to a
// quarter of a sample. The response is measured on the tape itself, as a
// second-order low-pass fitted to the shape of a pilot's pulses, so that
// the neighbours' share can be put back on each edge (see decoder/loaders/pulse_measurer.cpp).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "signal/zero_crossings.h"

struct StretchSignal;
struct TapePulse;

struct ChannelResponse {
    bool low_pass = false;  // false: the edges are as sharp as the samples allow
    double cutoff_hz = 0.0;
    double q = 0.0;
};

// One pass of the channel's low-pass over the signal, forwards, in place,
// the first sample's level taken as the filter's past.
void pass_channel(const ChannelResponse& channel, std::vector<float>& samples);

// Where a lone edge at `position` (samples; the step is the mean over each
// sample's interval [i, i + 1)), passed through the channel and smoothed
// over `smooth_width` samples, crosses its half-way level. `position` itself
// when the channel is flat.
double channel_crossing(const ChannelResponse& channel, double position, std::int32_t smooth_width);

// What the channel's rounding takes from a pulse's mean level between its
// crossings, as a width (samples): a pulse of width w and height h through
// the channel measures h (w - loss) / w there. 0 when the channel is flat.
double rounding_loss(const ChannelResponse& channel, std::int32_t smooth_width);

// The channel's response fitted to the longest run of pulses of one width
// in `pulses` (a pilot or tone), whose `edges` bound them; flat when there
// is no such run or a low-pass fits no better than sharp edges.
ChannelResponse fit_channel(const StretchSignal& signal, const std::vector<SignalEdge>& edges,
                            const std::vector<TapePulse>& pulses);

// The low-pass, among cut-off frequencies from 1.5 to 12 kHz and qualities
// from a first-order roll-off to a ringing one, under which a model of the
// signal leaves least of it unexplained (`unexplained`: the residual power
// of the model drawn through a channel); flat when none leaves clearly
// less than sharp edges do.
ChannelResponse search_channel(const std::function<double(const ChannelResponse&)>& unexplained);
