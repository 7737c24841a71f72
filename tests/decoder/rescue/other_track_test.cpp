// The other track of a stereo recording brought into line with the decoded
// one, where a head whose azimuth shifts makes the delay between them drift
// along the stretch.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "decoder/rescue/other_track.h"
#include "synth/tape_synth.h"
#include "test_support.h"

namespace {

double correlation(const std::vector<float>& a, const std::vector<float>& b, std::size_t from, std::size_t to)
{
    double ab = 0.0, aa = 0.0, bb = 0.0;
    for (std::size_t i = from; i < to; ++i) {
        ab += static_cast<double>(a[i]) * b[i];
        aa += static_cast<double>(a[i]) * a[i];
        bb += static_cast<double>(b[i]) * b[i];
    }
    return ab / std::sqrt(aa * bb);
}

StretchReader reader_of(const std::vector<float>& track)
{
    return [&track](std::int64_t first, std::int32_t count, std::vector<float>& samples, std::string&) {
        samples.assign(static_cast<std::size_t>(count), 0.0f);
        for (std::int32_t i = 0; i < count; ++i)
            if (first + i >= 0 && first + i < static_cast<std::int64_t>(track.size()))
                samples[static_cast<std::size_t>(i)] = track[static_cast<std::size_t>(first + i)];
        return true;
    };
}

// The right track at 60 %, late by 0.05 ms at the start of the stretch and
// by 0.40 ms at its end: no one shift fits the stretch, but the shift
// measured along it brings the track into line throughout.
TEST(OtherTrack, FollowsADelayThatDriftsAlongTheStretch)
{
    const std::vector<synth::Block> blocks = {
        synth::make_header(3, "drift", 1500, 32768, 0),
        synth::make_block(0xFF, test_support::random_bytes(1500, 8))};
    synth::SynthOptions options;
    options.pilot_header = 800;
    options.pilot_data = 800;
    options.lead_in_ms = 200;
    options.noise_db = 25;
    const std::vector<std::int16_t> tape = synth::synthesize_tap(blocks, options);
    const std::vector<float> left(tape.begin(), tape.end());
    std::vector<float> right(left.size(), 0.0f);
    const double n = static_cast<double>(left.size());
    for (std::size_t i = 0; i < right.size(); ++i) {
        const double delay = (0.05 + 0.35 * static_cast<double>(i) / n) * 48.0;
        const double at = static_cast<double>(i) - delay;
        const auto k = static_cast<std::size_t>(std::max(0.0, std::floor(at)));
        const double fraction = at - std::floor(at);
        if (at >= 0.0 && k + 1 < left.size())
            right[i] = static_cast<float>(0.6 * ((1.0 - fraction) * left[k] + fraction * left[k + 1]));
    }

    std::vector<float> aligned;
    std::string error;
    const auto count = static_cast<std::int32_t>(left.size());
    ASSERT_TRUE(aligned_track(reader_of(left), reader_of(right))(0, count, aligned, error)) << error;
    ASSERT_EQ(aligned.size(), left.size());
    // The header's pilot and bits at the start, the data's last bits at the
    // end (one shift for the whole stretch leaves them at 0.3 and 0.0).
    const std::size_t second = 48000;
    EXPECT_GT(correlation(left, aligned, second / 4, second), 0.9);
    EXPECT_GT(correlation(left, aligned, left.size() - second, left.size() - second / 10), 0.9);

    // The other track holding another tape is not taken.
    std::vector<float> other(left.size(), 0.0f);
    const std::vector<std::int16_t> noise = synth::synthesize_tap(
        {synth::make_block(0xFF, test_support::random_bytes(1600, 9))}, options);
    std::copy(noise.begin(), noise.begin() + static_cast<std::ptrdiff_t>(std::min(noise.size(), other.size())),
              other.begin());
    EXPECT_FALSE(aligned_track(reader_of(left), reader_of(other))(0, count, aligned, error));
}

}  // namespace
