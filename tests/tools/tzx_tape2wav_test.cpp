// TZX images rendered by the synthesizer and by fuse's tape2wav, which plays
// them its own way: every pulse of one recording lasts what the other's
// does, within tape2wav's rounding to whole samples.
#include "synth/tzx_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "app/e2e_support.h"
#include "test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr double SAMPLES_PER_TSTATE = synth::SAMPLE_RATE / synth::CPU_HZ;
constexpr uint16_t FINAL_PAUSE_MS = 10;

void put(Bytes& bytes, uint32_t value, int width)
{
    for (int i = 0; i < width; ++i)
        bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

Bytes with_header(const Bytes& blocks)
{
    Bytes image{'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 20};
    image.insert(image.end(), blocks.begin(), blocks.end());
    image.push_back(0x20);
    put(image, FINAL_PAUSE_MS, 2);
    return image;
}

Bytes turbo_block(const Bytes& data)
{
    Bytes b{0x11};
    for (uint32_t field : {1084u, 333u, 367u, 427u, 855u, 500u})
        put(b, field, 2);
    b.push_back(6);  // bits of the last byte
    put(b, 0, 2);
    put(b, static_cast<uint32_t>(data.size()), 3);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

Bytes tone_pulses_and_data(const Bytes& data)
{
    Bytes b{0x12};
    put(b, 2000, 2);
    put(b, 300, 2);
    b.push_back(0x13);
    b.push_back(3);
    for (uint32_t pulse : {700u, 1400u, 700u})
        put(b, pulse, 2);
    b.push_back(0x14);
    put(b, 600, 2);
    put(b, 1200, 2);
    b.push_back(8);
    put(b, 0, 2);
    put(b, static_cast<uint32_t>(data.size()), 3);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// Sampled at 44.1 kHz, one bit a sample. Alone: tape2wav begins every pulse
// with an edge, where the format plays a tape's first pulse low and carries
// a direct recording's last level on into the next pulse, so a recording
// among pulses would differ by an edge.
Bytes direct_recording(const Bytes& data)
{
    Bytes b{0x15};
    put(b, 79, 2);
    put(b, 0, 2);
    b.push_back(8);
    put(b, static_cast<uint32_t>(data.size()), 3);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// A pilot of 300 pulses and a sync pair, then bits each of two pulses, as
// symbols of a generalized data block.
Bytes generalized_data(const Bytes& data)
{
    Bytes body;
    put(body, 0, 2);                                      // pause
    put(body, 2, 4), put(body, 2, 1), put(body, 2, 1);   // pilot: 2 runs, 2 pulses a symbol, 2 symbols
    put(body, static_cast<uint32_t>(8 * data.size()), 4), put(body, 2, 1), put(body, 2, 1);
    // Symbols: flags (0, an edge), then the pulses; a pulse of 0 ends one early.
    auto symbol = [&](uint32_t first, uint32_t second) { put(body, 0, 1), put(body, first, 2), put(body, second, 2); };
    symbol(1500, 0), symbol(400, 500);                      // pilot pulse; sync pair
    put(body, 0, 1), put(body, 300, 2), put(body, 1, 1), put(body, 1, 2);  // runs: 300 x symbol 0, symbol 1
    symbol(600, 600), symbol(1200, 1200);                   // bit 0, bit 1
    body.insert(body.end(), data.begin(), data.end());
    Bytes b{0x19};
    put(b, static_cast<uint32_t>(body.size()), 4);
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

// Where the level changes in a recording of two levels: at the sample
// boundary for a hard edge, inside a sample whose value lies between the two
// levels in proportion to the time spent at each.
std::vector<double> edges_of(const std::vector<double>& levels)
{
    std::vector<double> edges;
    if (levels.empty())
        return edges;
    double level = levels[0] > 0 ? 1 : -1;
    for (size_t n = 1; n < levels.size(); ++n) {
        const double v = levels[n];
        if (std::abs(v - level) < 1e-3)
            continue;
        const double before = level > 0 ? (v + 1) / 2 : (1 - v) / 2;  // of the sample, at the old level
        edges.push_back(static_cast<double>(n) + before);
        level = -level;
    }
    return edges;
}

std::vector<double> wav_levels(const Bytes& wav)
{
    // A canonical WAV: find the data chunk, then 8-bit unsigned or 16-bit signed samples.
    std::vector<double> levels;
    size_t at = 12;
    int bits = 16;
    while (at + 8 <= wav.size()) {
        const std::string id(wav.begin() + static_cast<std::ptrdiff_t>(at), wav.begin() + static_cast<std::ptrdiff_t>(at + 4));
        const size_t size = wav[at + 4] | wav[at + 5] << 8 | wav[at + 6] << 16 | static_cast<size_t>(wav[at + 7]) << 24;
        if (id == "fmt ")
            bits = wav[at + 8 + 14];
        if (id == "data") {
            const size_t end = std::min(wav.size(), at + 8 + size);
            for (size_t k = at + 8; k + (bits / 8) <= end; k += bits / 8) {
                if (bits == 8)
                    levels.push_back((wav[k] - 127.5) / 127.5);
                else
                    levels.push_back(static_cast<int16_t>(wav[k] | wav[k + 1] << 8) / 20000.0);
            }
            break;
        }
        at += 8 + size + (size & 1);
    }
    return levels;
}

}  // namespace

TEST(TzxTape2wav, PulsesLastWithinASampleOfFuses)
{
    if (!test_support::have_tool("tape2wav"))
        GTEST_SKIP() << "tape2wav is not installed";
    const Bytes data = test_support::random_bytes(40, 17);
    struct Case {
        const char* name;
        Bytes image;
    };
    const std::vector<Case> cases = {
        {"turbo speed data", with_header(turbo_block(data))},
        {"pure tone, pulse sequence and pure data", with_header(tone_pulses_and_data(data))},
        {"direct recording", with_header(direct_recording(data))},
        {"generalized data", with_header(generalized_data(data))},
    };
    test_support::ScratchDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<synth::TzxBlock> blocks;
        std::string error;
        ASSERT_TRUE(synth::parse_tzx(c.image, blocks, error)) << error;
        synth::TzxPlayer player = synth::start_tzx(0);
        ASSERT_TRUE(synth::play_tzx(player, blocks, error)) << error;
        const std::vector<int16_t> samples = synth::render(player.train, synth::SynthOptions{});

        test_support::write_file(dir.file("tape.tzx"), c.image);
        std::string output;
        ASSERT_EQ(test_support::run_tool("tape2wav", {"-r", "48000", dir.file("tape.tzx"), dir.file("fuse.wav")}, dir.path,
                                         output),
                  0)
            << output;
        const std::vector<double> fuse = edges_of(wav_levels(test_support::read_file(dir.file("fuse.wav"))));
        const std::vector<double> ours = edges_of(wav_levels(synth::wav_bytes(samples)));

        // The players differ in the final pause only (this one goes low 1 ms
        // after the last edge, as the format asks): compare the signal before it.
        const double signal_end = (player.tstates - (FINAL_PAUSE_MS - 0.5) * 3500) * SAMPLES_PER_TSTATE;
        std::vector<double> a;
        for (double edge : ours) {
            if (edge < signal_end)
                a.push_back(edge);
        }
        ASSERT_GT(a.size(), 100u);
        ASSERT_GE(fuse.size(), a.size());
        // tape2wav plays every pulse in whole samples and runs about 1.6 %
        // slow (a pulse of 14.87 samples comes out as 15, every tenth as 16),
        // so its edges drift from the exact times over a block: the pulses,
        // edge to edge, must agree within what its rounding explains.
        double worst = 0;
        for (size_t i = 0; i < a.size(); ++i) {
            const double ours_pulse = a[i] - (i > 0 ? a[i - 1] : 0);
            const double fuse_pulse = fuse[i] - (i > 0 ? fuse[i - 1] : 0);
            worst = std::max(worst, std::abs(ours_pulse - fuse_pulse));
        }
        EXPECT_LE(worst, 1.5) << "samples apart at worst";
    }
}
