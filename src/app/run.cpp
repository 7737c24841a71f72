#include "app/run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "app/block_loop.h"
#include "app/fatal_error.h"
#include "app/morvane.h"
#include "app/output_folder.h"
#include "platform/platform.h"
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
    platform.set_title("ZX Morvane Tool v2.0");
}

// Creates the folder named after the recording in the current directory and
// enters it. An existing folder is reused; if it cannot be entered, the output
// goes to the current directory.
void enter_output_folder(const std::string& folder)
{
    ::mkdir(folder.c_str(), 0777);
    if (::chdir(folder.c_str()) != 0) {
        // Left as it is: the log and the TAP files go to the current directory.
    }
}

// The sample store, the display and the detector start afresh.
void set_up_decoding(Morvane& run)
{
    const std::uint8_t noname[] = {'N', 'o', 'n', 'a', 'm', 'e'};
    set_tap_name(run.tap, noname, 6);
    run.scope.scope_x = 0;
    run.detector.pair_level = 0.0f;
    run.detector.last_level = 0.0f;
    run.decoder.block_start = 0;
    run.completion.prev_block_end = 0;
    prime_samples(run.store);
    run.scope.page_origin = position_of_slot(run.store, run.store.cursor);
    clear_speed_panel(run.scope, run.canvas);
    run.detector.edge_ring = EdgeRing{};
    run.completion.prev_was_header = 0;
}

// The recording's length in samples, for the progress display; 0 when it
// cannot be told (a pipe, say).
long long recording_samples(std::FILE* file)
{
    struct stat info {};
    if (::fstat(::fileno(file), &info) != 0 || !S_ISREG(info.st_mode))
        return 0;
    return static_cast<long long>(info.st_size) / 2;
}

// A read error is never taken as data: decoding stopped where it happened.
bool report_read_error(Morvane& run, const std::string& recording)
{
    if (!run.store.read_failed)
        return false;
    std::fprintf(stderr, "morvane: read error in %s: %s; the rest of the recording was not decoded\n",
                 recording.c_str(), run.store.read_error.c_str());
    if (run.log.log_file)
        std::fprintf(run.log.log_file, "\nRead error: %s; the rest of the recording was not decoded\n",
                     run.store.read_error.c_str());
    return true;
}

}  // namespace

int run_morvane(Morvane& run, Platform& platform, const RunSettings& settings)
{
    prepare_canvas(run, platform);

    if (!allocate_sample_buf(run.store) || !allocate_bit_buf(run.bits)) {
        std::fputs("Not enought memory!\n", stdout);
        return EXIT_FAILURE_STATUS;
    }

    const std::string recording = platform.choose_recording();
    run.store.wav_file = recording.empty() ? nullptr : std::fopen(recording.c_str(), "rb");
    if (!run.store.wav_file)
        return fatal_error(platform, NO_FILE_MESSAGE);

    std::string folder;
    if (!output_folder_name(recording, folder)) {
        close_streams(run);
        return fatal_error(platform, "Filename must have extension!");
    }
    enter_output_folder(folder);
    if (!open_run_log(run.log)) {
        close_streams(run);
        return fatal_error(platform, "Can't create Log File!");
    }

    set_up_decoding(run);
    const long long total_samples = recording_samples(run.store.wav_file);
    connect_display(run, platform, total_samples);
    int quit_status = -1;
    try {
        run_block_loop(run, platform, total_samples);
    } catch (const QuitRequested&) {
        // The user ended the run: what was written so far is complete on disc.
        quit_status = platform.quit_status();
    }

    const bool read_error = report_read_error(run, recording);
    close_streams(run);

    int status = read_error ? EXIT_FAILURE_STATUS : EXIT_NORMAL;
    if (quit_status >= 0)
        status = quit_status;
    if (!settings.snapshot.empty()) {
        std::string error;
        if (!save_png(run.canvas, settings.snapshot, error)) {
            std::fprintf(stderr, "morvane: %s\n", error.c_str());
            status = EXIT_FAILURE_STATUS;
        }
    }
    return status;
}
