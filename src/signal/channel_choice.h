// Which channel of a stereo recording to decode when none was named. A mono
// tape played on a stereo deck gives two copies of one signal, and their
// average keeps the tape and halves the hiss that is not common to both. But
// a head out of line puts one track a fraction of a millisecond behind the
// other, so that the average cancels the short pulses of the zero bits; and
// a channel may be dead or hold something else. Then one channel alone is
// better than the mix.
//
// The judgement is made on the first minute and a half of the recording,
// where the first pilot tone lies: the two channels, limited to the band of
// the tape's tones, are compared over the stretches where there is signal.
// Where they move together (the correlation of two copies of one track), the
// mix is decoded as ever; where they do not, the stronger channel.
#pragma once

#include <cstdint>

typedef struct sf_private_tag SNDFILE;

struct ChannelJudgement {
    int channel = 0;           // counted from 1; 0 (CHANNEL_MIX): the mix
    double correlation = 1.0;  // of the two channels where there is signal
    double level_ratio = 1.0;  // the weaker channel's RMS against the stronger's
};

// Channels that move together at least this much are mixed.
constexpr double MIX_CORRELATION = 0.7;

// Judges the two channels of an open stereo file from its start and sets it
// back there. Gives the mix when there is too little signal to judge, or the
// file cannot be set back to its start.
ChannelJudgement judge_channels(SNDFILE* sound, int sample_rate);
