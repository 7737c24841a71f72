#include "app/run.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "app/block_loop.h"
#include "app/fatal_error.h"
#include "app/morvane.h"
#include "decoder/rescue/other_track.h"
#include "app/other_blocks.h"
#include "app/output_folder.h"
#include "app/run_reports.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "platform/version.h"
#include "scope/colours.h"
#include "scope/font.h"
#include "scope/layout.h"
#include "scope/png_writer.h"
#include "signal/channel_choice.h"
#include "signal/recording_reader.h"
#include "signal/wav_header.h"

namespace {

const char* const NO_FILE_MESSAGE = "Файл не найден!";  // "file not found"

void close_streams(Morvane& run)
{
    if (run.store.wav_file) {
        std::fclose(run.store.wav_file);
        run.store.wav_file = nullptr;
    }
    close_recording_reader(run.store.reader);
    close_run_log(run.log);
    close_tap_file(run.tap);
}

}  // namespace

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

namespace {

// Opens the recording for reading. Returns false, with `error` telling the
// user why, when there is none to read: nothing chosen, no such file, a file
// that cannot be opened, or a folder.
bool open_recording_file(Morvane& run, const std::string& recording, std::string& error)
{
    if (recording.empty()) {
        error = "no recording was chosen";
        return false;
    }
    run.store.wav_file = open_file(recording, "rb");
    if (!run.store.wav_file) {
        const int code = errno;
        // Windows does not open a folder as a file at all.
        if (file_kind(recording) == FileKind::FOLDER)
            error = recording + " is a folder, not a recording";
        else
            error = recording + ": " + std::strerror(code);
        return false;
    }
    if (open_file_kind(run.store.wav_file) == FileKind::FOLDER) {
        std::fclose(run.store.wav_file);
        run.store.wav_file = nullptr;
        error = recording + " is a folder, not a recording";
        return false;
    }
    return true;
}

// How the recording is to be read: raw by the store from the open file, or
// converted by the reader (the file is then closed here). Returns false,
// with `error` set, for a recording that cannot be decoded as asked; a
// warning for the user may be left in `warning`.
bool choose_reading(Morvane& run, const std::string& recording, const ReaderSettings& settings, std::string& error,
                    std::string& warning)
{
    std::string message;
    switch (open_recording_reader(run.store.reader, recording, settings, message)) {
    case OpenOutcome::FAILED:
        error = recording + ": " + message;
        return false;
    case OpenOutcome::CONVERTED:
        std::fclose(run.store.wav_file);
        run.store.wav_file = nullptr;
        return true;
    case OpenOutcome::RAW:
        warning = message;
        return true;
    }
    return true;
}

// A file that libsndfile takes for audio it cannot read is still decoded as
// raw samples, as every recording once was; the user learns why it gives
// nothing useful and how to convert it.
void warn_of_unreadable_audio(Morvane& run, const std::string& recording, const std::string& reason)
{
    if (reason.empty())
        return;
    std::fprintf(stderr,
                 "morvane: warning: %s cannot be read as audio (%s); it is read as raw mono 16-bit samples at "
                 "48000 per second. Convert it first, for example with sox IN -r 48000 -c 1 -b 16 OUT.wav "
                 "or ffmpeg -i IN -ar 48000 -ac 1 OUT.wav\n",
                 recording.c_str(), reason.c_str());
    write_log_note(run.log, "\nWarning: the recording cannot be read as audio (" + reason +
                                "); it is read as raw mono 16-bit samples at 48000 per second");
}

// The folder of a recording of the same name as one decoded before it in the
// command: one of its own (which the user is told of), so that the second
// never replaces the first one's files.
std::string own_folder(const std::string& recording, const std::string& folder, std::vector<std::string>& folders)
{
    const std::string own = folder_of_its_own(folder, recording, folders);
    if (own != folder)
        std::fprintf(stderr, "morvane: %s: the folder %s already holds another recording's output of this run; "
                     "this one goes into %s\n", recording.c_str(), folder.c_str(), own.c_str());
    folders.push_back(own);
    return own;
}

// The recording's length in bytes; -1 when it cannot be told (a pipe, say).
long long recording_bytes(std::FILE* file)
{
    return open_file_size(file);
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

int run_morvane(Morvane& run, Platform& platform, const RunSettings& settings, const std::string& recording,
                bool* quit, std::vector<std::string>* folders)
{
    if (quit)
        *quit = false;
    if (!allocate_sample_buf(run.store) || !allocate_bit_buf(run.bits)) {
        std::fputs("Not enought memory!\n", stdout);
        return EXIT_FAILURE_STATUS;
    }

    std::string error;
    if (!open_recording_file(run, recording, error))
        return fatal_error(platform, NO_FILE_MESSAGE, error);
    std::string warning;
    if (!choose_reading(run, recording, settings.reader, error, warning)) {
        close_streams(run);
        return fatal_error(platform, "Can't read the recording!", error);
    }

    // The rescue pass and the decoder of other timings read stretches of the recording again, opening it anew
    // each time: only a regular file can be read twice (a pipe cannot), and
    // its path must still name it once the run is in its output folder.
    std::string again;
    if (settings.rescue || settings.tzx) {
        const std::string absolute = absolute_path(recording);
        if (file_kind(absolute) == FileKind::REGULAR)
            again = absolute;
    }

    // Nothing is written anywhere unless the output folder is there to take it.
    std::string folder;
    if (!output_folder_name(recording, folder)) {
        close_streams(run);
        return fatal_error(platform, "Filename must have extension!",
                           recording + " has no extension (such as .wav); the output folder is named after "
                                       "the part of the name before it");
    }
    if (folders && !folder.empty())
        folder = own_folder(recording, folder, *folders);
    if (!settings.output_dir.empty() && !folder.empty())
        folder = settings.output_dir + "/" + folder;
    if (!enter_output_folder(folder, settings.output_dir, error)) {
        close_streams(run);
        return fatal_error(platform, "Can't create output folder!", error);
    }
    if (!open_run_log(run.log)) {
        const std::string reason = std::strerror(errno);
        close_streams(run);
        return fatal_error(platform, "Can't create Log File!", folder + "/Log.txt: " + reason);
    }

    warn_of_unreadable_audio(run, recording, warning);
    const bool converted = run.store.reader.kind == RecordingKind::CONVERTED;
    if (converted)
        write_log_note(run.log, "\nRecording converted to 48000 Hz mono from " + run.store.reader.conversion);
    if (!settings.picture)
        run.events = &run.quiet_display;
    run.tape_image.enabled = settings.tzx;
    run.other_timings.enabled = settings.tzx;
    set_up_decoding(run);
    // A WAV file read raw begins with its header, which is not tape: the
    // image looks for signal from its audio data on.
    if (!converted)
        run.other_timings.examined_until = raw_audio_start(run.store.wav_file);
    // The stretches are read from the channel the first pass decoded.
    ReaderSettings reader = settings.reader;
    reader.channel = run.store.reader.channel;
    reader.judge_channels = false;
    if (!again.empty()) {
        // One source, kept open, serves the rescue and the decoder of other timings.
        const auto source = std::make_shared<StretchSource>(again, reader);
        const auto reread = [source](std::int64_t first, std::int32_t count, std::vector<float>& samples,
                                     std::string& reason) { return read_stretch(*source, first, count, samples, reason); };
        if (settings.rescue)
            run.completion.read_stretch = reread;
        if (settings.tzx)
            run.other_timings.read_stretch = reread;
        if (settings.tzx && converted) {
            run.other_timings.read_unconverted = [source](std::int64_t first, std::int32_t count,
                                                       std::vector<float>& samples, int& rate, std::string& reason) {
                return read_stretch_unconverted(*source, first, count, samples, rate, reason);
            };
            keep_recording_start(run.store);
        }
    }
    // For the rescue, where no --channel was named: each channel of a
    // recording whose channels were mixed (two tracks judged to hold one
    // tape, or more than two); or the other track of a stereo recording
    // whose tracks were judged to disagree, where it is the same signal as
    // the decoded one, in line with it (see decoder/rescue/other_track.h).
    const RecordingReader& decoded = run.store.reader;
    if (!again.empty() && settings.rescue && decoded.kind == RecordingKind::CONVERTED && decoded.channels >= 2 &&
        settings.reader.judge_channels) {
        const auto track = [&again, &reader](int channel) {
            ReaderSettings other = reader;
            other.channel = channel;
            const auto source = std::make_shared<StretchSource>(again, other);
            return StretchReader(
                [source](std::int64_t first, std::int32_t count, std::vector<float>& samples, std::string& reason) {
                    return read_stretch(*source, first, count, samples, reason);
                });
        };
        if (decoded.channel == CHANNEL_MIX && (decoded.channels > 2 || decoded.channel_correlation >= MIX_CORRELATION)) {
            for (int channel = 1; channel <= decoded.channels; ++channel)
                run.completion.other_channels.push_back(track(channel));
        } else if (decoded.channel != CHANNEL_MIX && decoded.channels == 2 && run.completion.read_stretch) {
            run.completion.other_channels.push_back(
                aligned_track(run.completion.read_stretch, track(3 - decoded.channel)));
        }
    }
    const long long bytes = converted ? 0 : recording_bytes(run.store.wav_file);
    long long total_samples = bytes > 0 ? bytes / 2 : 0;
    if (converted)
        total_samples = std::max<long long>(converted_length(run.store.reader), 0);
    connect_display(run, platform, total_samples);
    int quit_status = -1;
    try {
        run_block_loop(run, platform, total_samples);
    } catch (const QuitRequested&) {
        // The user ended the run: what was written so far is complete on disc.
        quit_status = platform.quit_status();
        if (quit)
            *quit = true;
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
    // The TZX image holds the whole tape: it is written only when the
    // recording was decoded to its end, and an earlier run's stays otherwise.
    const bool whole_tape = quit_status < 0 && !read_error && !too_long;
    const bool image_lost = whole_tape && !write_tape_image(run.tape_image, folder, position_of_slot(run.store, run.store.data_end));
    close_streams(run);
    const bool lost = report_lost_output(run, folder) || image_lost;
    if (quit_status < 0 && !read_error)
        report_no_blocks(run, recording, converted ? total_samples : bytes);
    report_summary(run, recording, folder);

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

int run_recordings(Platform& platform, const RunSettings& settings, std::vector<std::string> recordings)
{
    // Every run starts from the folder the program was started in, whatever
    // folder the run before it entered; the descriptor finds it again even
    // when it has been renamed.
    StartFolder start = remember_current_folder();
    int worst = EXIT_NORMAL;
    std::vector<std::string> folders;  // those used so far: one recording's each
    for (std::size_t i = 0; i == 0 || i < recordings.size(); ++i) {
        if (i > 0 && !return_to_folder(start)) {
            worst = std::max(worst, fatal_error(platform, "Can't create output folder!",
                                                std::string("cannot return to the starting folder: ") +
                                                    std::strerror(errno)));
            break;
        }
        auto run = std::make_unique<Morvane>();
        prepare_canvas(*run, platform);
        if (recordings.empty()) {
            recordings = platform.choose_recordings();
            if (recordings.empty()) {
                worst = fatal_error(platform, NO_FILE_MESSAGE, "no recording was chosen");
                break;
            }
        }
        bool quit = false;
        worst = std::max(worst, run_morvane(*run, platform, settings, recordings[i], &quit, &folders));
        if (quit)
            break;
        // Recordings dropped on the window meanwhile come after those queued.
        for (std::string& dropped : platform.take_dropped())
            recordings.push_back(std::move(dropped));
    }
    forget_folder(start);
    return worst;
}
