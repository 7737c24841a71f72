// What the tool needs of the machine it runs on: chosen recordings, a modal
// message box, a window that shows the canvas, one message taken per pump
// step, and a quit indication. The core never sees which form is in use.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct Canvas;

struct Progress {
    long long position;  // samples analysed so far
    long long total;     // samples in the recording
    int blocks;          // blocks written so far
    bool last_ok;        // the checksum verdict of the latest block
    bool finished;       // the recording has been decoded
    int rescued = 0;     // blocks saved by the rescue pass so far
};

struct Platform {
    virtual ~Platform() = default;

    // The recordings to decode, as the file dialog would give them; none
    // when the user cancelled.
    virtual std::vector<std::string> choose_recordings() = 0;

    // A modal message box; returns when the user has dismissed it.
    virtual void message_box(std::string_view title, std::string_view text) = 0;

    // Shows the canvas as it stands (the window's paint copies it): at once,
    // or, for the pages of a running decode, at most at the screen's pace.
    enum class Pace { NOW, SCREEN };
    virtual void present(const Canvas& canvas, Pace pace) = 0;

    // Takes and handles at most one waiting message. Returns true when that
    // message was the quit message: the run must then end at once.
    virtual bool pump_messages() = 0;

    // The window's title; nothing where there is no window.
    virtual void set_title(std::string_view title) = 0;

    // How far the run has come, for a person watching; called once per page
    // and after every block.
    virtual void report_progress(const Progress& progress) = 0;

    // The exit status after the quit message ended a run.
    virtual int quit_status() const = 0;

    // Recordings dropped on the window since the last call, to be decoded
    // after those already queued; none where there is no window.
    virtual std::vector<std::string> take_dropped() { return {}; }
};
