#include "app/run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "app/block_loop.h"
#include "app/fatal_error.h"
#include "app/morvane.h"
#include "app/output_folder.h"
#include "app/read_stretch.h"
#include "app/recording_format.h"
#include "app/run_reports.h"
#include "platform/platform.h"
#include "platform/version.h"
#include "scope/colours.h"
#include "scope/font.h"
#include "scope/layout.h"
#include "scope/png_writer.h"

namespace {

const char* const NO_FILE_MESSAGE = "Файл не найден!";  // "file not found"

void close_streams(Morvane& run)
{
    if (run.store.wav_file) {
        std::fclose(run.store.wav_file);
        run.store.wav_file = nullptr;
    }
    close_run_log(run.log);
    close_tap_file(run.tap);
}

// The window's first picture: a few corner marks and a greeting on the fresh
// (black) canvas, then the whole picture in the page colour.
void prepare_canvas(Morvane& run, Platform& platform)
{
    Canvas& canvas = run.canvas;
    create_canvas(canvas);
    select_pen(canvas, TEXT_BLACK);
    const std::int32_t top = canvas.canvas_height - 1;
    const std::int32_t right = canvas.canvas_width - 1;
    // The corner segments, given in device rows counted from the top.
    draw_segment(canvas, 0, flip_y(canvas, 549), 1, flip_y(canvas, 548));
    draw_segment(canvas, 1, flip_y(canvas, 548), 1, flip_y(canvas, 549));
    draw_segment(canvas, 0, flip_y(canvas, 0), 0, flip_y(canvas, 1));
    draw_segment(canvas, right, flip_y(canvas, 549), right, flip_y(canvas, 550));
    draw_segment(canvas, right, flip_y(canvas, 0), right, flip_y(canvas, 1));
    text_out(canvas, 0, (canvas.canvas_height - FONT_HEIGHT) / 2, "Hello World!", TEXT_BLACK);
    platform.present(canvas, Platform::Pace::NOW);

    fill_box(canvas, 0, 0, right, top, PAGE_YELLOW);
    // The marker region is emptied at every page; the canvas keeps track of
    // what is drawn there so that emptying it costs only that.
    keep_band(canvas, LAYOUT.upper_bottom, PAGE_YELLOW);
    platform.present(canvas, Platform::Pace::NOW);
    platform.set_title(WINDOW_TITLE);
}

// Opens the recording for reading. Returns false, with `error` telling the
// user why, when there is none to read: nothing chosen, no such file, a file
// that cannot be opened, or a folder.
bool open_recording(Morvane& run, const std::string& recording, std::string& error)
{
    if (recording.empty()) {
        error = "no recording was chosen";
        return false;
    }
    run.store.wav_file = std::fopen(recording.c_str(), "rb");
    if (!run.store.wav_file) {
        error = recording + ": " + std::strerror(errno);
        return false;
    }
    struct stat info {};
    if (::fstat(::fileno(run.store.wav_file), &info) == 0 && S_ISDIR(info.st_mode)) {
        std::fclose(run.store.wav_file);
        run.store.wav_file = nullptr;
        error = recording + " is a folder, not a recording";
        return false;
    }
    return true;
}

// A WAV file whose samples are not what every recording is read as is still
// decoded as raw samples; the user learns why it gives nothing useful.
void warn_of_foreign_format(Morvane& run, const std::string& recording)
{
    const std::string format = foreign_wav_format(::fileno(run.store.wav_file));
    if (format.empty())
        return;
    std::fprintf(stderr,
                 "morvane: warning: %s is a WAV file of %s, but every recording is read as mono 16-bit "
                 "samples at 48000 per second; convert it first, for example with "
                 "sox IN.wav -r 48000 -c 1 -b 16 OUT.wav\n",
                 recording.c_str(), format.c_str());
    write_log_note(run.log, "\nWarning: the recording is a WAV file of " + format +
                                "; it is read as mono 16-bit samples at 48000 per second");
}


// The recording's length in bytes; -1 when it cannot be told (a pipe, say).
long long recording_bytes(std::FILE* file)
{
    struct stat info {};
    if (::fstat(::fileno(file), &info) != 0 || !S_ISREG(info.st_mode))
        return -1;
    return static_cast<long long>(info.st_size);
}

}  // namespace

// The sample store, the display and the detector start afresh.
void set_up_decoding(Morvane& run)
{
    set_noname(run.tap);
    run.scope.scope_x = 0;
    forget_levels(run.detector);
    run.decoder.block_start = 0;
    run.completion.prev_block_end = 0;
    prime_samples(run.store);
    run.scope.page_origin = position_of_slot(run.store, run.store.cursor);
    clear_speed_panel(run.scope, run.canvas);
    run.detector.edge_ring = EdgeRing{};
    run.completion.prev_was_header = false;
}

int run_morvane(Morvane& run, Platform& platform, const RunSettings& settings)
{
    prepare_canvas(run, platform);

    if (!allocate_sample_buf(run.store) || !allocate_bit_buf(run.bits)) {
        std::fputs("Not enought memory!\n", stdout);
        return EXIT_FAILURE_STATUS;
    }

    const std::string recording = platform.choose_recording();
    std::string error;
    if (!open_recording(run, recording, error))
        return fatal_error(platform, NO_FILE_MESSAGE, error);
    // The rescue pass reads stretches again through a stream of its own; a
    // recording that cannot be opened twice (or read twice, as a pipe) is
    // decoded without it.
    std::shared_ptr<std::FILE> again;
    if (settings.rescue)
        again.reset(std::fopen(recording.c_str(), "rb"), [](std::FILE* file) {
            if (file)
                std::fclose(file);
        });

    // Nothing is written anywhere unless the output folder is there to take it.
    std::string folder;
    if (!output_folder_name(recording, folder)) {
        close_streams(run);
        return fatal_error(platform, "Filename must have extension!",
                           recording + " has no extension (such as .wav); the output folder is named after "
                                       "the part of the name before it");
    }
    if (!enter_output_folder(folder, error)) {
        close_streams(run);
        return fatal_error(platform, "Can't create output folder!", error);
    }
    if (!open_run_log(run.log)) {
        const std::string reason = std::strerror(errno);
        close_streams(run);
        return fatal_error(platform, "Can't create Log File!", folder + "/Log.txt: " + reason);
    }

    warn_of_foreign_format(run, recording);
    if (!settings.picture)
        run.events = &run.quiet_display;
    set_up_decoding(run);
    if (again && recording_bytes(again.get()) >= 0)
        run.completion.read_stretch = [again](std::int64_t first, std::int32_t count, std::vector<float>& samples,
                                              std::string& reason) {
            return read_stretch(again.get(), first, count, samples, reason);
        };
    const long long bytes = recording_bytes(run.store.wav_file);
    const long long total_samples = bytes > 0 ? bytes / 2 : 0;
    connect_display(run, platform, total_samples);
    int quit_status = -1;
    try {
        run_block_loop(run, platform, total_samples);
    } catch (const QuitRequested&) {
        // The user ended the run: what was written so far is complete on disc.
        quit_status = platform.quit_status();
    }

    const bool read_error = report_read_error(run, recording);
    const bool too_long = report_too_long(run, recording);
    // The TAP file being written is complete only when the recording was
    // decoded to its end; otherwise a file of an earlier run stays as it was.
    if (quit_status >= 0 || read_error || too_long)
        close_tap_file_early(run.tap);
    else
        close_tap_file(run.tap);
    report_incomplete_files(run, folder);
    close_streams(run);
    const bool lost = report_lost_output(run, folder);
    report_rescued(run);
    if (quit_status < 0 && !read_error)
        report_no_blocks(run, recording, bytes);

    int status = read_error || too_long || lost ? EXIT_FAILURE_STATUS : EXIT_NORMAL;
    if (quit_status >= 0)
        status = quit_status;
    if (!settings.snapshot.empty()) {
        if (!save_png(run.canvas, settings.snapshot, error)) {
            std::fprintf(stderr, "morvane: %s\n", error.c_str());
            status = EXIT_FAILURE_STATUS;
        }
    }
    return status;
}
