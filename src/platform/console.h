// The console a headless run is started from: its arguments, whether stderr
// is a terminal, and the requests to end the run (SIGINT and SIGTERM on
// Linux; Ctrl+C, Ctrl+Break and closing the console window on Windows).
#pragma once

#include <string>
#include <vector>

// The arguments after the program's name, in UTF-8. On Windows they are
// taken from the wide command line, whatever the code page.
std::vector<std::string> program_arguments(int argc, char** argv);

bool stderr_is_terminal();

// From now on an end request posts the quit message: the next page ends the
// run with every file complete on disc.
void install_quit_signals();
// The signal number that asked the run to end, or 0. A request from the
// Windows console counts as SIGINT (Ctrl+C, Ctrl+Break) or SIGTERM (the
// console closed, the user logging off or the system shutting down).
int quit_signal_received();
