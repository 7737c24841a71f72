// Everything one pass of the block decoder works on: the settings, the
// samples and their analysis, the edge detector, the decoder's own state, the
// bits of the block, and where its reports go. The members are the run's own
// state, reached through references: a pass is made for one block and handed
// on by const reference.
#pragma once

#include "decoder/rom/decoder_events.h"

struct DecoderSettings;
struct SampleStore;
struct Analyser;
struct EdgeDetector;
struct BlockDecoder;
struct BitSink;

struct DecoderPass {
    const DecoderSettings& settings;
    SampleStore& store;
    Analyser& analyser;
    EdgeDetector& detector;
    BlockDecoder& decoder;
    BitSink& bits;
    DecoderEvents& events;
    // The previous block was a header: this block's bits are previewed
    // without their flag byte.
    bool after_header;
};
