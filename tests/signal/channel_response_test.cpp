// How the recording rounds the edges, measured on a pilot, and the short
// sync pulses after it read at their length whether the edges are sharp or
// rounded by a low-pass, with and without hiss.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "signal/channel_response.h"
#include "signal/filter_section.h"
#include "decoder/pulse_train.h"
#include "decoder/loaders/pulse_measurer.h"

namespace {

using test_support::SAMPLES_PER_TSTATE;

constexpr double HEIGHT = 10000.0;

// A pilot of 1084 T-states and the syncs of 334 and 368 after it (a block
// at twice the ROM's speed), a few bits, between silences; each sample the
// mean of the square wave over its interval.
std::vector<double> square_tape()
{
    std::vector<double> widths(300, 1084.0);
    widths.insert(widths.end(), {334.0, 368.0});
    for (int k = 0; k < 40; ++k)
        widths.insert(widths.end(), 2, k % 3 ? 428.0 : 855.0);
    const double lead = 2000.0;  // samples of silence before and after
    double total = 0.0;
    for (const double w : widths)
        total += w * SAMPLES_PER_TSTATE;
    std::vector<double> steps(static_cast<std::size_t>(2 * lead + total) + 2, 0.0);
    double at = lead;
    double level = 0.0;
    const auto step_to = [&](double next) {
        const auto i = static_cast<std::size_t>(at);
        const double after = at - static_cast<double>(i);
        steps[i] += (next - level) * (1.0 - after);
        steps[i + 1] += (next - level) * after;
        level = next;
    };
    for (std::size_t k = 0; k < widths.size(); ++k) {
        step_to(k % 2 ? -HEIGHT : HEIGHT);
        at += widths[k] * SAMPLES_PER_TSTATE;
    }
    step_to(0.0);
    for (std::size_t i = 1; i < steps.size(); ++i)
        steps[i] += steps[i - 1];
    return steps;
}

struct Playing {
    const char* name;
    double cutoff_hz;  // 0: sharp edges
    double q;          // 0: a first-order low-pass
    double noise_db;   // 0: none
    bool rounded;      // the channel is found to round the edges
};

TEST(ChannelResponse, IsMeasuredOnThePilotAndTheSyncsAfterItComeOutAtTheirLength)
{
    const std::vector<double> square = square_tape();
    for (const Playing& playing : {Playing{"sharp", 0, 0, 0, false}, Playing{"sharp, hiss at 20 dB", 0, 0, 20, false},
                                   Playing{"5 kHz", 5000, 0.707, 0, true}, Playing{"3.5 kHz, damped", 3500, 0.5, 0, true},
                                   Playing{"4 kHz, ringing", 4000, 1.1, 0, true},
                                   Playing{"4 kHz first-order", 4000, 0, 0, true},
                                   Playing{"5 kHz, hiss at 26 dB", 5000, 0.707, 26, true}}) {
        SCOPED_TRACE(playing.name);
        PulseScratch scratch;
        FilterSection section = low_pass_section(playing.cutoff_hz > 0 ? playing.cutoff_hz : 1000.0,
                                                 playing.q > 0 ? playing.q : 0.707);
        const double pole =
            std::exp(-2.0 * std::numbers::pi * playing.cutoff_hz / 48000.0);  // of the first-order one
        double first_order = 0.0;
        std::mt19937 random(7);
        std::normal_distribution<double> hiss(0.0, HEIGHT / std::pow(10.0, playing.noise_db / 20.0));
        for (const double v : square) {
            double out = v;
            if (playing.cutoff_hz > 0 && playing.q > 0)
                out = section.step(v);
            else if (playing.cutoff_hz > 0)
                out = first_order = pole * first_order + (1.0 - pole) * v;
            if (playing.noise_db > 0)
                out += hiss(random);
            scratch.samples.push_back(static_cast<float>(out));
        }
        find_pulses(scratch, false);

        EXPECT_EQ(scratch.channel.low_pass, playing.rounded);
        if (playing.rounded && playing.q > 0) {
            EXPECT_NEAR(scratch.channel.cutoff_hz, playing.cutoff_hz, 0.15 * playing.cutoff_hz);
        }
        // The syncs: the two pulses after the run of pilot pulses.
        const auto is_pilot = [&](std::size_t k) {
            return std::fabs(scratch.pulses[k].width / SAMPLES_PER_TSTATE - 1084.0) < 100.0;
        };
        std::size_t k = 0;
        for (std::size_t run = 0; k < scratch.pulses.size() && !(run >= 100 && !is_pilot(k)); ++k)
            run = is_pilot(k) ? run + 1 : 0;
        ASSERT_LT(k + 1, scratch.pulses.size());
        // Hiss moves each edge by up to a tenth of a sample or so.
        const double tolerance = playing.noise_db > 0 ? 0.05 : 0.03;
        EXPECT_NEAR(scratch.pulses[k].width / SAMPLES_PER_TSTATE, 334.0, tolerance * 334.0);
        EXPECT_NEAR(scratch.pulses[k + 1].width / SAMPLES_PER_TSTATE, 368.0, tolerance * 368.0);
    }
}

}  // namespace
