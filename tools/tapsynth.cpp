// tapsynth: renders a TAP or TZX tape image as a WAV recording of a ZX Spectrum
// tape.
#include "synth/tape_synth.h"
#include "synth/tzx_file.h"

#include "build_version.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int EXIT_USAGE = 2;

const char USAGE[] =
    "Usage: tapsynth [options] INPUT.tap|INPUT.tzx OUTPUT.wav\n"
    "Render a tape image as a 48 kHz mono 16-bit WAV recording of a ZX Spectrum\n"
    "tape. The blocks of a TAP file are played in the standard ROM encoding; a TZX\n"
    "file (version 1.20) is played with the timing its blocks give. A file that\n"
    "begins with \"ZXTape!\" or whose name ends in .tzx is read as TZX.\n"
    "\n"
    "Options:\n"
    "  --speed F          tape speed factor; above 1 plays faster (default 1.0)\n"
    "  --amplitude A      peak sample value (default 20000)\n"
    "  --invert           invert the polarity of the whole signal\n"
    "  --dc D             DC offset added to every sample (default 0)\n"
    "  --noise-db DB      add Gaussian noise at this signal-to-noise ratio in dB\n"
    "  --noise-hz HZ      low-pass the noise at HZ, like tape hiss (default: white)\n"
    "  --smooth-hz HZ     round the edges with a first-order low-pass at HZ\n"
    "  --lead-ms MS       silence before the first block (default 500)\n"
    "  --pause-ms MS      TAP only: silence after each block (default 1000)\n"
    "  --pilot-header N   TAP only: pilot pulses before a header block (default 8063)\n"
    "  --pilot-data N     TAP only: pilot pulses before a data block (default 3223)\n"
    "  --seed N           seed of the noise generator (default 1)\n"
    "  --version          show the version and exit\n"
    "  --help             show this help and exit\n";

int usage_error(const std::string& message)
{
    std::fprintf(stderr, "tapsynth: %s\nTry 'tapsynth --help' for more information.\n", message.c_str());
    return EXIT_USAGE;
}

bool parse_double(const char* text, double& value)
{
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text, &end);
    return end != text && *end == '\0' && errno == 0 && std::isfinite(value);
}

bool parse_integer(const char* text, long long min, long long max, long long& value)
{
    char* end = nullptr;
    errno = 0;
    value = std::strtoll(text, &end, 10);
    return end != text && *end == '\0' && errno == 0 && value >= min && value <= max;
}

// Whether the name ends in ".tzx", in any case.
bool named_tzx(const std::string& path)
{
    if (path.size() < 4)
        return false;
    std::string extension = path.substr(path.size() - 4);
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension == ".tzx";
}

bool parse_seed(const char* text, uint64_t& value)
{
    if (*text == '-' || *text == '+')
        return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtoull(text, &end, 10);
    return end != text && *end == '\0' && errno == 0;
}

}  // namespace

int main(int argc, char** argv)
{
    synth::SynthOptions options;
    std::vector<std::string> files;
    std::string tap_only_option;  // the first option given that only a TAP file uses

    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help") {
            std::fputs(USAGE, stdout);
            return 0;
        }
        if (arg == "--version") {
            std::fputs(version_line("tapsynth").c_str(), stdout);
            return 0;
        }
        if (arg == "--invert") {
            options.polarity = -1;
            continue;
        }
        if (arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
            files.push_back(arg);
            continue;
        }
        static const char* const VALUE_OPTIONS[] = {"--speed", "--amplitude", "--dc", "--noise-db", "--noise-hz",
                                                    "--smooth-hz", "--pause-ms", "--lead-ms", "--pilot-header",
                                                    "--pilot-data", "--seed"};
        bool known = false;
        for (const char* name : VALUE_OPTIONS)
            known = known || arg == name;
        if (!known)
            return usage_error("unknown option '" + arg + "'");
        if (i + 1 >= argc)
            return usage_error("option '" + arg + "' needs a value");
        const char* value = argv[++i];
        if (tap_only_option.empty() && (arg == "--pause-ms" || arg == "--pilot-header" || arg == "--pilot-data"))
            tap_only_option = arg;
        bool ok = true;
        double number = 0;
        long long integer = 0;
        if (arg == "--speed") {
            ok = parse_double(value, options.speed);
        } else if (arg == "--amplitude") {
            ok = parse_double(value, options.amplitude);
        } else if (arg == "--dc") {
            ok = parse_double(value, options.dc_offset);
        } else if (arg == "--noise-db") {
            ok = parse_double(value, number);
            options.noise_db = number;
        } else if (arg == "--noise-hz") {
            ok = parse_double(value, options.noise_hz);
        } else if (arg == "--smooth-hz") {
            ok = parse_double(value, options.smooth_hz);
        } else if (arg == "--pause-ms") {
            ok = parse_double(value, options.pause_ms);
        } else if (arg == "--lead-ms") {
            ok = parse_double(value, options.lead_in_ms);
        } else if (arg == "--pilot-header") {
            ok = parse_integer(value, 0, 1'000'000, integer);
            options.pilot_header = static_cast<int>(integer);
        } else if (arg == "--pilot-data") {
            ok = parse_integer(value, 0, 1'000'000, integer);
            options.pilot_data = static_cast<int>(integer);
        } else {
            ok = parse_seed(value, options.seed);
        }
        if (!ok)
            return usage_error("invalid value '" + std::string(value) + "' for option '" + arg + "'");
    }

    if (files.size() != 2)
        return usage_error("expected an input TAP or TZX file and an output WAV file");

    std::string error;
    if (!synth::check_options(options, error))
        return usage_error(error);

    std::vector<uint8_t> bytes;
    if (!synth::read_file_bytes(files[0], bytes, error)) {
        std::fprintf(stderr, "tapsynth: %s\n", error.c_str());
        return 1;
    }
    // The contents decide, and a file named .tzx that is not one is an error
    // rather than a TAP file of nonsense.
    const bool tzx = synth::is_tzx(bytes) || named_tzx(files[0]);
    if (tzx && !tap_only_option.empty())
        return usage_error("option '" + tap_only_option + "' applies to TAP files only: a TZX file gives its own timing");

    std::vector<int16_t> samples;
    size_t block_count = 0;
    bool read = false;
    if (tzx) {
        std::vector<synth::TzxBlock> blocks;
        read = synth::parse_tzx(bytes, blocks, error) && synth::synthesize_tzx(blocks, options, samples, error);
        block_count = blocks.size();
    } else {
        std::vector<synth::Block> blocks;
        read = synth::parse_tap(bytes, blocks, error);
        if (read)
            samples = synth::synthesize_tap(blocks, options);
        block_count = blocks.size();
    }
    if (read && block_count == 0)
        error = std::string("the ") + (tzx ? "TZX" : "TAP") + " file holds no blocks";
    if (!read || block_count == 0) {
        std::fprintf(stderr, "tapsynth: %s: %s\n", files[0].c_str(), error.c_str());
        return 1;
    }

    if (!synth::write_wav(files[1], samples, error)) {
        std::fprintf(stderr, "tapsynth: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s: %zu block%s, %.1f seconds\n", files[1].c_str(), block_count, block_count == 1 ? "" : "s",
                static_cast<double>(samples.size()) / synth::SAMPLE_RATE);
    return 0;
}
