/*
 * Runs the decoder under test on samples made in memory. The constructor writes them to a raw file
 * in the harness's own folder and sets up a whole Morvane on it, so samples take the same path
 * through the store as a recording. A test then either runs a decoding pass on that state or steps
 * the detector with next and drain. To enter the data phase without a pilot it calls data_preset,
 * then begin_data, which reads the unit the first one left. The free functions at the end build
 * the square-wave streams.
 */
#include "decoder_harness.h"

#include "app/run.h"

#include <filesystem>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace harness {

Harness::Harness(const std::vector<std::int16_t>& samples, const DecoderSettings& settings)
    : run(std::make_unique<Morvane>())
{
    run->settings = settings;
    create_canvas(run->canvas);
    if (!allocate_sample_buf(run->store) || !allocate_bit_buf(run->bits))
        throw std::runtime_error("no memory for the buffers");

    const std::string recording = dir.file("recording.raw");
    test_support::write_file(recording, test_support::sample_bytes(samples));
    run->store.wav_file = std::fopen(recording.c_str(), "rb");
    if (!run->store.wav_file)
        throw std::runtime_error("cannot open " + recording);

    set_up_decoding(*run);
}

// The working directory is restored here while dir still exists, since members are destroyed after
// this body.
Harness::~Harness()
{
    if (run->store.wav_file)
        std::fclose(run->store.wav_file);
    close_run_log(run->log);
    close_tap_file(run->tap);
    if (!previous_dir_.empty()) {
        std::error_code ignored;  // nothing to do: the process ends with the test
        std::filesystem::current_path(previous_dir_, ignored);
    }
}

// Replaces the loaded samples without touching the file. Everything around them is zeroed, so the
// history before the cursor reads as silence, and the size check keeps data_end from passing
// refill_mark.
void Harness::set_samples(const std::vector<float>& samples)
{
    SampleStore& store = run->store;
    if (samples.size() > static_cast<std::size_t>(store.refill_mark - HISTORY_SAMPLES))
        throw std::invalid_argument("too many samples for one buffer load");
    std::fill(store.sample_buf.begin(), store.sample_buf.end(), 0.0f);
    std::copy(samples.begin(), samples.end(), store.sample_buf.begin() + HISTORY_SAMPLES);
    store.data_end = HISTORY_SAMPLES + static_cast<std::int32_t>(samples.size());
    store.cursor = HISTORY_SAMPLES;
    ++store.generation;  // the buffer holds new samples
}

std::int8_t Harness::next()
{
    return next_event(decoder_pass(*run));
}

Seen Harness::current()
{
    const EdgeEvent& e = current_event(run->detector);
    return Seen{e.kind, e.position, e.width, e.paired, e.avg_level};
}

// Stops after limit events or with the end event, which is included. The kind is the one next
// returned; the other fields come from the detector's current event.
std::vector<Seen> Harness::drain(int limit)
{
    std::vector<Seen> seen;
    for (int i = 0; i < limit; ++i) {
        const std::int8_t kind = next();
        seen.push_back(current());
        seen.back().kind = kind;
        if (kind == KIND_END)
            break;
    }
    return seen;
}

void Harness::search_preset()
{
    ::search_preset(decoder_pass(*run));
    run->decoder.decoder_phase = PHASE_SEARCH;
}

void Harness::data_preset(float unit)
{
    EdgeDetector& d = run->detector;
    const DecoderSettings& s = run->settings;
    d.zero_min_ratio = s.search_width_ratio;
    d.one_max_ratio = s.search_one_max_ratio;
    ::data_preset(decoder_pass(*run));
    // Set after the preset, so the caller's unit stands whatever the preset left. The window is
    // the unit rounded to the nearest sample: 24.6 gives 25.
    d.pulse_estimate = unit;
    forget_levels(d);
    start_data_statistics(d);
    run->analyser.window_len = static_cast<std::int32_t>(unit + 0.5);
    run->decoder.decoder_phase = PHASE_DATA;
}

void Harness::begin_data(std::int32_t last_bit_pos)
{
    BlockDecoder& b = run->decoder;
    const DecoderSettings& s = run->settings;
    const float u = run->detector.pulse_estimate;
    // No gap or end left in the ring by earlier searching can be taken for part of the block.
    for (EdgeEvent& e : run->detector.edge_ring)
        e.kind = KIND_ONE;
    b.last_bit_pos = last_bit_pos;
    reset_data_statistics(decoder_pass(*run), u);
    b.float_zero_count = 0;
    prime_history(b.unit_history, last_bit_pos, u, s.history_span);
    // Brings the stream's first event in as the look-ahead, one ahead of the current event.
    next();
}

std::string Harness::bit_string()
{
    // A whole byte holds its first bit in bit 7; a last partial byte of k
    // bits holds them in its low k bits, the first one highest.
    const std::int32_t count = run->bits.bit_count;
    std::string bits;
    for (std::int32_t i = 0; i < count; ++i) {
        // With 11 bits, the second byte holds 3, so bit 8 is read with shift 2 and bit 10 with
        // shift 0.
        const std::int32_t in_byte = count - i / 8 * 8 < 8 ? count - i / 8 * 8 : 8;
        const int shift = in_byte - 1 - i % 8;
        bits += (run->bits.bit_buf[i / 8] >> shift) & 1 ? '1' : '0';
    }
    return bits;
}

void Harness::enter_output_folder()
{
    // A second call must not overwrite the directory to return to with the output folder.
    if (previous_dir_.empty())
        previous_dir_ = std::filesystem::current_path().string();
    std::filesystem::current_path(dir.path);
    if (!open_run_log(run->log))
        throw std::runtime_error("cannot open Log.txt");
}

// The destructor closes both again, so the close functions must bear a repeated call.
void Harness::close_outputs()
{
    close_run_log(run->log);
    close_tap_file(run->tap);
}

std::string Harness::log_text()
{
    return test_support::read_text(dir.file("Log.txt"));
}

std::vector<std::uint8_t> Harness::file_bytes(const std::string& name)
{
    return test_support::read_file(dir.file(name));
}

void add_square(std::vector<std::int16_t>& samples, int cycles, int high, int low, int amplitude)
{
    for (int c = 0; c < cycles; ++c) {
        samples.insert(samples.end(), high, static_cast<std::int16_t>(amplitude));
        samples.insert(samples.end(), low, static_cast<std::int16_t>(-amplitude));
    }
}

void add_silence(std::vector<std::int16_t>& samples, int count)
{
    samples.insert(samples.end(), count, std::int16_t{0});
}

// With a unit of 24 a one takes 48 samples and a zero 24; an odd unit of 25 splits a zero into 12
// and 13, keeping its length exact. A pilot cycle is 61 samples whatever the unit.
std::vector<std::int16_t> data_stream(const std::string& pattern, int unit)
{
    std::vector<std::int16_t> samples;
    add_silence(samples, 300);
    for (char c : pattern) {
        switch (c) {
        case '1':
            add_square(samples, 1, unit, unit);
            break;
        case '0':
            add_square(samples, 1, unit / 2, unit - unit / 2);
            break;
        case 'w':
            // As long as a zero but at amplitude 300, so time passes without a detected event.
            add_square(samples, 1, unit / 2, unit - unit / 2, 300);
            break;
        case 'p':
            add_square(samples, 1, 30, 31);
            break;
        case 's':
            add_silence(samples, 200);
            break;
        default:
            throw std::invalid_argument(std::string("unknown symbol in a data stream: ") + c);
        }
    }
    add_silence(samples, 2000);
    return samples;
}

}  // namespace harness
