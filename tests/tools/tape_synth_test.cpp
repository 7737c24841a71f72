// The tape synthesizer: pulse timing, signal options, TAP and WAV files.
#include "synth/tape_synth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using synth::Block;
using synth::SynthOptions;

constexpr double SAMPLES_PER_TSTATE = synth::SAMPLE_RATE / synth::CPU_HZ;
constexpr int AMPLITUDE = 20000;

// Times, in samples, of the level changes in a rendering without smoothing or
// noise. Each sample is the average of the square wave over its interval, so
// the sample holding an edge lies between the levels on either side of it in
// proportion to where in the interval the edge fell. Pulses must be at least
// two samples long, so a level always shows on two samples in a row.
std::vector<double> find_edges(const std::vector<int16_t>& samples)
{
    std::vector<double> edges;
    int current = samples.empty() ? 0 : samples[0];
    for (size_t k = 1; k + 1 < samples.size(); ++k) {
        if (samples[k] == current)
            continue;
        int next = samples[k + 1];
        if (next == samples[k]) {
            edges.push_back(static_cast<double>(k));
        } else {
            edges.push_back(static_cast<double>(k) + static_cast<double>(samples[k] - next) / (current - next));
            ++k;
        }
        current = next;
    }
    return edges;
}

// Zero crossings of a smooth signal, by linear interpolation between samples.
std::vector<double> find_crossings(const std::vector<int16_t>& samples, double threshold)
{
    std::vector<double> crossings;
    for (size_t k = 1; k < samples.size(); ++k) {
        double a = samples[k - 1] - threshold;
        double b = samples[k] - threshold;
        if ((a < 0 && b >= 0) || (a >= 0 && b < 0))
            crossings.push_back(static_cast<double>(k - 1) + a / (a - b));
    }
    return crossings;
}

std::vector<double> pulse_lengths(const std::vector<double>& edges)
{
    std::vector<double> lengths;
    for (size_t i = 1; i < edges.size(); ++i)
        lengths.push_back(edges[i] - edges[i - 1]);
    return lengths;
}

std::vector<uint8_t> read_file(const std::filesystem::path& path)
{
    std::vector<uint8_t> bytes;
    std::FILE* file = std::fopen(path.string().c_str(), "rb");
    if (!file)
        return bytes;
    int c;
    while ((c = std::fgetc(file)) != EOF)
        bytes.push_back(static_cast<uint8_t>(c));
    std::fclose(file);
    return bytes;
}

uint32_t u32_at(const std::vector<uint8_t>& bytes, size_t offset)
{
    return bytes[offset] | (bytes[offset + 1] << 8) | (bytes[offset + 2] << 16) |
           (static_cast<uint32_t>(bytes[offset + 3]) << 24);
}

uint16_t u16_at(const std::vector<uint8_t>& bytes, size_t offset)
{
    return static_cast<uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

// A pulse train of silence around a few pilot pulses, for tests that only look
// at what the options do to the samples.
synth::PulseTrain short_tone()
{
    synth::PulseTrain train;
    synth::add_pause(train, 10);
    synth::add_pilot(train, 40);
    synth::add_sync(train);
    synth::add_bytes(train, {0xA5});
    synth::add_pause(train, 10);
    return train;
}

struct TimingCase {
    uint8_t flag;
    double speed;
    int pilot_pulses;
};

void PrintTo(const TimingCase& c, std::ostream* os)
{
    *os << "flag " << int{c.flag} << ", speed " << c.speed << ", " << c.pilot_pulses << " pilot pulses";
}

class PulseTiming : public testing::TestWithParam<TimingCase> {};

// The pulses of a rendered block measure as the ROM times them, to a small
// fraction of a sample, at normal speed and on a fast tape; the pilot is as
// long as the flag byte calls for.
TEST_P(PulseTiming, MeasuresAsTheRomTimesThem)
{
    const TimingCase& c = GetParam();
    SynthOptions options;
    options.speed = c.speed;
    const std::vector<uint8_t> data = {0x00, 0xFF, 0xA5, 0x3C};
    Block block = synth::make_block(c.flag, data);
    std::vector<int16_t> samples = synth::synthesize_tap({block}, options);

    std::vector<double> edges = find_edges(samples);
    size_t bits = block.size() * 8;
    ASSERT_EQ(edges.size(), 1 + static_cast<size_t>(c.pilot_pulses) + 2 + 2 * bits);

    const double scale = SAMPLES_PER_TSTATE / c.speed;
    const double tolerance = 1e-3;
    EXPECT_NEAR(edges[0], 500 * 48 / c.speed, tolerance) << "lead-in";
    EXPECT_EQ(samples[static_cast<size_t>(edges[0]) + 2], AMPLITUDE) << "the pilot starts high";

    std::vector<double> lengths = pulse_lengths(edges);
    size_t i = 0;
    for (int p = 0; p < c.pilot_pulses; ++p, ++i)
        ASSERT_NEAR(lengths[i], 2168 * scale, tolerance) << "pilot pulse " << p;
    EXPECT_NEAR(lengths[i++], 667 * scale, tolerance) << "first sync pulse";
    EXPECT_NEAR(lengths[i++], 735 * scale, tolerance) << "second sync pulse";
    for (size_t byte = 0; byte < block.size(); ++byte) {
        for (int bit = 7; bit >= 0; --bit) {
            double expected = ((block[byte] >> bit) & 1 ? 1710 : 855) * scale;
            for (int half = 0; half < 2; ++half, ++i)
                ASSERT_NEAR(lengths[i], expected, tolerance) << "byte " << byte << " bit " << bit;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(TapeSynth, PulseTiming,
                         testing::Values(TimingCase{0x00, 1.0, 8063}, TimingCase{0x7F, 1.1, 8063},
                                         TimingCase{0x80, 1.0, 3223}, TimingCase{0xFF, 1.1, 3223}),
                         [](const testing::TestParamInfo<TimingCase>& info) {
                             return "Flag" + std::to_string(info.param.flag) + "Speed" +
                                    std::to_string(static_cast<int>(std::lround(info.param.speed * 100)));
                         });

// Lead-in, each block's own pilot length, and the pause after every block,
// with pilot lengths and pauses set by the options.
TEST(TapeSynth, LaysOutLeadInBlocksAndPauses)
{
    SynthOptions options;
    options.lead_in_ms = 20;
    options.pause_ms = 250;
    options.pilot_header = 30;
    options.pilot_data = 12;
    options.speed = 1.25;
    Block header = synth::make_header(3, "CODE", 2, 32768, 32768);
    Block data = synth::make_block(0xFF, {0x12, 0x34});
    std::vector<int16_t> samples = synth::synthesize_tap({header, data}, options);

    std::vector<double> edges = find_edges(samples);
    size_t header_edges = 1 + 30 + 2 + 16 * header.size();
    size_t data_edges = 1 + 12 + 2 + 16 * data.size();
    ASSERT_EQ(edges.size(), header_edges + data_edges);

    const double ms = 48 / options.speed;
    EXPECT_NEAR(edges[0], 20 * ms, 1e-3);
    EXPECT_NEAR(edges[header_edges] - edges[header_edges - 1], 250 * ms, 1e-3) << "pause after the header";
    EXPECT_GT(samples[static_cast<size_t>(edges[header_edges]) + 2], 0) << "the data pilot starts high too";
    // The last pause ends the recording; count its length exactly in T-states.
    uint64_t tstates = 20 * 3500 + 30 * 2168 + 12 * 2168 + 2 * (667 + 735) + 2 * 250 * 3500;
    for (const Block* block : {&header, &data})
        for (uint8_t byte : *block)
            for (int bit = 0; bit < 8; ++bit)
                tstates += (byte >> bit) & 1 ? 2 * 1710 : 2 * 855;
    // samples = tstates * 48000 / (3.5 MHz * 1.25), rounded up
    EXPECT_EQ(samples.size(), (tstates * 48 + 4374) / 4375);
}

// An edge that falls inside a sample shows as the share of each level in it,
// rounded to the nearest step; the recording ends with the last partial sample.
TEST(TapeSynth, SamplesAverageTheLevelOverTheirInterval)
{
    const double sample = synth::CPU_HZ / synth::SAMPLE_RATE;  // in T-states
    synth::PulseTrain train;
    train.segments = {{2.25 * sample, 0}, {3.55 * sample, 1}, {2 * sample, -1}};
    SynthOptions options;
    options.amplitude = 1001;
    std::vector<int16_t> samples = synth::render(train, options);
    std::vector<int16_t> expected = {0, 0, 751, 1001, 1001, 601, -1001, -801};
    EXPECT_EQ(samples, expected);
}

struct ShiftCase {
    int polarity;
    double dc_offset;
};

void PrintTo(const ShiftCase& c, std::ostream* os)
{
    *os << "polarity " << c.polarity << ", offset " << c.dc_offset;
}

class PolarityAndOffset : public testing::TestWithParam<ShiftCase> {};

// Inverting flips the sign of every sample, and the DC offset moves all of
// them, silence included.
TEST_P(PolarityAndOffset, TransformEverySample)
{
    const ShiftCase& c = GetParam();
    synth::PulseTrain train = short_tone();
    std::vector<int16_t> plain = synth::render(train, SynthOptions{});
    SynthOptions options;
    options.polarity = c.polarity;
    options.dc_offset = c.dc_offset;
    std::vector<int16_t> shifted = synth::render(train, options);

    ASSERT_EQ(shifted.size(), plain.size());
    EXPECT_EQ(shifted[0], c.dc_offset) << "silence sits at the offset";
    for (size_t i = 0; i < plain.size(); ++i)
        ASSERT_NEAR(shifted[i], c.polarity * plain[i] + c.dc_offset, 1.0) << "sample " << i;
}

INSTANTIATE_TEST_SUITE_P(TapeSynth, PolarityAndOffset,
                         testing::Values(ShiftCase{-1, 0}, ShiftCase{1, 1234}, ShiftCase{-1, -700}),
                         [](const testing::TestParamInfo<ShiftCase>& info) {
                             int dc = static_cast<int>(info.param.dc_offset);
                             return std::string(info.param.polarity < 0 ? "Inverted" : "Upright") +
                                    (dc < 0 ? "Minus" : "Plus") + std::to_string(std::abs(dc));
                         });

// Levels past the range of a 16-bit sample are clipped, not wrapped.
TEST(TapeSynth, ClipsToSixteenBits)
{
    SynthOptions options;
    options.amplitude = 30000;
    options.dc_offset = 5000;
    std::vector<int16_t> samples = synth::render(short_tone(), options);
    auto [low, high] = std::minmax_element(samples.begin(), samples.end());
    EXPECT_EQ(*high, 32767);
    EXPECT_EQ(*low, -25000);

    options.dc_offset = -5000;
    samples = synth::render(short_tone(), options);
    EXPECT_EQ(*std::min_element(samples.begin(), samples.end()), -32768);
}

// Noise has the RMS its signal-to-noise ratio asks for, no DC of its own, and
// is the same for the same seed.
TEST(TapeSynth, NoiseFollowsRatioAndSeed)
{
    synth::PulseTrain silence;
    synth::add_pause(silence, 1000);
    SynthOptions options;
    options.noise_db = 20;  // RMS 2000 against an amplitude of 20000
    options.seed = 7;
    std::vector<int16_t> samples = synth::render(silence, options);
    ASSERT_EQ(samples.size(), 48000u);

    double sum = 0, squares = 0;
    for (int16_t s : samples) {
        sum += s;
        squares += static_cast<double>(s) * s;
    }
    double mean = sum / samples.size();
    double rms = std::sqrt(squares / samples.size());
    EXPECT_NEAR(mean, 0, 40);
    EXPECT_NEAR(rms, 2000, 40);

    EXPECT_EQ(synth::render(silence, options), samples) << "same seed";
    options.seed = 8;
    EXPECT_NE(synth::render(silence, options), samples) << "another seed";

    synth::PulseTrain tone = short_tone();
    options.noise_db.reset();
    std::vector<int16_t> clean = synth::render(tone, options);
    options.noise_db = 40;
    std::vector<int16_t> noisy = synth::render(tone, options);
    double error = 0;
    for (size_t i = 0; i < clean.size(); ++i)
        error += static_cast<double>(noisy[i] - clean[i]) * (noisy[i] - clean[i]);
    EXPECT_NEAR(std::sqrt(error / clean.size()), 200, 30) << "noise adds to the signal";
}

// The low-pass rounds each edge like an RC filter with time constant
// 1 / (2 pi f): 10 % to 90 % of a step takes ln 9 time constants. It delays
// edges but does not change the length of the pilot's pulses.
TEST(TapeSynth, SmoothingSlowsTheEdges)
{
    synth::PulseTrain train;
    synth::add_pause(train, 10);
    synth::add_pulse(train, 3500 * 2);  // 2 ms high
    synth::add_pause(train, 10);
    SynthOptions options;
    std::vector<int16_t> sharp = synth::render(train, options);
    EXPECT_EQ(sharp[480], AMPLITUDE) << "without smoothing the edge is immediate";

    options.smooth_hz = 2000;
    std::vector<int16_t> smooth = synth::render(train, options);
    double rise_start = find_crossings(smooth, 0.1 * AMPLITUDE).at(0);
    double rise_end = find_crossings(smooth, 0.9 * AMPLITUDE).at(0);
    double expected = std::log(9.0) * synth::SAMPLE_RATE / (2 * std::numbers::pi * 2000);
    EXPECT_NEAR(rise_end - rise_start, expected, 0.5);
    EXPECT_GT(smooth[480 + 90], 0.99 * AMPLITUDE) << "the level settles";

    std::vector<int16_t> pilot = synth::render(short_tone(), options);
    std::vector<double> lengths = pulse_lengths(find_crossings(pilot, 0));
    ASSERT_GT(lengths.size(), 30u);
    for (size_t i = 5; i < 30; ++i)
        EXPECT_NEAR(lengths[i], 2168 * SAMPLES_PER_TSTATE, 0.05) << "pilot pulse " << i;
}

TEST(TapeSynth, RejectsOptionsItCannotRender)
{
    std::string error;
    EXPECT_TRUE(synth::check_options(SynthOptions{}, error)) << error;

    std::vector<std::pair<const char*, SynthOptions>> bad;
    auto add = [&](const char* what, auto change) {
        SynthOptions options;
        change(options);
        bad.emplace_back(what, options);
    };
    add("zero speed", [](SynthOptions& o) { o.speed = 0; });
    add("speed not a number", [](SynthOptions& o) { o.speed = NAN; });
    add("negative amplitude", [](SynthOptions& o) { o.amplitude = -1; });
    add("polarity 0", [](SynthOptions& o) { o.polarity = 0; });
    add("infinite offset", [](SynthOptions& o) { o.dc_offset = INFINITY; });
    add("ratio not a number", [](SynthOptions& o) { o.noise_db = NAN; });
    add("negative cutoff", [](SynthOptions& o) { o.smooth_hz = -5; });
    add("negative pause", [](SynthOptions& o) { o.pause_ms = -1; });
    add("negative lead-in", [](SynthOptions& o) { o.lead_in_ms = -1; });
    add("negative pilot", [](SynthOptions& o) { o.pilot_data = -1; });
    for (const auto& [what, options] : bad) {
        error.clear();
        EXPECT_FALSE(synth::check_options(options, error)) << what;
        EXPECT_FALSE(error.empty()) << what;
    }
}

TEST(TapFile, BuildsBlocksWithChecksums)
{
    EXPECT_EQ(synth::make_block(0xFF, {0x12, 0x34}), (Block{0xFF, 0x12, 0x34, 0xD9}));
    Block expected = {0x00, 0x03, 'S',  'C',  'R',  'E',  'E',  'N',  '$', ' ',
                      ' ',  ' ',  0x00, 0x1B, 0x00, 0x40, 0x00, 0x80, 0xD0};
    EXPECT_EQ(synth::make_header(3, "SCREEN$", 6912, 16384, 32768), expected);
    Block long_name = synth::make_header(0, "ABCDEFGHIJKLM", 0, 0, 0);
    ASSERT_EQ(long_name.size(), 19u);
    EXPECT_EQ(std::string(long_name.begin() + 2, long_name.begin() + 12), "ABCDEFGHIJ");
}

TEST(TapFile, RoundTripsRecords)
{
    std::vector<Block> blocks = {{0xFF, 0x12, 0x34, 0xD9}, {}, Block(300, 0xAA)};
    std::vector<uint8_t> tap;
    std::string error;
    ASSERT_TRUE(synth::make_tap(blocks, tap, error)) << error;
    ASSERT_EQ(tap.size(), 2 + 4 + 2 + 2 + 300u);
    EXPECT_EQ(std::vector<uint8_t>(tap.begin(), tap.begin() + 8),
              (std::vector<uint8_t>{0x04, 0x00, 0xFF, 0x12, 0x34, 0xD9, 0x00, 0x00}));
    EXPECT_EQ(tap[8], 0x2C);
    EXPECT_EQ(tap[9], 0x01);

    std::vector<Block> parsed;
    ASSERT_TRUE(synth::parse_tap(tap, parsed, error)) << error;
    EXPECT_EQ(parsed, blocks);

    EXPECT_FALSE(synth::make_tap({Block(65536, 0)}, tap, error));
    EXPECT_NE(error.find("65535"), std::string::npos) << error;
}

// A TAP file cut short, inside a length or inside a block, is an error that
// says so; the blocks before the cut are still returned.
TEST(TapFile, ReportsTruncatedRecords)
{
    const std::vector<uint8_t> tap = {0x02, 0x00, 0x00, 0x01, 0x03, 0x00, 0xFF, 0x05, 0xFA};
    struct Cut {
        size_t length;
        size_t blocks_before;
    };
    for (Cut cut : {Cut{1, 0}, Cut{3, 0}, Cut{5, 1}, Cut{8, 1}}) {
        std::vector<uint8_t> bytes(tap.begin(), tap.begin() + static_cast<std::ptrdiff_t>(cut.length));
        std::vector<Block> blocks;
        std::string error;
        EXPECT_FALSE(synth::parse_tap(bytes, blocks, error)) << "cut at " << cut.length;
        EXPECT_NE(error.find("truncated"), std::string::npos) << error;
        EXPECT_EQ(blocks.size(), cut.blocks_before) << "cut at " << cut.length;
    }
    std::vector<Block> blocks;
    std::string error;
    EXPECT_TRUE(synth::parse_tap(tap, blocks, error)) << error;
    EXPECT_EQ(blocks.size(), 2u);
    EXPECT_FALSE(synth::read_tap("/nonexistent/dir/tape.tap", blocks, error));
    EXPECT_NE(error.find("/nonexistent/dir/tape.tap"), std::string::npos) << error;
}

TEST(WavFile, HasCanonicalHeader)
{
    std::vector<int16_t> samples = {1, -2, 32767, -32768, 0};
    std::vector<uint8_t> wav = synth::wav_bytes(samples);
    ASSERT_EQ(wav.size(), 44 + 2 * samples.size());
    EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
    EXPECT_EQ(u32_at(wav, 4), 36 + 2 * samples.size());
    EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(u32_at(wav, 16), 16u);
    EXPECT_EQ(u16_at(wav, 20), 1) << "PCM";
    EXPECT_EQ(u16_at(wav, 22), 1) << "channels";
    EXPECT_EQ(u32_at(wav, 24), 48000u);
    EXPECT_EQ(u32_at(wav, 28), 96000u);
    EXPECT_EQ(u16_at(wav, 32), 2) << "block align";
    EXPECT_EQ(u16_at(wav, 34), 16) << "bits per sample";
    EXPECT_EQ(std::string(wav.begin() + 36, wav.begin() + 40), "data");
    EXPECT_EQ(u32_at(wav, 40), 2 * samples.size());
    for (size_t i = 0; i < samples.size(); ++i)
        EXPECT_EQ(static_cast<int16_t>(u16_at(wav, 44 + 2 * i)), samples[i]);
}

TEST(WavFile, WritesAFileSoxReads)
{
    auto path = std::filesystem::temp_directory_path() / ("tape_synth_test_" + std::to_string(getpid()) + ".wav");
    std::vector<int16_t> samples = synth::render(short_tone(), SynthOptions{});
    std::string error;
    ASSERT_TRUE(synth::write_wav(path.string(), samples, error)) << error;
    EXPECT_EQ(read_file(path), synth::wav_bytes(samples));

    EXPECT_FALSE(synth::write_wav("/nonexistent/dir/out.wav", samples, error));
    EXPECT_NE(error.find("/nonexistent/dir/out.wav"), std::string::npos) << error;

    if (std::system("command -v soxi >/dev/null 2>&1") != 0) {
        std::filesystem::remove(path);
        GTEST_SKIP() << "soxi is not installed";
    }
    auto soxi = [&](const char* flag) {
        std::string command = std::string("soxi ") + flag + " '" + path.string() + "' 2>&1";
        std::string out;
        if (std::FILE* pipe = popen(command.c_str(), "r")) {
            char buffer[256];
            while (std::fgets(buffer, sizeof buffer, pipe))
                out += buffer;
            pclose(pipe);
        }
        return out;
    };
    EXPECT_EQ(soxi("-r"), "48000\n");
    EXPECT_EQ(soxi("-c"), "1\n");
    EXPECT_EQ(soxi("-b"), "16\n");
    EXPECT_EQ(soxi("-s"), std::to_string(samples.size()) + "\n");
    std::filesystem::remove(path);
}

}  // namespace
