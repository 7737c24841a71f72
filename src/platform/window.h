// The window form of the platform, built with FLTK: a single window whose
// client area shows the canvas, a menu with Exit and About, the open-file
// dialog and modal message boxes.
//
// Decoding runs on the window's own thread, so the window is serviced only
// when the run asks for it: every event that FLTK delivers becomes a message
// in a queue, and each pump step handles at most one of them.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

class Fl_Double_Window;
class Fl_Menu_Bar;
class CanvasView;

enum class WindowMessage {
    ABOUT,   // Help / About ...
    EXIT,    // File / Exit
    CLOSE,   // the window's close box
    QUIT,    // the window is gone: the run must end
};

struct WindowPlatform final : Platform {
    std::vector<std::string> recordings;  // named on the command line; the file dialog when none
    std::vector<std::string> dropped;     // dropped on the window, not yet taken by the run
    std::deque<WindowMessage> queue;
    Fl_Double_Window* window = nullptr;
    Fl_Menu_Bar* menu = nullptr;
    CanvasView* view = nullptr;
    std::vector<unsigned char> frame;  // the canvas as top-down RGB, what the window shows
    double last_present = -1.0;
    double present_interval = 1.0 / 60.0;  // show pages at the screen's pace

    WindowPlatform();
    ~WindowPlatform() override;

    std::vector<std::string> choose_recordings() override;
    void message_box(std::string_view title, std::string_view text) override;
    void present(const Canvas& canvas, Pace pace) override;
    bool pump_messages() override;
    void set_title(std::string_view title) override;
    void report_progress(const Progress& progress) override;
    int quit_status() const override;
    std::vector<std::string> take_dropped() override;

    // Shows the canvas now, whatever the pace.
    void show_now(const Canvas& canvas);
};

// True when a display can be opened for the window form.
bool display_available();

// Runs the About box modally: decoding waits until it is dismissed.
void run_about_box(Fl_Double_Window* owner);
