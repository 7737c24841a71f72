// Start-up, run set-up, the block loop and shutdown of one run.
#pragma once

#include <string>

struct Morvane;
struct Platform;

// Exit statuses of the program.
constexpr int EXIT_NORMAL = 0;
constexpr int EXIT_FAILURE_STATUS = 1;  // a fatal error, no memory, a read error
constexpr int EXIT_USAGE = 2;

struct RunSettings {
    std::string snapshot;  // absolute path of a PNG to save at the end, or empty
    bool rescue = true;    // failed blocks are decoded again by the rescue pass
    // The scope is drawn (a window shows it, or a snapshot is saved); without
    // a picture the decoding's reports are ignored, and the files are the same.
    bool picture = true;
};

// The sample store, the display and the detector start afresh for a run on
// the open recording (`run.store.wav_file`); the canvas must exist.
void set_up_decoding(Morvane& run);

// Decodes the recording the platform names. Returns the exit status.
int run_morvane(Morvane& run, Platform& platform, const RunSettings& settings);
