// A private X display for the window tests: a virtual frame buffer started
// for the test, and the few things a person does with the window.
#pragma once

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace x_session {

struct Server {
    pid_t pid = -1;
    std::vector<pid_t> programs;  // started on this display; ended with it
    std::string display_name;  // ":N"
    Display* display = nullptr;

    // Starts Xvfb on a free display; false when it cannot be had.
    bool start();
    bool start_on(int number);
    void stop();
    ~Server();
};

// Starts morvane with DISPLAY set, in `folder` (its output goes to
// morvane-output.txt there); returns its pid.
pid_t start_program(Server& server, const std::string& folder, const std::vector<std::string>& args);

// Waits for the process to end; returns its exit status, or -1 on a signal
// or after `timeout_seconds`.
int wait_exit(pid_t pid, double timeout_seconds);

// The top-level window whose title is `title`, waiting up to the timeout.
Window find_window(Display* display, const std::string& title, double timeout_seconds);

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb&) const = default;
};

// A pixel of the window's client area.
Rgb pixel(Display* display, Window window, int x, int y);

// Waits until the pixel shows the colour; false after the timeout.
bool wait_pixel(Display* display, Window window, int x, int y, Rgb colour, double timeout_seconds);

// Presses and releases a key (an X keysym name like "Return" or "f"), with
// Alt held when asked; the pointer is moved over the window first so that it
// has the keyboard.
void press_key(Display* display, Window window, const char* key, bool alt = false);

// Opens a menu of the window's menu bar with Alt and its key, and waits until
// the menu shows (a new window on the screen); false after the timeout.
bool open_menu(Display* display, Window window, const char* key, double timeout_seconds);

// What the close box does: asks the window to delete itself.
void close_window(Display* display, Window window);

// Drops files on the middle of the window the way a file manager does (the
// XDND protocol, offering them as text/uri-list): the window must accept
// the drop, fetch the list and say it is finished. `uri_list` is the list as
// sent, one URI per line. False when any step does not come before the timeout.
bool drop_uri_list(Display* display, Window window, const std::string& uri_list, double timeout_seconds);

// CPU time the process has used so far, in clock ticks.
long cpu_ticks(pid_t pid);

void sleep_seconds(double seconds);

// Polls `done` every few milliseconds until it holds; false after the timeout.
bool wait_until(const std::function<bool()>& done, double timeout_seconds);

}  // namespace x_session
