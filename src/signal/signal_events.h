// What the signal stages report while they work: every analysed sample, every
// edge they accept with the marks it earns, zero pairs, the swing between
// edges, and refills of the sample buffer. A display draws the reports (the
// scope); a run without a picture ignores them. Nothing reported here feeds
// back into the decoding.
#pragma once

#include <cstdint>

// Why an edge is marked: every accepted edge gets a mark of its kind, and a
// run of doubtful width (a "mid" zero or one) a second one.
enum class EdgeMarkKind { ZERO, MID_ZERO, ONE, MID_ONE };

struct EdgeMarker {
    std::int32_t position;  // absolute sample of the edge
    EdgeMarkKind kind;
    float marker_level;     // the run's level, for the amplitude bar
    bool speed_sampled;     // this mark samples the tape's speed ...
    float unit;             // ... as this data unit in samples
    bool in_data;           // the decoder was in a block's data
};

struct SignalEvents {
    virtual ~SignalEvents() = default;
    // `count` more samples have been analysed: the scope moves as many
    // columns. Analysed samples are reported in batches, always before any
    // other report, so that every report finds the display where the
    // analysis stands.
    virtual void samples_analysed(std::int32_t /*count*/) {}
    virtual void edge_marked(const EdgeMarker&) {}
    // Two short edges one unit apart have been paired as one zero bit.
    virtual void zero_pair(std::int32_t /*earlier*/, std::int32_t /*later*/) {}
    // Before the data, how deep the signal swung (`trough`, 0 or below)
    // between an edge and the next one, `distance` samples before `later`.
    virtual void swing(std::int32_t /*later*/, std::int32_t /*distance*/, float /*trough*/) {}
    // The sample buffer was moved on and refilled from the recording.
    virtual void buffer_refilled() {}
};
