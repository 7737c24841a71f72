// The one way the tool stops on a condition it cannot go on from.
#pragma once

#include <string_view>

struct Platform;

// Shows the text in a modal "System Error!" box and returns the exit status
// for the caller to end the run with. `detail`, when given, follows the text
// on a line of its own and tells the user what exactly went wrong. Nothing
// has been written to any output file at the places where it is used.
int fatal_error(Platform& platform, std::string_view text, std::string_view detail = {});
