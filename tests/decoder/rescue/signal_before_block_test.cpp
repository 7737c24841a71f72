// Where a block the first pass found begins: right behind its pilot and sync,
// or late (bits lost after the sync, or a run of one bits inside a block
// taken for a pilot). The first pass decodes each recording in-process, and
// the start it found is judged on the signal.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "decoder/rescue/signal_before_block.h"
#include "decoder/rom/block_decoder.h"
#include "decoder_harness.h"
#include "synth/tape_synth.h"

namespace {

// Samples of `bits` bits at the given speed, counted from `from` in `bytes`.
double bits_samples(const std::vector<std::uint8_t>& bytes, std::size_t from, std::size_t bits, double speed)
{
    double samples = 0.0;
    for (std::size_t k = from; k < from + bits; ++k)
        samples += ((bytes[k / 8] >> (7 - k % 8)) & 1 ? 2 * 1710 : 2 * 855) * 48000.0 / 3500000 / speed;
    return samples;
}

struct Judged {
    std::string doubt;
    bool decoded = false;
};

// Decodes the first block of `samples` and judges its start, moved `late`
// samples later than the first pass found it.
Judged judge(const std::vector<std::int16_t>& samples, double late = 0.0)
{
    harness::Harness h(samples);
    Morvane& m = h.m();
    m.completion.read_stretch = [&samples](std::int64_t first, std::int32_t count, std::vector<float>& out,
                                           std::string&) {
        out.clear();
        for (std::int64_t i = first; i < first + count; ++i)
            out.push_back(i >= 0 && i < static_cast<std::int64_t>(samples.size())
                              ? static_cast<float>(samples[static_cast<std::size_t>(i)])
                              : 0.0f);
        return true;
    };
    decode_block(decoder_pass(m));
    Judged judged;
    judged.decoded = m.bits.bit_count >= 64;
    const double unit = (static_cast<double>(m.decoder.speed.unit_min) + m.decoder.speed.unit_max) / 2;
    judged.doubt = doubt_of_start(m.completion.read_stretch, m.decoder.data_start + static_cast<std::int32_t>(late), unit);
    return judged;
}

TEST(SignalBeforeBlock, BlocksBeginBehindTheirSyncAndNowhereElse)
{
    std::vector<std::uint8_t> bytes = test_support::random_bytes(80, 61);
    bytes[0] = 0xFF;
    const synth::Block block = synth::make_block(0xFF, std::vector<std::uint8_t>(bytes.begin() + 1, bytes.end()));
    const synth::Block header = synth::make_header(0, "start", 80, 10, 80);

    struct Case {
        const char* name;
        synth::Block block;
        double speed;
        int polarity;
        double smooth_hz;
        std::size_t lost_bits;  // the start moved this many bits later
        const char* doubt;      // a part of the reason, or "" for none
    };
    const Case cases[] = {
        {"whole data block", block, 1.0, 1, 0, 0, ""},
        {"whole header", header, 1.0, 1, 0, 0, ""},
        {"slow, inverted", block, 0.8, -1, 0, 0, ""},
        {"fast, muffled, inverted", block, 1.1, -1, 1000, 0, ""},
        {"slow, muffled", block, 0.9, 1, 1200, 0, ""},
        {"a zero bit lost", header, 1.0, 1, 0, 1, "the first of them were lost"},
        {"two bits lost", block, 1.0, 1, 0, 2, "the first of them were lost"},
        {"two bits lost, slow, inverted", block, 0.8, -1, 0, 2, "the first of them were lost"},
        {"two bits lost, muffled", block, 0.9, 1, 1200, 2, "the first of them were lost"},
    };
    for (const Case& c : cases) {
        synth::SynthOptions options;
        options.speed = c.speed;
        options.polarity = c.polarity;
        options.smooth_hz = c.smooth_hz;
        options.noise_db = 30;
        options.pilot_data = options.pilot_header = 1000;
        options.lead_in_ms = 200;
        options.pause_ms = 200;
        const std::vector<std::int16_t> samples = synth::synthesize_tap({c.block}, options);
        const Judged judged = judge(samples, bits_samples(c.block, 0, c.lost_bits, c.speed));
        ASSERT_TRUE(judged.decoded) << c.name;
        if (*c.doubt == '\0')
            EXPECT_EQ(judged.doubt, "") << c.name;
        else
            EXPECT_NE(judged.doubt.find(c.doubt), std::string::npos) << c.name << ": " << judged.doubt;
    }
}

// A dropout or a crease ended a block, and the first pass took the next run
// of one bits in it (sixteen bytes of 0xFF) for a pilot and decoded the rest
// as a block: the recording here begins inside that run.
TEST(SignalBeforeBlock, RunOfOneBitsTakenForAPilotIsNoStart)
{
    std::vector<std::uint8_t> payload = test_support::random_bytes(30, 62);
    payload.insert(payload.end(), 16, 0xFF);
    const std::vector<std::uint8_t> rest = test_support::random_bytes(60, 63);
    payload.insert(payload.end(), rest.begin(), rest.end());
    const synth::Block block = synth::make_block(0xFF, payload);
    for (const double speed : {1.0, 0.85}) {
        synth::SynthOptions options;
        options.speed = speed;
        options.noise_db = 30;
        options.pilot_data = 1000;
        options.lead_in_ms = 200;
        std::vector<std::int16_t> samples = synth::synthesize_tap({block}, options);
        // Silence up to the middle of the run of ones.
        const double ones = 0.2 * 48000 + (1000 * 2168 + 667 + 735) * 48000.0 / 3500000 / speed +
                            bits_samples(block, 0, 8 * 31 + 32, speed);
        std::fill(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(ones), std::int16_t{0});
        const Judged judged = judge(samples);
        ASSERT_TRUE(judged.decoded) << speed;
        EXPECT_NE(judged.doubt.find("it starts in the middle of data"), std::string::npos) << speed << judged.doubt;
    }
}

}  // namespace
