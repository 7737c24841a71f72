// Decoding speed, stage by stage. Every benchmark reports `audio_rate`: how
// many seconds of 48 kHz audio one CPU second gets through.
//
//   build/bench/morvane_bench [--benchmark_filter=...]

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "app/morvane.h"
#include "app/run.h"
#include "platform/headless.h"
#include "scope/colours.h"
#include "scope/layout.h"
#include "synth/tape_synth.h"

namespace {

// Times three levels of the decoder: the analyser alone, the edge detector driven through
// decoder_pass, and a complete run from a WAV file. The two lower levels render a signal straight
// into a SampleStore and rewind its cursor for each iteration, while the complete run reads a tape
// from a scratch folder. Signals are made before the timed loops, and report_audio, called after
// them, turns the samples covered into the common rate.
constexpr double SAMPLE_RATE = 48000.0;

void report_audio(benchmark::State& state, double samples_per_iteration)
{
    // kIsRate divides the value by the CPU time of the whole loop, so it must hold the audio of
    // all iterations: 96000 samples over 50 iterations are 100 s, and 4 CPU seconds make that a
    // rate of 25.
    state.counters["audio_rate"] = benchmark::Counter(samples_per_iteration / SAMPLE_RATE * state.iterations(),
                                                      benchmark::Counter::kIsRate);
}

// A store whose buffer holds the given samples from slot HISTORY_SAMPLES on.
void fill_store(SampleStore& store, const std::vector<std::int16_t>& samples)
{
    allocate_sample_buf(store);
    // Samples that do not fit are cut off, so that data_end stays at least HISTORY_SAMPLES below
    // SAMPLE_CAPACITY.
    const std::size_t count = std::min<std::size_t>(samples.size(), SAMPLE_CAPACITY - 2 * HISTORY_SAMPLES);
    for (std::size_t i = 0; i < count; ++i)
        store.sample_buf[HISTORY_SAMPLES + i] = samples[i];
    store.data_end = HISTORY_SAMPLES + static_cast<std::int32_t>(count);
    ++store.generation;
}

std::vector<std::int16_t> render(void (*build)(synth::PulseTrain&))
{
    synth::PulseTrain train;
    build(train);
    synth::SynthOptions options;
    options.noise_db = 30;
    options.smooth_hz = 8000;
    return synth::render(train, options);
}

void pilot_signal(synth::PulseTrain& train)
{
    synth::add_pilot(train, 7000);
}

void data_signal(synth::PulseTrain& train)
{
    std::vector<std::uint8_t> bytes(4000);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 37 + (i >> 3));
    synth::add_bytes(train, bytes);
}

// One analyser step per sample over a stretch of data, at a fixed window length.
void BM_AnalyserStep(benchmark::State& state)
{
    SampleStore store;
    fill_store(store, render(data_signal));
    Analyser analyser;
    analyser.window_len = static_cast<std::int32_t>(state.range(0));
    // The 100 slots left out at each end equal the longest window registered below.
    const std::int32_t first = HISTORY_SAMPLES + 100, last = store.data_end - 100;
    for (auto _ : state) {
        store.cursor = first;
        while (store.cursor < last)
            analyse_step(analyser, store);
        benchmark::DoNotOptimize(analyser.shape);
    }
    report_audio(state, last - first);
}
BENCHMARK(BM_AnalyserStep)->Arg(7)->Arg(12)->Arg(23)->Arg(30)->Arg(47)->Arg(100);

// The edge detector with its markers over a stretch of pilot or of data,
// set up as the decoder sets it for that phase.
void run_detector(benchmark::State& state, void (*build)(synth::PulseTrain&), bool data)
{
    Morvane run;
    fill_store(run.store, render(build));
    create_canvas(run.canvas);
    fill_box(run.canvas, 0, 0, 799, 549, PAGE_YELLOW);
    keep_band(run.canvas, LAYOUT.upper_bottom, PAGE_YELLOW);
    clear_speed_panel(run.scope, run.canvas);
    // The callback holds run by reference, which works because both live until this function
    // returns. It starts the new page at column 0, with its origin at the sample under the cursor.
    run.scope.page_flush = [&run] {
        clear_upper_region(run.canvas);
        run.scope.scope_x = 0;
        run.scope.page_origin = position_of_slot(run.store, run.store.cursor);
    };
    const std::int32_t length = run.store.data_end - HISTORY_SAMPLES;
    for (auto _ : state) {
        // Each iteration starts from the same values, not from where the last one left them. The
        // window is the pulse estimate rounded: 23.45 gives 23 and 46.9 gives 47.
        run.store.cursor = HISTORY_SAMPLES;
        run.detector.pulse_estimate = data ? 23.45f : 46.9f;
        run.analyser.window_len = data ? 23 : 47;
        run.detector.zero_max_ratio = data ? 0.7f : 0.2f;
        run.decoder.decoder_phase = data ? PHASE_DATA : PHASE_PILOT;
        // The body is empty because the events themselves are not needed; asking for the next one
        // does the work.
        while (next_event(decoder_pass(run)) != KIND_END) {
        }
    }
    report_audio(state, length);
}

void BM_DetectorPilot(benchmark::State& state)
{
    run_detector(state, pilot_signal, false);
}
BENCHMARK(BM_DetectorPilot);

void BM_DetectorData(benchmark::State& state)
{
    run_detector(state, data_signal, true);
}
BENCHMARK(BM_DetectorData);

// A whole headless run over a synthesized ten-minute tape, with the scope
// drawn (argument 1, as for a window or a snapshot) and without a picture (0).
void BM_WholeRun(benchmark::State& state)
{
    RunSettings settings;
    settings.picture = state.range(0) != 0;
    state.SetLabel(settings.picture ? "drawing" : "no picture");
    std::vector<synth::Block> blocks;
    std::vector<std::uint8_t> screen(6912), code(1500);
    for (std::size_t i = 0; i < screen.size(); ++i)
        screen[i] = static_cast<std::uint8_t>((i * 37) ^ (i >> 5));
    for (std::size_t i = 0; i < code.size(); ++i)
        code[i] = static_cast<std::uint8_t>(i * 101 + 7);
    synth::SynthOptions options;
    options.noise_db = 30;
    options.smooth_hz = 8000;
    options.speed = 1.03;
    std::vector<std::int16_t> samples;
    // The whole tape is synthesized again after each pair to learn its true length, until it holds
    // at least 10 * 60 * 48000 = 28,800,000 samples. None of this is timed.
    for (int n = 0; samples.size() < 10 * 60 * SAMPLE_RATE; ++n) {
        const auto& payload = n % 2 ? code : screen;
        blocks.push_back(synth::make_header(3, "block" + std::to_string(n), payload.size(), 16384, 32768));
        blocks.push_back(synth::make_block(0xFF, payload));
        samples = synth::synthesize_tap(blocks, options);
    }
    const auto dir = std::filesystem::temp_directory_path() / ("morvane-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string wav = (dir / "tape.wav").string();
    std::string error;
    if (!synth::write_wav(wav, samples, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    const auto here = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    for (auto _ : state) {
        HeadlessPlatform platform;
        benchmark::DoNotOptimize(run_recordings(platform, settings, {wav}));
    }
    std::filesystem::current_path(here);
    std::filesystem::remove_all(dir);
    report_audio(state, static_cast<double>(samples.size()));
}
// Two fixed iterations spare the search for a count, in which the library calls the function
// repeatedly and would build the tape each time.
BENCHMARK(BM_WholeRun)->Arg(1)->Arg(0)->Unit(benchmark::kSecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
