// Building the square wave of a tape and sampling it.
#include "synth/tape_synth.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace synth {

namespace {

constexpr double TSTATES_PER_MS = CPU_HZ / 1000.0;
constexpr double MAX_SPEED = 10.0;
constexpr double MIN_SPEED = 0.1;

bool finite(double value) { return std::isfinite(value); }

// splitmix64: a small generator whose output is fixed by its seed on every
// platform, unlike the standard library's distributions.
struct NoiseSource {
    uint64_t state;
    bool has_spare = false;
    double spare = 0;
};

uint64_t next_u64(NoiseSource& source)
{
    uint64_t z = (source.state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Uniform in (0, 1]: never 0, so its logarithm is finite.
double next_uniform(NoiseSource& source)
{
    return (static_cast<double>(next_u64(source) >> 11) + 1.0) * 0x1.0p-53;
}

// Standard normal deviate by Box-Muller; each pair of uniforms gives two.
double next_gaussian(NoiseSource& source)
{
    if (source.has_spare) {
        source.has_spare = false;
        return source.spare;
    }
    double radius = std::sqrt(-2.0 * std::log(next_uniform(source)));
    double angle = 2.0 * std::numbers::pi * next_uniform(source);
    source.spare = radius * std::sin(angle);
    source.has_spare = true;
    return radius * std::cos(angle);
}

// Turns box-filtered levels into output samples one at a time: the tape's
// low-pass, then amplitude and polarity, DC offset and noise.
struct SampleShaper {
    double gain;
    double dc;
    double smooth_alpha;  // 1 when smoothing is off
    double smoothed = 0;  // low-pass state, starts from silence
    double noise_rms;
    double noise_alpha;   // 1 when the noise is white
    double noise_gain;    // keeps the filtered noise at noise_rms
    double noise_state = 0;
    NoiseSource noise;
};

SampleShaper make_shaper(const SynthOptions& options)
{
    SampleShaper shaper{};
    shaper.gain = options.amplitude * options.polarity;
    shaper.dc = options.dc_offset;
    // One-pole low-pass y += a * (x - y), with a chosen so that the pole sits
    // where an RC filter of this cutoff would put it.
    shaper.smooth_alpha = options.smooth_hz > 0
        ? 1.0 - std::exp(-2.0 * std::numbers::pi * options.smooth_hz / SAMPLE_RATE)
        : 1.0;
    shaper.noise_rms = options.noise_db ? options.amplitude / std::pow(10.0, *options.noise_db / 20.0) : 0.0;
    shaper.noise.state = options.seed;
    // Low-passed white noise of unit variance has variance a / (2 - a).
    shaper.noise_alpha = options.noise_hz > 0
        ? 1.0 - std::exp(-2.0 * std::numbers::pi * options.noise_hz / SAMPLE_RATE)
        : 1.0;
    shaper.noise_gain = std::sqrt((2.0 - shaper.noise_alpha) / shaper.noise_alpha);
    return shaper;
}

int16_t shape_sample(SampleShaper& shaper, double level)
{
    shaper.smoothed += shaper.smooth_alpha * (level - shaper.smoothed);
    double value = shaper.smoothed * shaper.gain + shaper.dc;
    if (shaper.noise_rms > 0) {
        shaper.noise_state += shaper.noise_alpha * (next_gaussian(shaper.noise) - shaper.noise_state);
        value += shaper.noise_rms * shaper.noise_gain * shaper.noise_state;
    }
    value = std::clamp(std::round(value), -32768.0, 32767.0);
    return static_cast<int16_t>(value);
}

}  // namespace

bool check_options(const SynthOptions& options, std::string& error)
{
    if (!finite(options.speed) || options.speed < MIN_SPEED || options.speed > MAX_SPEED) {
        error = "the speed factor must be between 0.1 and 10";
        return false;
    }
    if (!finite(options.amplitude) || options.amplitude < 0) {
        error = "the amplitude must be a number of zero or more";
        return false;
    }
    if (options.polarity != 1 && options.polarity != -1) {
        error = "the polarity must be +1 or -1";
        return false;
    }
    if (!finite(options.dc_offset)) {
        error = "the DC offset must be a finite number";
        return false;
    }
    if (options.noise_db && !finite(*options.noise_db)) {
        error = "the signal-to-noise ratio must be a finite number of dB";
        return false;
    }
    if (!finite(options.noise_hz) || options.noise_hz < 0) {
        error = "the noise cutoff must be 0 (white noise) or a positive frequency";
        return false;
    }
    if (!finite(options.smooth_hz) || options.smooth_hz < 0) {
        error = "the smoothing cutoff must be 0 (off) or a positive frequency";
        return false;
    }
    if (!finite(options.pause_ms) || options.pause_ms < 0) {
        error = "the pause between blocks must be zero or more milliseconds";
        return false;
    }
    if (!finite(options.lead_in_ms) || options.lead_in_ms < 0) {
        error = "the lead-in silence must be zero or more milliseconds";
        return false;
    }
    if (options.pilot_header < 0 || options.pilot_data < 0) {
        error = "the pilot lengths must be zero or more pulses";
        return false;
    }
    return true;
}

void add_pulse(PulseTrain& train, double tstates)
{
    train.segments.push_back({tstates, train.level});
    train.level = -train.level;
}

void add_pilot(PulseTrain& train, int pulses)
{
    train.level = 1;
    for (int i = 0; i < pulses; ++i)
        add_pulse(train, PILOT_PULSE);
}

void add_sync(PulseTrain& train)
{
    add_pulse(train, SYNC1_PULSE);
    add_pulse(train, SYNC2_PULSE);
}

void add_bit(PulseTrain& train, bool bit)
{
    double length = bit ? ONE_PULSE : ZERO_PULSE;
    add_pulse(train, length);
    add_pulse(train, length);
}

void add_bytes(PulseTrain& train, const std::vector<uint8_t>& bytes)
{
    for (uint8_t byte : bytes) {
        for (int bit = 7; bit >= 0; --bit)
            add_bit(train, (byte >> bit) & 1);
    }
}

void add_pause(PulseTrain& train, double ms)
{
    if (ms > 0)
        train.segments.push_back({ms * TSTATES_PER_MS, 0});
}

void add_block(PulseTrain& train, const Block& block, const SynthOptions& options)
{
    if (!block.empty()) {
        add_pilot(train, block[0] < 128 ? options.pilot_header : options.pilot_data);
        add_sync(train);
        add_bytes(train, block);
    }
    add_pause(train, options.pause_ms);
}

std::vector<int16_t> render(const PulseTrain& train, const SynthOptions& options)
{
    SampleShaper shaper = make_shaper(options);
    const double tstates_per_second = CPU_HZ * options.speed;

    // Segment ends are placed from the running total of T-states, so rounding
    // does not pile up over a long tape. Sample n covers [n, n + 1) and gets
    // the area of the level over that interval.
    std::vector<int16_t> samples;
    double elapsed = 0;  // T-states
    double position = 0; // samples, where the integration has reached
    double area = 0;     // of the level over [sample, position)
    size_t sample = 0;
    for (const Segment& segment : train.segments) {
        elapsed += segment.tstates;
        double end = elapsed * SAMPLE_RATE / tstates_per_second;
        while (end >= static_cast<double>(sample + 1)) {
            double next = static_cast<double>(sample + 1);
            area += segment.level * (next - position);
            samples.push_back(shape_sample(shaper, area));
            area = 0;
            position = next;
            ++sample;
        }
        area += segment.level * (end - position);
        position = end;
    }
    // A last partial sample, with silence after the tape ends.
    if (position - static_cast<double>(sample) > 1e-9)
        samples.push_back(shape_sample(shaper, area));
    return samples;
}

std::vector<int16_t> synthesize_tap(const std::vector<Block>& blocks, const SynthOptions& options)
{
    PulseTrain train;
    add_pause(train, options.lead_in_ms);
    for (const Block& block : blocks)
        add_block(train, block, options);
    return render(train, options);
}

}  // namespace synth
