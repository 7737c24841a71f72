// A timing history: the positions of the latest unit boundaries of the decoded
// stream, in a ring of 256 doubles indexed by a wrapping byte. The unit
// estimate is the mean distance over the last `history_span` entries.
#pragma once

#include <array>
#include <cstdint>

struct TimingHistory {
    std::array<double, 256> slots{};
    std::uint8_t pos = 0;  // slot for the next entry; pos - 1 holds the newest
};

inline void push_history(TimingHistory& history, double boundary)
{
    history.slots[history.pos++] = boundary;
}

inline double newest_boundary(const TimingHistory& history)
{
    return history.slots[static_cast<std::uint8_t>(history.pos - 1)];
}

// Fills the history with ideal boundaries `step` apart ending at `newest`:
// `newest` goes into the next slot and the `span` slots before it get
// newest - j * step.
void prime_history(TimingHistory& history, double newest, double step, std::int32_t span);

// The mean unit over the last `span` entries. Returns false, leaving `unit`
// alone, when the history gives no usable unit (a span out of range, or
// boundaries that do not advance).
bool reestimate_unit(const TimingHistory& history, std::int32_t span, float& unit);
