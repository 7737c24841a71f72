// One run of the tool: every subsystem's state, built once by main (and
// afresh by every test), reached from here by the block loop.
#pragma once

#include "decoder/rom/bit_sink.h"
#include "app/block_completion.h"
#include "decoder/rom/block_decoder.h"
#include "decoder/rom/decoder_pass.h"
#include "decoder/rom/settings.h"
#include "app/quiet_display.h"
#include "decoder/loaders/other_timings.h"
#include "output/tape_image.h"
#include "output/run_log.h"
#include "output/tap_writer.h"
#include "scope/canvas.h"
#include "scope/scope.h"
#include "scope/scope_display.h"
#include "signal/analyser.h"
#include "signal/edge_detector.h"
#include "signal/sample_store.h"

struct Morvane {
    Morvane() = default;
    // The display refers to the run's own canvas: a run is never copied.
    Morvane(const Morvane&) = delete;
    Morvane& operator=(const Morvane&) = delete;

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
    OtherTimings other_timings;  // the decoders of blocks in other timings
    TapeImage tape_image;        // the whole tape as TZX
    // Where the decoding's reports go: the scope, unless the run wants no
    // picture and sets up a display that ignores them.
    ScopeDisplay scope_display{canvas, scope, settings};
    QuietDisplay quiet_display;
    DecoderEvents* events = &scope_display;
};

// The parts of the run that one pass of the block decoder works on.
inline DecoderPass decoder_pass(Morvane& run)
{
    return DecoderPass{run.settings, run.store,  run.analyser, run.detector,
                       run.decoder,  run.bits,   *run.events,  run.completion.prev_was_header};
}
