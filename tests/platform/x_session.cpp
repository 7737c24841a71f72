/*
 * Runs a private Xvfb server for a test, starts the program on it, and plays the user by sending X
 * requests and synthetic input. A Server must be started first, because its display connection
 * serves the window functions and its process list ends the programs along with it. The usual path
 * is start_program, then find_window for a viewable window, then keys, pixels, a drop or a close
 * request, and finally wait_exit. Nothing here is notified of what the program does, so waiting
 * means polling a condition against a steady-clock deadline.
 */
#include "x_session.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

// The condition is tested before the clock, so it runs at least once even with a zero timeout, and
// a result that comes during the last sleep still counts.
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
    // The process id spreads parallel test runs over different numbers. Process 1234 gives 1234 %
    // 400 = 34, so it tries displays 134 to 173.
    for (int number = base; number < base + 40; ++number) {
        if (start_on(number))
            return true;
        // A failed attempt may leave a server process that never accepted a connection. It has to
        // be ended here, before the next start_on overwrites pid.
        stop();
    }
    return false;
}

// Closes the connection before ending the server, because Xlib exits the whole process when it
// finds a connection broken. Both members are reset, so a second call, such as the destructor's
// after a failed start, does nothing.
void Server::stop()
{
    if (display)
        XCloseDisplay(display);
    display = nullptr;
    // The guard matters: kill with -1 would signal every process this user may signal.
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
    // The child sends the server's messages to /dev/null and becomes Xvfb. If exec fails it leaves
    // with _exit, so the copied test process runs no exit handlers, and the parent sees an early
    // end like that of a taken number.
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
    // The server needs a moment before it accepts connections, so this tries up to 500 times, 10
    // ms apart, about five seconds besides the time of the calls.
    for (int i = 0; i < 500; ++i) {
        int status = 0;
        // A match means the child has ended and is already reaped, so its pid must be forgotten or
        // stop() would signal a number that is no longer ours.
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            pid = -1;  // it gave up: the number is taken
            return false;
        }
        display = XOpenDisplay(display_name.c_str());
        if (display) {
            // The handler is global to the process, so it covers every display connection the test
            // opens.
            XSetErrorHandler(ignore_x_error);
            return true;
        }
        sleep_seconds(0.01);
    }
    return false;
}

// Programs are killed outright and before the server, so a test that stops early leaves none
// running on a display that is going away.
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
        // The folder is entered before the log is opened and the program executed, so the log,
        // relative arguments such as "tape.raw" and a relative program path all resolve there.
        // Status 126 marks a missing folder, 127 a program that could not be executed.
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
        // execv finds the end of the list by this null pointer.
        argv.push_back(nullptr);
        ::execv(MORVANE_BINARY, argv.data());
        ::_exit(127);
    }
    server.programs.push_back(pid);
    return pid;
}

// Success reaps the process, so call this once per pid and read cpu_ticks before it.
int wait_exit(pid_t pid, double timeout_seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_seconds);
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        // The kill comes first so that the blocking waitpid after it can return.
        if (std::chrono::steady_clock::now() > end) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            return -1;
        }
        sleep_seconds(0.01);
    }
}

namespace {

// Searches depth first and returns the first window whose name equals the title exactly, or 0. It
// looks below the top level too, since a window manager may wrap a program's window in a frame. A
// window that vanishes midway just fails its query.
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
            // A window can carry its title before it is mapped. Handing it out then would make
            // later focus and image requests fail, so the search goes on until it is viewable.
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
    // Real components lie in 0 to 255, so this value equals no colour a test asks for, and
    // wait_pixel simply tries again.
    if (!image)
        return {-1, -1, -1};
    // The shifts below rely on the 24-bit screen layout with red in the high byte: 0x0064FF
    // becomes 0, 100, 255.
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

namespace {

// The windows shown on the screen: the root's children that are viewable.
int shown_windows(Display* display)
{
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return 0;
    int shown = 0;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable)
            ++shown;
    }
    if (children)
        XFree(children);
    return shown;
}

}  // namespace

bool open_menu(Display* display, Window window, const char* key, double timeout_seconds)
{
    XSync(display, False);
    // The count must be taken before the key is sent; otherwise a menu that opens quickly would
    // already be included and the wait would never see an increase.
    const int before = shown_windows(display);
    press_key(display, window, key, true);
    return wait_until([&] { return shown_windows(display) > before; }, timeout_seconds);
}

// XTest input goes to the server as if typed, without naming a window, so the focus decides who
// receives it. That is why the window's centre is translated to screen coordinates and the focus
// is set first.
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
    // Keycode 0 means no key, so it doubles as the sign that Alt is not wanted.
    const KeyCode held = alt ? XKeysymToKeycode(display, XK_Alt_L) : 0;
    const KeyCode code = XKeysymToKeycode(display, XStringToKeysym(key));
    if (held)
        XTestFakeKeyEvent(display, held, True, CurrentTime);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    // Alt goes down first and comes up last, so the key is seen with it held. Left down, it would
    // alter each later key press, since the server keeps the state.
    if (held)
        XTestFakeKeyEvent(display, held, False, CurrentTime);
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
    // With an empty event mask the event goes to the client that created the window, so no window
    // manager is needed. It is only a request: the program decides when to end, and wait_exit
    // observes that.
    XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
}

namespace {

// The drag source's side of XDND: an unmapped window of ours that owns the
// XdndSelection and talks to the target with client messages.
struct DragSource {
    Display* display;
    Window target;
    Window window;
    std::string data;
    // Uses display, so it must stay declared after it. The other four members are filled by
    // position in drop_uri_list, so their order matters too.
    Atom uri_list = XInternAtom(display, "text/uri-list", False);

    void send(const char* message, long l1, long l2, long l3, long l4) const
    {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.display = display;
        event.xclient.window = target;
        event.xclient.message_type = XInternAtom(display, message, False);
        event.xclient.format = 32;
        // The first word names our window in every message, which tells the target where to send
        // its replies.
        event.xclient.data.l[0] = static_cast<long>(window);
        event.xclient.data.l[1] = l1;
        event.xclient.data.l[2] = l2;
        event.xclient.data.l[3] = l3;
        event.xclient.data.l[4] = l4;
        XSendEvent(display, target, False, NoEventMask, &event);
        XFlush(display);
    }

    // Hands the list to the target when it asks for the selection.
    void answer(const XSelectionRequestEvent& request) const
    {
        XEvent reply{};
        reply.xselection.type = SelectionNotify;
        reply.xselection.display = display;
        reply.xselection.requestor = request.requestor;
        reply.xselection.selection = request.selection;
        reply.xselection.target = request.target;
        reply.xselection.time = request.time;
        reply.xselection.property = request.property;
        // The data must be in the property before the notification is sent, because the
        // notification tells the requestor to read it.
        XChangeProperty(display, request.requestor, request.property, request.target, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
        XSendEvent(display, request.requestor, False, NoEventMask, &reply);
        XFlush(display);
    }

    // Handles our events until a client message of the kind named comes;
    // returns its first data word after the window, or -1 after the timeout.
    long wait_for(const char* message, double timeout_seconds) const
    {
        const Atom wanted = XInternAtom(display, message, False);
        long result = -1;
        wait_until(
            [&] {
                // XNextEvent blocks on an empty queue, so it is called only while events are
                // pending; otherwise the timeout could not take effect.
                while (XPending(display) > 0) {
                    XEvent event;
                    XNextEvent(display, &event);
                    // The target usually asks for the list between XdndDrop and XdndFinished.
                    // Unless it is answered inside this wait, the target could not finish.
                    if (event.type == SelectionRequest && event.xselectionrequest.owner == window)
                        answer(event.xselectionrequest);
                    if (event.type == ClientMessage && event.xclient.window == window &&
                        event.xclient.message_type == wanted) {
                        result = event.xclient.data.l[1];
                        return true;
                    }
                }
                return false;
            },
            timeout_seconds);
        return result;
    }
};

// The XDND version the window speaks (its XdndAware property), 0 if none.
long xdnd_version(Display* display, Window window)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* value = nullptr;
    long version = 0;
    // Asks for one 32-bit item of whatever type. Xlib hands such items back as longs, hence the
    // cast below.
    if (XGetWindowProperty(display, window, XInternAtom(display, "XdndAware", False), 0, 1, False, AnyPropertyType,
                           &type, &format, &count, &after, &value) == Success &&
        value && count == 1 && format == 32)
        version = *reinterpret_cast<long*>(value);
    if (value)
        XFree(value);
    return version;
}

}  // namespace

bool drop_uri_list(Display* display, Window window, const std::string& uri_list, double timeout_seconds)
{
    // Both sides must speak the version used, so the lower one wins: a target with 4 gets 4. A
    // window without the property yields 0 and is refused before anything is created.
    const long version = std::min(xdnd_version(display, window), 5L);
    if (version < 3)
        return false;
    const Window root = DefaultRootWindow(display);
    DragSource source{display, window, XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0), uri_list};
    // Ownership comes before the first message, so the target can request the list as soon as it
    // hears of the drag.
    XSetSelectionOwner(display, XInternAtom(display, "XdndSelection", False), source.window, CurrentTime);
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, window, &attributes);
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(display, window, root, attributes.width / 2, attributes.height / 2, &x, &y, &child);

    // The version sits in the top byte, so 5 is sent as 0x05000000. The low bit stays clear
    // because the single type offered fits in the message itself.
    source.send("XdndEnter", version << 24, static_cast<long>(source.uri_list), 0, 0);
    // The pointer position is packed in screen coordinates, x in the high half: 512, 384 becomes
    // 0x02000180.
    source.send("XdndPosition", 0, (static_cast<long>(x) << 16) | y, CurrentTime,
                static_cast<long>(XInternAtom(display, "XdndActionCopy", False)));
    const long status = source.wait_for("XdndStatus", timeout_seconds);
    bool done = false;
    // Bit 0 is the target's acceptance. The sign test is needed as well, since the timeout value
    // -1 has that bit set.
    if (status >= 0 && (status & 1)) {
        source.send("XdndDrop", 0, CurrentTime, 0, 0);
        done = source.wait_for("XdndFinished", timeout_seconds) >= 0;
    } else {
        // Ends the drag on the target's side, whether it refused or never replied.
        source.send("XdndLeave", 0, 0, 0, 0);
    }
    // Destroying the window also gives up the selection, so this has to wait until the target is
    // done with it.
    XDestroyWindow(display, source.window);
    XSync(display, False);
    return done;
}

long cpu_ticks(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The program name stands in parentheses and may itself contain spaces or a parenthesis, so
    // the fields are counted from the last one. A process that is gone gives empty text and thus
    // -1.
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    long utime = 0, stime = 0;
    // The text now starts at field 3, the state, so the counter starts there too. Fields 14 and 15
    // are user and system time.
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            utime = std::stol(field);
        if (i == 15)
            stime = std::stol(field);
    }
    return utime + stime;
}

}  // namespace x_session
