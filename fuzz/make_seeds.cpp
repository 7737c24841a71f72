// make_seeds: writes the fuzzer's seed corpus into a folder: small synthesized
// recordings of a header and its data with short pilots, clean and spoilt in
// the ways a real cassette spoils them, a few WAV files of other sample
// types, rates and channel counts, a few raw byte strings, and a few
// tape descriptions ("TAPE" inputs, which the fuzz target renders itself).
//
//   make_seeds FOLDER

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "synth/tape_synth.h"

namespace {

constexpr std::uint8_t REPEAT_MARK = 0xA5;  // last byte: the target decodes the input repeated

bool write_seed(const std::string& folder, const std::string& name, const std::vector<std::uint8_t>& bytes)
{
    const std::string path = folder + "/" + name;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        std::perror(path.c_str());
        return false;
    }
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && ok;
}

// Short pilots and pauses keep each recording to a few tens of KB.
synth::SynthOptions small_options()
{
    synth::SynthOptions options;
    options.pilot_header = 400;
    options.pilot_data = 240;
    options.lead_in_ms = 20;
    options.pause_ms = 60;
    return options;
}

std::vector<std::uint8_t> payload(std::size_t length, unsigned salt)
{
    std::vector<std::uint8_t> bytes(length);
    for (std::size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 37 + salt + (i >> 3));
    return bytes;
}

std::vector<std::uint8_t> raw_samples(const std::vector<std::int16_t>& samples)
{
    std::vector<std::uint8_t> bytes;
    for (std::int16_t s : samples) {
        bytes.push_back(static_cast<std::uint8_t>(s & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>((s >> 8) & 0xFF));
    }
    return bytes;
}

// A WAV file of another kind than the raw reading's, for the reader to
// convert: `rate` samples per second of the given format tag (1 integer, 3
// float), `bits` wide, the same sample in every channel. The samples are
// taken from the 48 kHz recording by nearest neighbour, which is crude but
// keeps the pulses.
std::vector<std::uint8_t> converted_wav(const std::vector<std::int16_t>& samples, unsigned tag, unsigned channels,
                                        unsigned rate, unsigned bits)
{
    std::vector<std::uint8_t> data;
    auto put = [&data](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            data.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    };
    const std::size_t frames = samples.size() * rate / 48000;
    for (std::size_t f = 0; f < frames; ++f) {
        const std::int16_t sample = samples[f * 48000 / rate];
        for (unsigned c = 0; c < channels; ++c) {
            if (tag == 3) {
                const float value = sample / 32768.0f;
                std::uint32_t word;
                std::memcpy(&word, &value, 4);
                put(word, 4);
            } else if (bits == 8) {
                put(static_cast<std::uint32_t>((sample >> 8) + 128), 1);
            } else {
                put(static_cast<std::uint16_t>(sample), 2);
            }
        }
    }
    std::vector<std::uint8_t> data_bytes;
    data_bytes.swap(data);
    put(0x46464952, 4);  // "RIFF"
    put(static_cast<std::uint32_t>(36 + data_bytes.size()), 4);
    put(0x45564157, 4);  // "WAVE"
    put(0x20746d66, 4);  // "fmt "
    put(16, 4);
    put(tag, 2);
    put(channels, 2);
    put(rate, 4);
    put(rate * channels * bits / 8, 4);
    put(channels * bits / 8, 2);
    put(bits, 2);
    put(0x61746164, 4);  // "data"
    put(static_cast<std::uint32_t>(data_bytes.size()), 4);
    data.insert(data.end(), data_bytes.begin(), data_bytes.end());
    return data;
}

// A "TAPE" input: the mark, the speed and style bytes, then each block as a
// length byte, its flag byte and its contents (no checksum).
std::vector<std::uint8_t> tape_input(std::uint8_t speed, std::uint8_t style, const std::vector<synth::Block>& blocks)
{
    std::vector<std::uint8_t> bytes = {'T', 'A', 'P', 'E', speed, style};
    for (const synth::Block& block : blocks) {
        bytes.push_back(static_cast<std::uint8_t>(block.size() - 1));
        bytes.insert(bytes.end(), block.begin(), block.end() - 1);
    }
    return bytes;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];

    const auto code = payload(24, 5);
    const std::vector<synth::Block> pair = {synth::make_header(3, "fuzz", code.size(), 32768, 0),
                                            synth::make_block(0xFF, code)};
    const auto program = payload(40, 11);
    const std::vector<synth::Block> basic = {synth::make_header(0, "prog", program.size(), 10, program.size()),
                                             synth::make_block(0xFF, program)};
    synth::Block bad_sum = synth::make_block(0xFF, payload(16, 3));
    bad_sum.back() ^= 0x40;
    const std::vector<synth::Block> headless = {bad_sum};
    // A header that announces fewer bytes than the data block holds.
    const std::vector<synth::Block> overlong = {synth::make_header(3, "long", 8, 16384, 0),
                                                synth::make_block(0xFF, payload(32, 9))};

    struct Variant {
        const char* name;
        const std::vector<synth::Block>* blocks;
        void (*adjust)(synth::SynthOptions&);
    };
    const Variant variants[] = {
        {"clean.wav", &pair, [](synth::SynthOptions&) {}},
        {"program.wav", &basic, [](synth::SynthOptions&) {}},
        {"inverted.wav", &pair, [](synth::SynthOptions& o) { o.polarity = -1; }},
        {"noisy.wav", &pair,
         [](synth::SynthOptions& o) {
             o.noise_db = 20.0;
             o.noise_hz = 6000;
             o.smooth_hz = 7000;
             o.seed = 7;
         }},
        {"slow.wav", &pair, [](synth::SynthOptions& o) { o.speed = 0.9; }},
        {"fast.wav", &pair, [](synth::SynthOptions& o) { o.speed = 1.1; }},
        {"quiet_offset.wav", &pair,
         [](synth::SynthOptions& o) {
             o.amplitude = 900;
             o.dc_offset = 400;
         }},
        {"bad_checksum.wav", &headless, [](synth::SynthOptions&) {}},
        {"overlong.wav", &overlong, [](synth::SynthOptions& o) { o.smooth_hz = 9000; }},
    };

    bool ok = true;
    std::string error;
    for (const Variant& v : variants) {
        synth::SynthOptions options = small_options();
        v.adjust(options);
        if (!synth::check_options(options, error)) {
            std::fprintf(stderr, "make_seeds: %s: %s\n", v.name, error.c_str());
            return 1;
        }
        ok = write_seed(folder, v.name, synth::wav_bytes(synth::synthesize_tap(*v.blocks, options))) && ok;
    }

    // WAV files the reader converts: 44.1 kHz stereo, 8-bit at 22.05 kHz,
    // floating point.
    const auto plain = synth::synthesize_tap(pair, small_options());
    ok = write_seed(folder, "stereo44.wav", converted_wav(plain, 1, 2, 44100, 16)) && ok;
    ok = write_seed(folder, "eight22.wav", converted_wav(plain, 1, 1, 22050, 8)) && ok;
    ok = write_seed(folder, "float48.wav", converted_wav(plain, 3, 1, 48000, 32)) && ok;

    // Raw samples without a WAV header: a block cut off in its data, and one
    // run repeated past a buffer load (the trailing mark asks for that).
    auto cut = synth::synthesize_tap(pair, small_options());
    cut.resize(cut.size() * 3 / 4);
    ok = write_seed(folder, "cut.raw", raw_samples(cut)) && ok;
    auto repeated = raw_samples(synth::synthesize_tap(pair, small_options()));
    repeated.push_back(REPEAT_MARK);
    ok = write_seed(folder, "repeated.raw", repeated) && ok;

    // Plain bytes: none, one odd byte, extreme values, a bare square wave.
    ok = write_seed(folder, "empty.raw", {}) && ok;
    ok = write_seed(folder, "odd.raw", {0x7F}) && ok;
    std::vector<std::uint8_t> extremes;
    for (int i = 0; i < 512; ++i) {
        const std::int16_t s = i % 3 == 0 ? INT16_MIN : i % 3 == 1 ? INT16_MAX : 0;
        extremes.push_back(static_cast<std::uint8_t>(s & 0xFF));
        extremes.push_back(static_cast<std::uint8_t>((s >> 8) & 0xFF));
    }
    ok = write_seed(folder, "extremes.raw", extremes) && ok;
    std::vector<std::int16_t> square;
    for (int cycle = 0; cycle < 300; ++cycle) {
        square.insert(square.end(), 30, 12000);
        square.insert(square.end(), 30, -12000);
    }
    ok = write_seed(folder, "square.raw", raw_samples(square)) && ok;

    // Tape descriptions: nominal speed; inverted, noisy and rounded at 95 %;
    // a Screen$ header with a short data block and a program, without pauses
    // at 130 %.
    ok = write_seed(folder, "tape_pair.bin", tape_input(109, 0x00, pair)) && ok;
    ok = write_seed(folder, "tape_noisy.bin", tape_input(91, 0x17, pair)) && ok;
    const std::vector<synth::Block> screen_and_program = {
        synth::make_header(3, "screen", 6912, 16384, 32768), synth::make_block(0xFF, payload(200, 1)),
        basic[0], basic[1]};
    ok = write_seed(folder, "tape_many.bin", tape_input(219, 0x80, screen_and_program)) && ok;
    return ok ? 0 : 1;
}
