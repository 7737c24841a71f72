#include "platform/console.h"

#include <windows.h>

#include <io.h>
#include <shellapi.h>

#include <atomic>
#include <csignal>
#include <cstdio>

#include "platform/wide_text.h"

namespace {

// The one piece of state the console's handler thread touches: the signal
// that asked the run to end, or 0.
std::atomic<int> quit_signal{0};

BOOL WINAPI post_quit(DWORD event)
{
    const bool interrupt = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
    int expected = 0;
    quit_signal.compare_exchange_strong(expected, interrupt ? SIGINT : SIGTERM);
    if (interrupt)
        return TRUE;
    // Windows ends the process as soon as this handler returns from a
    // console being closed: wait here while the run finishes its files and
    // exits (Windows allows some seconds for it).
    Sleep(INFINITE);
    return TRUE;
}

}  // namespace

std::vector<std::string> program_arguments(int, char**)
{
    // The narrow argv holds the names in the ANSI code page; the wide
    // command line has them whole.
    std::vector<std::string> arguments;
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide)
        return arguments;
    for (int i = 1; i < count; ++i)
        arguments.push_back(narrow(wide[i]));
    LocalFree(wide);
    // Names written to the console come out right.
    SetConsoleOutputCP(CP_UTF8);
    return arguments;
}

bool stderr_is_terminal()
{
    return _isatty(_fileno(stderr)) != 0;
}

void install_quit_signals()
{
    SetConsoleCtrlHandler(post_quit, TRUE);
}

int quit_signal_received()
{
    return quit_signal.load();
}
