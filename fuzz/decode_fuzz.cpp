// Fuzz target: the whole decode of an arbitrary byte string taken as a
// recording, with the scope display drawing, in memory.
//
// Every input gets a fresh run set up the way run_morvane sets one up (see
// src/app/run.cpp), the bytes arrive through fmemopen as the recording read
// raw, the rescue pass reads them again, and the block loop runs to their
// end. The reports at the end of a run, which only print, are left out.
//
// Completed blocks write their TAP files and Log.txt into the current
// directory, so each run takes place in a private folder made under $TMPDIR
// (or /tmp) that is emptied after every input; the fuzzer's own working directory is restored
// in between, so relative corpus paths work. Give libFuzzer an absolute
// -artifact_prefix all the same: a crash is reported from inside the folder.
//
// Three kinds of input are not taken as they are:
// - one whose last byte is 0xA5 is decoded repeated over and over, to a
//   recording longer than one buffer load: the refill (the buffer moving under
//   the cursor, with a block running across the move) is reached too;
// - one that begins with "RIFF" or "FORM" is first given to the recording
//   reader as a file, and decoded converted when the reader takes it for
//   audio of another kind than the raw reading's (see decode below);
// - one that begins with "TAPE" describes a tape, which the synthesizer
//   renders and the decoder then reads back: arbitrary block bytes in a clean
//   signal reach the block completion paths that mutated audio seldom does.
//   After the mark come a speed byte, a style byte and the blocks, each a
//   length byte and that many bytes: the flag byte and the contents, to which
//   the synthesizer adds the right checksum (only the first kilobyte and
//   twelve blocks are rendered).

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/block_loop.h"
#include "app/morvane.h"
#include "app/run.h"
#include "platform/headless.h"
#include "scope/colours.h"
#include "synth/tape_synth.h"

namespace {

// The length of a repeated input, in bytes: past the refill mark of the
// sample buffer (SAMPLE_CAPACITY - HISTORY_SAMPLES slots).
constexpr std::size_t REPEATED_LENGTH = 2 * static_cast<std::size_t>(SAMPLE_CAPACITY) + 4096;
constexpr std::uint8_t REFILL_REQUEST = 0xA5;
// The most of a "TAPE" input that is rendered, and the most blocks.
constexpr std::size_t TAPE_BYTES_MAX = 1024;
constexpr std::size_t TAPE_BLOCKS_MAX = 12;
// The longest converted recording decoded: two minutes.
constexpr std::int64_t CONVERTED_SAMPLES_MAX = 2 * 60 * 48000;


std::string work_dir;  // the private temporary folder
int home_fd = -1;      // the fuzzer's own working directory

void remove_work_dir()
{
    if (!work_dir.empty())
        ::rmdir(work_dir.c_str());
}

void set_up_work_dir()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/morvane-fuzz-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        std::perror("morvane fuzz: mkdtemp");
        std::abort();
    }
    work_dir = pattern;
    home_fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (home_fd < 0) {
        std::perror("morvane fuzz: open .");
        std::abort();
    }
    std::atexit(remove_work_dir);
}

void change_dir(int result)
{
    if (result != 0) {
        std::perror("morvane fuzz: chdir");
        std::abort();
    }
}

// Deletes whatever the run wrote: TAP files and Log.txt, all in one level.
void empty_work_dir()
{
    DIR* dir = ::opendir(work_dir.c_str());
    if (!dir)
        return;
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
    ::closedir(dir);
}

void decode(const std::uint8_t* data, std::size_t size)
{
    auto run = std::make_unique<Morvane>();
    create_canvas(run->canvas);
    fill_box(run->canvas, 0, 0, run->canvas.canvas_width - 1, run->canvas.canvas_height - 1, PAGE_YELLOW);
    if (!allocate_sample_buf(run->store) || !allocate_bit_buf(run->bits))
        std::abort();

    // An input that begins as a WAV or AIFF file does goes to the reader
    // first, as such a recording does: converted when the reader takes it and
    // its announced length is short enough to decode quickly (a header may
    // make a few kilobytes last for hours), raw otherwise.
    bool converted = false;
    if (size >= 12 && (std::memcmp(data, "RIFF", 4) == 0 || std::memcmp(data, "FORM", 4) == 0)) {
        const std::string path = work_dir + "/input.audio";
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (!file || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0)
            std::abort();
        std::string message;
        converted = open_recording_reader(run->store.reader, path, ReaderSettings{}, message) ==
                    OpenOutcome::CONVERTED;
        const std::int64_t length = converted_length(run->store.reader);
        if (converted && (length < 0 || length > CONVERTED_SAMPLES_MAX)) {
            close_recording_reader(run->store.reader);
            converted = false;
        }
    }
    // fmemopen refuses an empty buffer: an empty recording is /dev/null.
    if (!converted) {
        run->store.wav_file = size ? ::fmemopen(const_cast<std::uint8_t*>(data), size, "rb")
                                   : std::fopen("/dev/null", "rb");
        if (!run->store.wav_file)
            std::abort();
    }
    if (!open_run_log(run->log))
        std::abort();

    set_up_decoding(*run);
    // The rescue pass reads stretches again: from the converted file as a run
    // does, or the raw bytes straight from memory.
    if (converted) {
        const std::string path = work_dir + "/input.audio";
        run->completion.read_stretch = [path](std::int64_t first, std::int32_t count, std::vector<float>& samples,
                                              std::string& error) {
            return read_stretch(path, ReaderSettings{}, first, count, samples, error);
        };
    } else {
        run->completion.read_stretch = [data, size](std::int64_t first, std::int32_t count,
                                                    std::vector<float>& samples, std::string&) {
            samples.clear();
            for (std::int64_t k = first; k < first + count && 2 * k + 1 < static_cast<std::int64_t>(size); ++k)
                samples.push_back(static_cast<float>(static_cast<std::int16_t>(data[2 * k] | data[2 * k + 1] << 8)));
            return true;
        };
    }
    HeadlessPlatform platform;
    const long long total_samples =
        converted ? static_cast<long long>(converted_length(run->store.reader)) : static_cast<long long>(size / 2);
    connect_display(*run, platform, total_samples);
    try {
        run_block_loop(*run, platform, total_samples);
    } catch (const QuitRequested&) {
        // Never posted by the quiet platform.
    }

    if (run->store.wav_file)
        std::fclose(run->store.wav_file);
    run->store.wav_file = nullptr;
    close_recording_reader(run->store.reader);
    close_run_log(run->log);
    close_tap_file(run->tap);
}

// The recording of the tape a "TAPE" input describes; false when the input
// holds no more than the mark.
bool render_tape(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& recording)
{
    if (size < 6)
        return false;
    synth::SynthOptions options;
    options.speed = 0.7 + data[4] / 255.0 * 0.7;  // 70 % to 140 %
    const std::uint8_t style = data[5];
    options.polarity = style & 1 ? -1 : 1;
    if (style & 0x0E)
        options.noise_db = 8.0 + 4.0 * ((style >> 1) & 7);
    options.smooth_hz = style & 0x10 ? 5000 : 0;
    options.dc_offset = style & 0x20 ? 3000 : 0;
    options.amplitude = style & 0x40 ? 600 : 20000;
    options.pilot_header = 300;
    options.pilot_data = 200;
    options.lead_in_ms = 10;
    options.pause_ms = style & 0x80 ? 0 : 30;

    // Bounded, so that one input renders to a few seconds at most.
    const std::size_t end = size < TAPE_BYTES_MAX ? size : TAPE_BYTES_MAX;
    std::vector<synth::Block> blocks;
    for (std::size_t at = 6; at < end && blocks.size() < TAPE_BLOCKS_MAX;) {
        const std::size_t length = data[at++];
        const std::size_t take = length < end - at ? length : end - at;
        if (take == 0) {
            blocks.emplace_back();  // only a pause
            continue;
        }
        blocks.push_back(synth::make_block(data[at], std::vector<std::uint8_t>(data + at + 1, data + at + take)));
        at += take;
    }
    std::string error;
    if (!synth::check_options(options, error)) {
        std::fprintf(stderr, "morvane fuzz: %s\n", error.c_str());
        std::abort();
    }
    recording = synth::wav_bytes(synth::synthesize_tap(blocks, options));
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    set_up_work_dir();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (work_dir.empty())
        set_up_work_dir();
    change_dir(::chdir(work_dir.c_str()));
    std::vector<std::uint8_t> tape;
    if (size >= 4 && std::memcmp(data, "TAPE", 4) == 0 && render_tape(data, size, tape)) {
        decode(tape.data(), tape.size());
    } else if (size > 0 && data[size - 1] == REFILL_REQUEST) {
        const std::size_t length = size > REPEATED_LENGTH ? size : REPEATED_LENGTH;
        std::unique_ptr<std::uint8_t[]> repeated(new std::uint8_t[length]);
        for (std::size_t at = 0; at < length; at += size)
            std::memcpy(repeated.get() + at, data, size < length - at ? size : length - at);
        decode(repeated.get(), length);
    } else {
        decode(data, size);
    }
    empty_work_dir();
    change_dir(::fchdir(home_fd));
    return 0;
}
