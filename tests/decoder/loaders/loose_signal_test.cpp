// Signal that is neither silence nor a block: what is kept as pulses and
// what is left as silence, on pulse trains made here.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "decoder/loaders/loose_signal.h"
#include "decoder/pulse_train.h"

namespace {

constexpr float LOUD = 10000.0f;
constexpr float HISS = 500.0f;

// T-states of a pulse `samples` long.
constexpr double samples(double count)
{
    return count / test_support::SAMPLES_PER_TSTATE;
}

struct Train : test_support::Train {
    void hiss(int count)
    {
        for (int k = 0; k < count; ++k)
            pulse(samples(3.0 + k % 4), HISS * (1.0f + static_cast<float>(k % 3) / 2));
    }
    // The tape falls silent: the level its last edge leaves dies away.
    void fall_silent() { pulse(samples(48.0)); }
};

struct Piece {
    double start;
    std::int32_t tone_count;
    std::size_t pulses;
    bool operator==(const Piece&) const = default;
};

std::vector<Piece> pieces_of(const Train& t, const std::vector<std::pair<double, double>>& covered, float level)
{
    std::vector<LoosePiece> pieces;
    find_loose_pieces(t.pulses, covered, 0.0, t.at, level, pieces);
    std::vector<Piece> out;
    for (const LoosePiece& p : pieces)
        out.push_back({p.start, p.tone_count, p.pulses.size()});
    return out;
}

TEST(LooseSignal, KeepsTonesClicksAndOddPulsesButNotHissOrTheEdgesOfBlocks)
{
    Train t;
    t.hiss(200);
    const double tone_at = t.at;
    for (int k = 0; k < 300; ++k)
        t.pulse(samples(k == 0 ? 12.0 : 20.0 + k % 2));  // a lone tone, its first pulse cut short
    t.pulse(samples(60.0));                             // and the level after its last edge, dying away
    t.hiss(200);
    const double click_at = t.at;
    t.pulse(samples(4.0));
    t.pulse(samples(4.5));
    t.pulse(samples(5.0));
    t.fall_silent();
    t.hiss(100);
    t.pulse(samples(6.0), 3 * LOUD);  // one pulse, but a loud one: a click too
    const double lone_at = t.at - 6.0;
    t.fall_silent();
    t.hiss(100);
    t.pulse(samples(6.0), 1.2f * 0.35f * LOUD);  // one pulse near the limit: hiss
    t.hiss(100);
    const double odd_at = t.at;
    for (int k = 0; k < 500; ++k)
        t.pulse(samples(k % 3 == 0 ? 7.0 : k % 3 == 1 ? 12.0 : 18.0));  // an encoding of three widths
    t.fall_silent();
    t.hiss(100);
    // The ragged end of a block decoded here, and the start of the next one.
    const double block_at = t.at;
    t.pulse(samples(30.0));
    t.pulse(samples(30.0));
    t.pulse(samples(800.0), HISS);
    const double block_end = t.at;
    for (int k = 0; k < 50; ++k)
        t.pulse(samples(30.0));
    t.hiss(100);

    // The pulse after a piece's last edge is the silence's: a tape image's
    // pause plays it.
    const std::vector<Piece> want{{tone_at, 300, 0}, {click_at, 0, 3}, {lone_at, 0, 1}, {odd_at, 0, 500}};
    EXPECT_EQ(pieces_of(t, {{block_at + 61.0, block_end}, {block_end + 30.0, 1e9}}, LOUD), want);

    // Without a block's level the stretch's own noise floor decides.
    EXPECT_EQ(pieces_of(t, {{block_at + 61.0, block_end}, {block_end + 30.0, 1e9}}, 0.0f), want);
}

}  // namespace
