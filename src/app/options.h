// The command line: morvane [options] [RECORDING...]
#pragma once

#include <string>
#include <vector>

#include "signal/recording_reader.h"

struct Options {
    bool headless = false;
    bool help = false;
    bool version = false;
    bool no_rescue = false;  // failed blocks are written as the first pass left them
    bool no_tzx = false;     // no TZX image, and only the ROM's decoder
    std::string snapshot;    // PNG file to save the final canvas to, or empty
    std::string output_dir;  // where the output folders go; empty for the current directory
    ReaderSettings reader;   // --raw and --channel
    // The recordings, decoded in turn; none asks the window's file dialog.
    std::vector<std::string> recordings;
};

// Parses the arguments after the program name. Returns false with `error` set
// for an unknown option, a missing or wrong option value.
bool parse_options(const std::vector<std::string>& args, Options& options, std::string& error);

// Reads the value of --channel: left, right, mix, or a channel number from 1.
bool parse_channel(const std::string& text, int& channel);

// The usage text for --help and usage errors.
std::string usage_text();
