// The rescue decoder on its own: synthesized tapes under heavy noise, band-
// limited noise, dropouts, mains hum, clipping and rounded edges must come
// back byte for byte, and only sound blocks may be taken.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "decoder/rescue/rescue.h"
#include "decoder/rescue/rescue_bits.h"
#include "synth/tape_synth.h"
#include "test_support.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using synth::Block;

// A Code header and its data block of random bytes.
std::vector<Block> header_and_data(std::size_t size, unsigned seed)
{
    const Bytes payload = test_support::random_bytes(size, seed);
    return {synth::make_header(3, "rescue", static_cast<std::uint16_t>(size), 32768, 0),
            synth::make_block(0xFF, payload)};
}

synth::SynthOptions short_pilots()
{
    synth::SynthOptions options;
    options.pilot_header = 600;
    options.pilot_data = 400;
    options.lead_in_ms = 100;
    options.pause_ms = 300;
    return options;
}

std::vector<float> as_floats(const std::vector<std::int16_t>& samples)
{
    return std::vector<float>(samples.begin(), samples.end());
}

// The whole recording is the stretch; the first pass is taken to have failed
// on all of it.
RescueRequest whole_stretch(const std::vector<float>& samples)
{
    RescueRequest request;
    request.first_pass_start = 0.0;
    request.first_pass_end = static_cast<double>(samples.size());
    return request;
}

struct Damage {
    const char* name;
    double noise_db;
    double noise_hz;   // 0: white
    double speed;
    double smooth_hz;
    double amplitude;  // above 32767 the square wave and its noise are clipped
    int polarity;
    double dc;
    double dropout_ms;  // the level falls to a fifth for this long, in the data block
    double pause_ms = 300;  // between the blocks
    double hum = 0;         // mains hum: peak of its 50 Hz against the square wave's, harmonics below
};

class RescueUnderDamage : public testing::TestWithParam<Damage> {};

TEST_P(RescueUnderDamage, GivesBackEveryBlock)
{
    const Damage& damage = GetParam();
    synth::SynthOptions options = short_pilots();
    options.noise_db = damage.noise_db;
    options.noise_hz = damage.noise_hz;
    options.speed = damage.speed;
    options.smooth_hz = damage.smooth_hz;
    options.amplitude = damage.amplitude;
    options.polarity = damage.polarity;
    options.dc_offset = damage.dc;
    options.seed = 5;
    options.pause_ms = damage.pause_ms;
    const std::vector<Block> blocks = header_and_data(700, 21);
    std::vector<float> samples = as_floats(synth::synthesize_tap(blocks, options));
    if (damage.dropout_ms > 0) {
        // Two thirds of the way through: inside the data block.
        const std::size_t from = samples.size() * 2 / 3;
        const auto length = static_cast<std::size_t>(damage.dropout_ms * 48.0);
        for (std::size_t i = from; i < from + length; ++i)
            samples[i] *= 0.2f;
    }

    // Hum at 50 Hz with its odd harmonics, as a transformer's field makes it.
    for (std::size_t i = 0; i < samples.size() && damage.hum > 0; ++i) {
        const double t = 2.0 * 3.141592653589793 * 50.0 * static_cast<double>(i) / 48000.0;
        samples[i] += static_cast<float>(damage.hum * damage.amplitude *
                                         (std::sin(t) + 0.5 * std::sin(3 * t + 1.0) + 0.25 * std::sin(5 * t + 2.0)));
    }

    std::vector<RescueResult> found;
    const std::int32_t decodes = rescue_stretch(std::vector<float>(samples), whole_stretch(samples), found);
    ASSERT_EQ(found.size(), 2u) << damage.name;
    EXPECT_EQ(found[0].bytes, blocks[0]) << damage.name;
    EXPECT_EQ(found[1].bytes, blocks[1]) << damage.name;
    EXPECT_LE(decodes, 2 * RESCUE_TRIES);
    EXPECT_LE(found[0].end, found[1].pilot_start + 2.0);
    // The measured unit is the nominal 23.45 samples over the speed.
    EXPECT_NEAR(found[1].unit_min, 23.4528 / damage.speed, 1.0);
}

INSTANTIATE_TEST_SUITE_P(
    Damages, RescueUnderDamage,
    testing::Values(Damage{"White12dB", 12, 0, 1.0, 0, 20000, 1, 0, 0},
                    Damage{"White8dB", 8, 0, 1.0, 0, 20000, 1, 0, 0},
                    Damage{"White6dB", 6, 0, 1.0, 0, 20000, 1, 0, 0},
                    Damage{"Band12dB", 12, 3000, 1.0, 0, 20000, 1, 0, 0},
                    Damage{"Band10dB", 10, 3000, 1.0, 0, 20000, 1, 0, 0},
                    Damage{"Slow8dB", 8, 0, 0.88, 0, 20000, 1, 0, 0},
                    Damage{"Fast8dB", 8, 0, 1.15, 0, 20000, 1, 0, 0},
                    Damage{"Rounded8dB", 8, 0, 1.0, 2500, 20000, 1, 0, 0},
                    Damage{"InvertedOffset8dB", 8, 0, 1.0, 0, 20000, -1, 4000, 0},
                    Damage{"Clipped6dB", 6, 0, 1.0, 0, 30000, 1, 0, 0},
                    Damage{"Dropout10dB", 10, 0, 1.0, 0, 20000, 1, 0, 12},
                    Damage{"NoPause10dB", 10, 0, 1.0, 0, 20000, 1, 0, 0, 0},
                    Damage{"LongDropout20dB", 20, 0, 1.0, 0, 20000, 1, 0, 70},
                    Damage{"Hum20dB", 20, 0, 1.0, 0, 20000, 1, 0, 0, 300, 1.0},
                    Damage{"HumSlow12dB", 12, 0, 0.9, 0, 20000, 1, 0, 0, 300, 0.7}),
    [](const testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

// A two-pole Butterworth low-pass, as a worn or muffled playback head makes
// of the signal: the short sync pulses and the 0 bits' pulses come out far
// weaker than the pilot's.
void muffle(std::vector<float>& samples, double cutoff_hz)
{
    const double w0 = 2.0 * 3.141592653589793 * cutoff_hz / 48000.0;
    const double alpha = std::sin(w0) / (2.0 * 0.7071067811865476);
    const double a0 = 1.0 + alpha;
    const double b0 = (1.0 - std::cos(w0)) / 2.0 / a0;
    const double b1 = (1.0 - std::cos(w0)) / a0;
    const double a1 = -2.0 * std::cos(w0) / a0;
    const double a2 = (1.0 - alpha) / a0;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (float& v : samples) {
        const double y = b0 * v + b1 * x1 + b0 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = v;
        y2 = y1;
        y1 = y;
        v = static_cast<float>(y);
    }
}

// A slow tape on a deck whose head rolls off at 1.5 kHz: the sync pulses are
// rounded away (before a header's first 0 bit and before a data block's
// first 1 bit they merge with their neighbours in different ways), and a
// long run of 0 bits stays far weaker than the pilot, which must not end the
// block. Both blocks come back.
TEST(Rescue, MuffledHeadOnASlowTape)
{
    Bytes payload = test_support::random_bytes(600, 11);
    std::fill(payload.begin() + 200, payload.begin() + 300, std::uint8_t{0});
    const std::vector<Block> blocks = {synth::make_header(3, "muffled", 600, 32768, 0),
                                       synth::make_block(0xFF, payload)};
    synth::SynthOptions options = short_pilots();
    options.speed = 0.9;
    options.noise_db = 14;
    std::vector<float> samples = as_floats(synth::synthesize_tap(blocks, options));
    muffle(samples, 1500);
    std::vector<RescueResult> found;
    const std::int32_t decodes = rescue_stretch(std::vector<float>(samples), whole_stretch(samples), found);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].bytes, blocks[0]);
    EXPECT_EQ(found[1].bytes, blocks[1]);
    EXPECT_LE(decodes, 2 * RESCUE_TRIES);
}

// A dropout that begins in a data block's last bytes and lasts past its end:
// the block as found ends at the dropout, several bytes short. Its header
// announced the length, and the bits decided as the clock ran on through
// the dropout give the block whole. With nothing but hiss after the header
// instead, the block is not made up of it.
TEST(Rescue, DropoutOverTheLastBytesOfABlock)
{
    const std::vector<Block> blocks = header_and_data(400, 12);
    synth::SynthOptions options = short_pilots();
    options.noise_db = 25;
    options.pause_ms = 0;
    options.lead_in_ms = 100;
    std::vector<float> samples = as_floats(synth::synthesize_tap(blocks, options));
    // The data block ends where the recording does: its last 30 ms fall to a tenth.
    const std::size_t from = samples.size() - 30 * 48;
    for (std::size_t i = from; i < samples.size(); ++i)
        samples[i] *= 0.1f;
    samples.resize(samples.size() + 4800, 0.0f);
    std::vector<RescueResult> found;
    rescue_stretch(std::vector<float>(samples), whole_stretch(samples), found);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].bytes, blocks[0]);
    EXPECT_EQ(found[1].bytes, blocks[1]);

    // A header announcing 400 bytes with a block of 390 after it, the rest hiss.
    const std::vector<Block> short_one = {blocks[0], synth::make_block(0xFF, test_support::random_bytes(388, 12))};
    samples = as_floats(synth::synthesize_tap(short_one, options));
    rescue_stretch(std::vector<float>(samples), whole_stretch(samples), found);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].bytes, blocks[0]);
}

// A click breaks the data block's pilot 80 pulses before its sync, fewer
// than a pilot needs: the pilot before the click carries on after it, and
// the block is found.
TEST(Rescue, PilotBrokenShortlyBeforeItsSync)
{
    const std::vector<Block> blocks = header_and_data(300, 13);
    synth::SynthOptions options = short_pilots();
    options.noise_db = 20;
    std::vector<float> samples = as_floats(synth::synthesize_tap(blocks, options));
    const std::size_t data_start = synth::synthesize_tap({blocks[0]}, options).size();
    const double pulse = 2168.0 * 48000.0 / 3500000.0;
    const auto click = data_start + static_cast<std::size_t>((options.pilot_data - 80) * pulse);
    for (std::size_t i = click; i < click + static_cast<std::size_t>(1.5 * pulse); ++i)
        samples[i] = 0.0f;
    std::vector<RescueResult> found;
    rescue_stretch(std::vector<float>(samples), whole_stretch(samples), found);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[1].bytes, blocks[1]);
}

// A header announcing 200 bytes, followed by a block of 201 (or of 199) whose
// checksum is right: its bytes would pass the XOR, but its length disagrees,
// and it is not taken, not even cut back or filled up to the announced
// length. The header is taken.
TEST(Rescue, BlockThatPassesTheChecksumWithTheWrongLengthIsNotTaken)
{
    for (const std::size_t size : {201u, 199u}) {
        const Bytes payload = test_support::random_bytes(size, 3);
        const std::vector<Block> blocks = {synth::make_header(3, "short", 200, 32768, 0),
                                           synth::make_block(0xFF, payload)};
        synth::SynthOptions options = short_pilots();
        options.noise_db = 10;
        const std::vector<float> samples = as_floats(synth::synthesize_tap(blocks, options));
        std::vector<RescueResult> found;
        rescue_stretch(std::vector<float>(samples), whole_stretch(samples), found);
        ASSERT_EQ(found.size(), 1u) << size;
        EXPECT_EQ(found[0].bytes, blocks[0]) << size;
    }
}

// Without a header before it, a block is taken only as the block the first
// pass failed on, and about as long as the first pass found it.
TEST(Rescue, HeaderlessBlockMustBeTheFailedOneAndOfItsLength)
{
    const Block block = synth::make_block(0xFF, test_support::random_bytes(300, 4));
    synth::SynthOptions options = short_pilots();
    options.noise_db = 10;
    const std::vector<float> samples = as_floats(synth::synthesize_tap({block}, options));
    RescueRequest request = whole_stretch(samples);
    std::vector<RescueResult> found;

    request.first_pass_length = 290;
    rescue_stretch(std::vector<float>(samples), request, found);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].bytes, block);

    request.first_pass_length = 200;
    rescue_stretch(std::vector<float>(samples), request, found);
    EXPECT_TRUE(found.empty()) << "too far from the first pass's length";

    request.first_pass_length = 302;
    request.first_pass_start = request.first_pass_end - 10;
    rescue_stretch(std::vector<float>(samples), request, found);
    EXPECT_TRUE(found.empty()) << "the failed block lies elsewhere";
}

// Noise in the tape's own band (below 3 kHz) at 4 dB, over pilots of their
// full length: every few hundred pulses the noise splits a pilot pulse into
// two short ones that look like a sync. Both blocks come back.
TEST(Rescue, FullPilotsUnderNoiseInTheTapesOwnBand)
{
    const std::vector<Block> blocks = header_and_data(60, 31);
    synth::SynthOptions options;
    options.noise_db = 4;
    options.noise_hz = 3000;
    options.seed = 3;
    options.lead_in_ms = 100;
    options.pause_ms = 300;
    const std::vector<float> samples = as_floats(synth::synthesize_tap(blocks, options));
    std::vector<RescueResult> found;
    rescue_stretch(std::vector<float>(samples), whole_stretch(samples), found);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].bytes, blocks[0]);
    EXPECT_EQ(found[1].bytes, blocks[1]);
}

// The share of good bits leaves out a long run of bad ones (a dropout the
// bit clock ran through) but counts bad bits scattered through the block.
TEST(Rescue, GoodShareLeavesOutADropoutOnly)
{
    const auto share = [](std::int64_t count, const std::vector<std::pair<std::int64_t, std::int64_t>>& bad) {
        RescueBits bits;
        bits.good.assign(static_cast<std::size_t>(count + 10), 1);
        bits.bit_count = count;
        for (const auto& [from, to] : bad)
            std::fill(bits.good.begin() + from, bits.good.begin() + to, std::uint8_t{0});
        return good_share(bits);
    };
    EXPECT_DOUBLE_EQ(share(100, {}), 1.0);
    EXPECT_DOUBLE_EQ(share(100, {{10, 20}, {50, 60}}), 0.8);
    EXPECT_DOUBLE_EQ(share(100, {{10, 10 + END_WEAK_BITS}}), 1.0) << "a dropout";
    EXPECT_DOUBLE_EQ(share(100, {{100 - END_WEAK_BITS, 100}}), 1.0) << "a dropout at the end";
    EXPECT_DOUBLE_EQ(share(100, {{0, 10}, {40, 40 + END_WEAK_BITS}}), 66.0 / 76.0);
    EXPECT_DOUBLE_EQ(share(100, {{95, 110}}), 95.0 / 100.0) << "bad bits after the block do not count";
    EXPECT_DOUBLE_EQ(share(0, {}), 0.0);
}

TEST(Rescue, NoiseAloneGivesNothing)
{
    synth::SynthOptions options = short_pilots();
    options.noise_db = 0;
    options.amplitude = 3000;
    options.lead_in_ms = 3000;
    const std::vector<float> samples = as_floats(synth::synthesize_tap({}, options));
    std::vector<RescueResult> found;
    EXPECT_EQ(rescue_stretch(std::vector<float>(samples), whole_stretch(samples), found), 0);
    EXPECT_TRUE(found.empty());
    EXPECT_EQ(rescue_stretch(std::vector<float>{}, RescueRequest{}, found), 0);
}

TEST(Rescue, SoundnessRules)
{
    const Bytes header = synth::make_header(0, "prog", 100, 10, 100);
    Bytes bad_type = header;
    bad_type[1] = 4;
    bad_type[18] ^= 4 ^ 0;  // checksum kept right
    const Bytes data = synth::make_block(0xFF, test_support::random_bytes(100, 9));
    Bytes broken = data;
    broken[50] ^= 1;
    BlockContext known{102, false, 0};
    BlockContext unknown_failed{-1, true, 100};
    BlockContext unknown_elsewhere{-1, false, 102};
    struct Case {
        const char* what;
        const Bytes& bytes;
        std::int64_t bits;
        BlockContext context;
        bool sound;
    } cases[] = {
        {"header", header, 19 * 8, unknown_elsewhere, true},
        {"header where data was expected", header, 19 * 8, known, true},
        {"header of an unknown type", bad_type, 19 * 8, unknown_elsewhere, false},
        {"data of the announced length", data, 102 * 8, known, true},
        {"data with a bad checksum", broken, 102 * 8, known, false},
        {"data and a few bits more", data, 102 * 8 + 3, known, false},
        {"data of another length than announced", data, 102 * 8, BlockContext{101, false, 0}, false},
        {"headerless, the failed block's length", data, 102 * 8, unknown_failed, true},
        {"headerless, not the failed block", data, 102 * 8, unknown_elsewhere, false},
        {"headerless, far from the first pass's length", data, 102 * 8, BlockContext{-1, true, 60}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rescue_is_sound(c.bytes, c.bits, c.context), c.sound) << c.what;
    EXPECT_FALSE(rescue_is_sound(Bytes{0x00}, 8, unknown_failed)) << "one byte";
}

}  // namespace
