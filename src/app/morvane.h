// One run of the tool: every subsystem's state, built once by main (and
// afresh by every test), reached from here by the block loop.
#pragma once

#include "decoder/bit_sink.h"
#include "decoder/block_completion.h"
#include "decoder/block_decoder.h"
#include "decoder/settings.h"
#include "output/run_log.h"
#include "output/tap_writer.h"
#include "scope/canvas.h"
#include "scope/scope.h"
#include "signal/analyser.h"
#include "signal/edge_detector.h"
#include "signal/sample_store.h"

struct Morvane {
    DecoderSettings settings;  // never changed during a run
    Canvas canvas;
    Scope scope;
    SampleStore store;
    Analyser analyser;
    EdgeDetector detector;
    BlockDecoder decoder;
    BitSink bits;
    BlockCompletion completion;
    RunLog log;
    TapWriter tap;
};
