#include "x_session.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace x_session {

void sleep_seconds(double seconds)
{
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

bool wait_until(const std::function<bool()>& done, double timeout_seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_seconds);
    for (;;) {
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        sleep_seconds(0.005);
    }
}

namespace {

// A request that fails (a window that went away, say) must not end the test
// process, which is what Xlib's default handler does.
int ignore_x_error(Display*, XErrorEvent*)
{
    return 0;
}

}  // namespace

bool Server::start()
{
    if (::access("/usr/bin/Xvfb", X_OK) != 0)
        return false;
    // Display numbers of our own, well away from a desktop's; one in use makes
    // the server give up at once, and the next number is tried.
    const int base = 100 + static_cast<int>(::getpid() % 400);
    for (int number = base; number < base + 40; ++number) {
        if (start_on(number))
            return true;
        stop();
    }
    return false;
}

void Server::stop()
{
    if (display)
        XCloseDisplay(display);
    display = nullptr;
    if (pid > 0) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
    pid = -1;
}

bool Server::start_on(int number)
{
    display_name = ":" + std::to_string(number);
    pid = ::fork();
    if (pid == 0) {
        const int devnull = ::open("/dev/null", O_WRONLY);
        ::dup2(devnull, STDERR_FILENO);
        ::dup2(devnull, STDOUT_FILENO);
        ::execl("/usr/bin/Xvfb", "Xvfb", display_name.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    if (pid < 0)
        return false;
    for (int i = 0; i < 500; ++i) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            pid = -1;  // it gave up: the number is taken
            return false;
        }
        display = XOpenDisplay(display_name.c_str());
        if (display) {
            XSetErrorHandler(ignore_x_error);
            return true;
        }
        sleep_seconds(0.01);
    }
    return false;
}

Server::~Server()
{
    for (pid_t program : programs) {
        ::kill(program, SIGKILL);
        ::waitpid(program, nullptr, WNOHANG);
    }
    stop();
}

pid_t start_program(Server& server, const std::string& folder, const std::vector<std::string>& args)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(folder.c_str()) != 0)
            ::_exit(126);
        ::setenv("DISPLAY", server.display_name.c_str(), 1);
        // Keep the test runner's output pipes free of the program.
        const int log = ::open("morvane-output.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (log >= 0) {
            ::dup2(log, STDOUT_FILENO);
            ::dup2(log, STDERR_FILENO);
        }
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(MORVANE_BINARY));
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(MORVANE_BINARY, argv.data());
        ::_exit(127);
    }
    server.programs.push_back(pid);
    return pid;
}

int wait_exit(pid_t pid, double timeout_seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_seconds);
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (std::chrono::steady_clock::now() > end) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            return -1;
        }
        sleep_seconds(0.01);
    }
}

namespace {

Window search(Display* display, Window window, const std::string& title)
{
    char* name = nullptr;
    if (XFetchName(display, window, &name) && name) {
        const bool match = title == name;
        XFree(name);
        if (match)
            return window;
    }
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count))
        return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && !found; ++i)
        found = search(display, children[i], title);
    if (children)
        XFree(children);
    return found;
}

}  // namespace

Window find_window(Display* display, const std::string& title, double timeout_seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_seconds);
    do {
        XSync(display, False);
        if (Window w = search(display, DefaultRootWindow(display), title)) {
            XWindowAttributes attributes{};
            if (XGetWindowAttributes(display, w, &attributes) && attributes.map_state == IsViewable)
                return w;
        }
        sleep_seconds(0.02);
    } while (std::chrono::steady_clock::now() < end);
    return 0;
}

Rgb pixel(Display* display, Window window, int x, int y)
{
    XImage* image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image)
        return {-1, -1, -1};
    const unsigned long value = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return {static_cast<int>((value >> 16) & 0xFF), static_cast<int>((value >> 8) & 0xFF),
            static_cast<int>(value & 0xFF)};
}

bool wait_pixel(Display* display, Window window, int x, int y, Rgb colour, double timeout_seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_seconds);
    do {
        if (pixel(display, window, x, y) == colour)
            return true;
        sleep_seconds(0.02);
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

void press_key(Display* display, Window window, const char* key, bool alt)
{
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, window, &attributes);
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), attributes.width / 2,
                          attributes.height / 2, &x, &y, &child);
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    XSetInputFocus(display, window, RevertToPointerRoot, CurrentTime);
    XSync(display, False);
    const KeyCode alt_code = XKeysymToKeycode(display, XK_Alt_L);
    const KeyCode code = XKeysymToKeycode(display, XStringToKeysym(key));
    if (alt)
        XTestFakeKeyEvent(display, alt_code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    if (alt)
        XTestFakeKeyEvent(display, alt_code, False, CurrentTime);
    XSync(display, False);
}

void close_window(Display* display, Window window)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
}

long cpu_ticks(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            utime = std::stol(field);
        if (i == 15)
            stime = std::stol(field);
    }
    return utime + stime;
}

}  // namespace x_session
