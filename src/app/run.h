// Start-up, run set-up, the block loop and shutdown of one run.
#pragma once

#include <string>
#include <vector>

#include "signal/recording_reader.h"

struct Morvane;
struct Platform;

// Exit statuses of the program.
constexpr int EXIT_NORMAL = 0;
constexpr int EXIT_FAILURE_STATUS = 1;  // a fatal error, no memory, a read error
constexpr int EXIT_USAGE = 2;

struct RunSettings {
    std::string snapshot;    // absolute path of a PNG to save at the end, or empty
    std::string output_dir;  // the folder the output folders go in; empty: the current one
    ReaderSettings reader;   // how recordings are read
    bool rescue = true;      // failed blocks are decoded again by the rescue pass
    bool tzx = true;         // the whole tape is written as a TZX image too
    // The scope is drawn (a window shows it, or a snapshot is saved); without
    // a picture the decoding's reports are ignored, and the files are the same.
    bool picture = true;
};

// The sample store, the display and the detector start afresh for a run on
// the open recording (`run.store.wav_file`, or `run.store.reader` when it is
// converted); the canvas must exist.
void set_up_decoding(Morvane& run);

// The window's first picture on the fresh canvas of a run.
void prepare_canvas(Morvane& run, Platform& platform);

// Decodes one recording into its output folder, on a prepared canvas.
// Returns the exit status; `quit`, when given, tells whether the user ended
// the run. `folders`, when given, holds the output folders that the
// recordings before it in the same command used: a recording whose folder is
// among them gets one of its own, which is added.
int run_morvane(Morvane& run, Platform& platform, const RunSettings& settings, const std::string& recording,
                bool* quit = nullptr, std::vector<std::string>* folders = nullptr);

// Decodes the recordings one after another, each with a fresh run, from the
// current directory; with none named, the platform is asked for them once
// the window shows. Returns the worst exit status of the runs; a run the user
// ended is the last.
int run_recordings(Platform& platform, const RunSettings& settings, std::vector<std::string> recordings);
