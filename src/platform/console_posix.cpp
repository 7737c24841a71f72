#include "platform/console.h"

#include <unistd.h>

#include <csignal>

namespace {

// The one piece of state a signal handler may touch: the signal that asked
// the run to end, or 0.
volatile std::sig_atomic_t quit_signal = 0;

extern "C" void post_quit(int signal_number)
{
    quit_signal = signal_number;
}

}  // namespace

std::vector<std::string> program_arguments(int argc, char** argv)
{
    return std::vector<std::string>(argv + 1, argv + argc);
}

bool stderr_is_terminal()
{
    return ::isatty(STDERR_FILENO) != 0;
}

void install_quit_signals()
{
    struct sigaction action {};
    action.sa_handler = post_quit;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

int quit_signal_received()
{
    return quit_signal;
}
