// The scope as the decoder's display: every report of the signal stages and
// the decoder becomes its markers on the current page, the speed chart, the
// zero counts of gaps and the screen-memory preview.
#pragma once

#include "decoder/rom/decoder_events.h"

struct Canvas;
struct Scope;
struct DecoderSettings;

struct ScopeDisplay final : DecoderEvents {
    Canvas& canvas;
    Scope& scope;
    const DecoderSettings& settings;  // its nominal unit is the speed chart's dotted line

    ScopeDisplay(Canvas& c, Scope& s, const DecoderSettings& d) : canvas(c), scope(s), settings(d) {}

    void samples_analysed(std::int32_t count) override;
    void edge_marked(const EdgeMarker& marker) override;
    void zero_pair(std::int32_t earlier, std::int32_t later) override;
    void swing(std::int32_t later, std::int32_t distance, float trough) override;
    void buffer_refilled() override;

    void pilot_cycle(std::int32_t position, PilotTick tick) override;
    void rewound(std::int32_t position) override;
    void data_started(std::int32_t reference, double restart_line, std::int32_t restart) override;
    void zero_run_started(std::int32_t reference, std::int32_t first) override;
    void zero_boundary(double boundary) override;
    void gap_measured(std::int32_t end, std::int32_t run_last, double zero_count, bool ambiguous) override;
    void bit_stored(std::int32_t bit_index, int bit, bool after_header) override;
};
