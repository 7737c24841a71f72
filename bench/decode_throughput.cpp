// Decoding throughput: how many seconds of 48 kHz audio one CPU second
// decodes, for a synthesized ten-minute tape, with the display drawing on.
//
//   decode_throughput [MINUTES]
//
// The tape is a mix of headers, Screen$-sized and code blocks with a little
// noise and edge smoothing, rendered into a scratch folder and decoded by a
// whole headless run.

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/block_loop.h"
#include "app/morvane.h"
#include "app/run.h"
#include "platform/headless.h"
#include "synth/tape_synth.h"

namespace {

// Builds a tape, renders it to a WAV file and divides the seconds of audio in it by the CPU time
// one headless run needs to decode it. make_tape adds pairs of header and data until its own
// estimate of the playing time reaches the wanted length. cpu_seconds adds the user and system
// time of the whole process, and main reads it just before and after the run, so rendering and
// writing the file are not counted.
double cpu_seconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
           usage.ru_stime.tv_usec / 1e6;
}

std::vector<synth::Block> make_tape(double minutes, const synth::SynthOptions& options)
{
    std::vector<synth::Block> blocks;
    std::vector<std::uint8_t> screen(6912), code(1500);
    // The shifted index keeps the pattern from repeating every 256 bytes: byte 0 is 0, but byte
    // 256 is 0 ^ 8 = 8.
    for (std::size_t i = 0; i < screen.size(); ++i)
        screen[i] = static_cast<std::uint8_t>((i * 37) ^ (i >> 5));
    for (std::size_t i = 0; i < code.size(); ++i)
        code[i] = static_cast<std::uint8_t>(i * 101 + 7);
    double seconds = options.lead_in_ms / 1000.0;
    int n = 0;
    while (seconds < minutes * 60.0) {
        const bool big = n % 2 == 0;
        const auto& payload = big ? screen : code;
        blocks.push_back(synth::make_header(3, "block" + std::to_string(n), payload.size(), 16384, 32768));
        blocks.push_back(synth::make_block(0xFF, payload));
        // Nominal length of the pair just added: both pilots, then two equal pulses per bit. Only
        // the end of the loop depends on this sum; main takes the reported length from the
        // samples.
        double tstates = (synth::HEADER_PILOT_PULSES + synth::DATA_PILOT_PULSES) * synth::PILOT_PULSE;
        for (std::size_t b = blocks.size() - 2; b < blocks.size(); ++b)
            for (std::uint8_t byte : blocks[b])
                for (int bit = 0; bit < 8; ++bit)
                    tstates += 2 * ((byte >> bit) & 1 ? synth::ONE_PULSE : synth::ZERO_PULSE);
        // A faster tape shortens the pulses but, in this estimate, not the two pauses: at 1.03, 10
        // s of pulses take about 9.7 s.
        seconds += tstates / synth::CPU_HZ / options.speed + 2 * options.pause_ms / 1000.0;
        ++n;
    }
    return blocks;
}

}  // namespace

int main(int argc, char** argv)
{
    const double minutes = argc > 1 ? std::atof(argv[1]) : 10.0;
    synth::SynthOptions options;
    options.noise_db = 30.0;
    options.smooth_hz = 8000.0;
    options.speed = 1.03;

    const auto samples = synth::synthesize_tap(make_tape(minutes, options), options);
    const auto dir = std::filesystem::temp_directory_path() / ("morvane-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string wav = (dir / "bench.wav").string();
    std::string error;
    if (!synth::write_wav(wav, samples, error)) {
        std::fprintf(stderr, "decode_throughput: %s\n", error.c_str());
        return 1;
    }
    const std::string here = std::filesystem::current_path().string();
    // The run writes its files into the current directory, so it takes place in the scratch
    // folder, which is left again before it is removed.
    std::filesystem::current_path(dir);

    HeadlessPlatform platform;
    platform.recording = wav;
    Morvane run;
    const double start = cpu_seconds();
    const int status = run_morvane(run, platform, RunSettings{});
    const double used = cpu_seconds() - start;

    std::filesystem::current_path(here);
    std::filesystem::remove_all(dir);
    const double audio = samples.size() / 48000.0;
    std::printf("recording: %.1f s of audio (%zu samples)\n", audio, samples.size());
    std::printf("decode: %.3f CPU s, status %d\n", used, status);
    std::printf("throughput: %.1f s of audio per CPU second\n", audio / used);
    return status;
}
