// The rescue decoder's pilot lock on pilots that heavy noise has broken: a
// pulse split into two short ones and a rest looks like a sync, and pulses
// split every few dozen keep any unbroken run short. The recordings are
// square waves built pulse by pulse, so that each break is exactly where the
// test puts it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "decoder/rescue/rescue_lock.h"
#include "signal/stretch_signal.h"

namespace {

constexpr double PILOT = PILOT_PULSE_SAMPLES;
constexpr double SYNC_1 = 667.0 / 2168.0;  // in pilot widths
constexpr double SYNC_2 = 735.0 / 2168.0;
constexpr double BIT_0 = 855.0 / 2168.0;
constexpr double BIT_1 = 1710.0 / 2168.0;

// A pilot pulse that noise split: a short pulse of the other sign in it.
void add_split_pulse(std::vector<double>& pulses)
{
    pulses.insert(pulses.end(), {0.4, 0.25, 0.35});
}

// Pulses, in pilot widths: the pilot (with a split pulse every `split_every`
// pulses, 0 for none), the sync and the bits of `bytes`.
std::vector<double> block_pulses(int pilot, int split_every, const std::vector<std::uint8_t>& bytes)
{
    std::vector<double> pulses;
    for (int k = 1; k <= pilot; ++k) {
        if (split_every > 0 && k % split_every == 0 && k < pilot)
            add_split_pulse(pulses);
        else
            pulses.push_back(1.0);
    }
    pulses.insert(pulses.end(), {SYNC_1, SYNC_2});
    for (const std::uint8_t byte : bytes)
        for (int bit = 7; bit >= 0; --bit)
            pulses.insert(pulses.end(), 2, (byte >> bit & 1) ? BIT_1 : BIT_0);
    return pulses;
}

// The square wave of the pulses after 50 ms of silence, and where the sync
// ends (where the bits begin), in samples.
std::vector<float> square_wave(const std::vector<double>& pulses, std::size_t sync_end_pulse, double& data_start)
{
    std::vector<float> samples(2400, 0.0f);
    double at = static_cast<double>(samples.size());
    float level = 10000.0f;
    for (std::size_t k = 0; k < pulses.size(); ++k) {
        if (k == sync_end_pulse)
            data_start = at;
        at += pulses[k] * PILOT;
        while (static_cast<double>(samples.size()) < std::round(at))
            samples.push_back(level);
        level = -level;
    }
    samples.resize(samples.size() + 2400, 0.0f);
    return samples;
}

struct BrokenPilot {
    const char* what;
    int pilot;
    int split_every;
    std::vector<std::uint8_t> bytes;
};

TEST(RescueLock, FindsTheSyncOfAPilotThatNoiseBroke)
{
    const BrokenPilot cases[] = {
        // One split deep in a long pilot: a false sync with the pilot going
        // on after it, in step.
        {"split pulse in a long pilot, 0xFF data", 600, 300, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"split pulse in a long pilot, header", 600, 300, {0x00, 0x00, 0x00, 0x00}},
        // Splits every 60 pulses: no unbroken run is a pilot's length, but
        // the pilot keeps its beat through them.
        {"a split every 60 pulses", 400, 60, {0xFF, 0x00, 0xFF, 0x00}},
        {"a split every 30 pulses, the last 10 before the sync", 400, 30, {0x00, 0xA5, 0x5A, 0xFF}},
        {"a split every 97 pulses, the last 3 before the sync", 391, 97, {0x00, 0xFF}},
    };
    for (const BrokenPilot& c : cases) {
        const std::vector<double> pulses = block_pulses(c.pilot, c.split_every, c.bytes);
        const std::size_t splits = c.split_every > 0 ? static_cast<std::size_t>((c.pilot - 1) / c.split_every) : 0;
        double data_start = 0.0;
        std::vector<float> samples =
            square_wave(pulses, static_cast<std::size_t>(c.pilot) + 2 * splits + 2, data_start);
        StretchSignal signal;
        prepare_signal(std::move(samples), 7, signal);
        std::vector<SignalEdge> edges;
        find_edges(signal, 0, static_cast<std::int32_t>(signal.level.size()), edges);
        RescueLock lock;
        ASSERT_TRUE(lock_pilot(signal, edges, 0.0, lock)) << c.what;
        EXPECT_NEAR(lock.data_start, data_start, 2.0) << c.what;
        EXPECT_NEAR(lock.unit, PILOT * UNIT_PER_PILOT, 0.05) << c.what;
        EXPECT_NEAR(lock.pilot_start, 2400.0, 2.0 * PILOT) << c.what;
    }
}

// A pilot that breaks into another tone out of its step is not carried on:
// 60 pulses of one pilot, a pulse and a half, then a pilot 10 % slower
// with its own sync, locked on with that pilot's timing.
TEST(RescueLock, PilotOutOfStepIsNotCarriedOn)
{
    std::vector<double> pulses(60, 1.0);
    pulses.push_back(1.5);
    for (int k = 0; k < 150; ++k)
        pulses.push_back(1.1);
    pulses.insert(pulses.end(), {1.1 * SYNC_1, 1.1 * SYNC_2});
    for (int k = 0; k < 32; ++k)
        pulses.push_back(1.1 * BIT_1);
    double data_start = 0.0;
    std::vector<float> samples = square_wave(pulses, 60 + 1 + 150 + 2, data_start);
    StretchSignal signal;
    prepare_signal(std::move(samples), 7, signal);
    std::vector<SignalEdge> edges;
    find_edges(signal, 0, static_cast<std::int32_t>(signal.level.size()), edges);
    RescueLock lock;
    ASSERT_TRUE(lock_pilot(signal, edges, 0.0, lock));
    EXPECT_NEAR(lock.data_start, data_start, 2.0);
    EXPECT_NEAR(lock.unit, 1.1 * PILOT * UNIT_PER_PILOT, 0.05);
}

}  // namespace
