// The command line: morvane [--headless] [--no-rescue] [--snapshot FILE.png] [RECORDING]
#pragma once

#include <string>
#include <vector>

struct Options {
    bool headless = false;
    bool help = false;
    bool no_rescue = false;  // failed blocks are written as the first pass left them
    std::string snapshot;   // PNG file to save the final canvas to, or empty
    std::string recording;  // the recording; empty stands for a cancelled dialog
};

// Parses the arguments after the program name. Returns false with `error` set
// for an unknown option, a missing option value or more than one recording.
bool parse_options(const std::vector<std::string>& args, Options& options, std::string& error);

// The usage text for --help and usage errors.
std::string usage_text();
