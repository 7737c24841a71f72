// What the block decoder reports besides the signal stages' reports: the
// pilot cycles it counts, where it moves the analysis back to, the start of
// the data, zero runs, zeros counted back from the timing, and every stored
// bit. A display draws them; a run without a picture ignores them.
#pragma once

#include <cstdint>

#include "signal/signal_events.h"

enum class PilotTick {
    SEARCH,  // an even interval while the pilot is being looked for
    LOCKED,  // a cycle of the locked pilot
};

struct DecoderEvents : SignalEvents {
    virtual void pilot_cycle(std::int32_t /*position*/, PilotTick) {}
    // The analysis goes back to an earlier sample and resumes there.
    virtual void rewound(std::int32_t /*position*/) {}
    // The data starts: `reference` is where the sync pulses end, the first
    // edge of the data is looked for from `restart` (`restart_line` before
    // it is cut to a whole sample).
    virtual void data_started(std::int32_t /*reference*/, double /*restart_line*/, std::int32_t /*restart*/) {}
    // A run of paired zeros begins at `first`, measured from `reference`.
    virtual void zero_run_started(std::int32_t /*reference*/, std::int32_t /*first*/) {}
    // A boundary between zero bits counted back inside a zero run.
    virtual void zero_boundary(double /*boundary*/) {}
    // A one bit after a stretch that hid zeros: the one at `end`, the last
    // paired zero at `run_last`, and the zeros the stretch holds (ambiguous
    // when its fraction is near one half).
    virtual void gap_measured(std::int32_t /*end*/, std::int32_t /*run_last*/, double /*zero_count*/,
                              bool /*ambiguous*/)
    {
    }
    // Bit number `bit_index` of the block was stored; `after_header` when
    // the block follows a header.
    virtual void bit_stored(std::int32_t /*bit_index*/, int /*bit*/, bool /*after_header*/) {}
};
