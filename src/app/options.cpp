#include "app/options.h"

bool parse_options(const std::vector<std::string>& args, Options& options, std::string& error)
{
    bool only_files = false;
    bool have_recording = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (!only_files && arg == "--") {
            only_files = true;
        } else if (!only_files && (arg == "--help" || arg == "-h")) {
            options.help = true;
        } else if (!only_files && arg == "--headless") {
            options.headless = true;
        } else if (!only_files && arg == "--no-rescue") {
            options.no_rescue = true;
        } else if (!only_files && arg == "--snapshot") {
            if (i + 1 >= args.size()) {
                error = "--snapshot needs a file name";
                return false;
            }
            options.snapshot = args[++i];
        } else if (!only_files && arg.size() > 1 && arg[0] == '-') {
            error = "unknown option " + arg;
            return false;
        } else if (have_recording) {
            error = "only one recording can be decoded at a time";
            return false;
        } else {
            options.recording = arg;
            have_recording = true;
        }
    }
    return true;
}

std::string usage_text()
{
    return "Usage: morvane [--headless] [--no-rescue] [--snapshot FILE.png] [RECORDING]\n"
           "Decodes a ZX Spectrum tape recording (mono 16-bit, 48 kHz) into TAP files.\n"
           "The TAP files and Log.txt go into a folder named after the recording,\n"
           "in the current directory.\n"
           "\n"
           "Without RECORDING the window asks for one with a file dialog.\n"
           "\n"
           "  --headless         run without a window (messages on stderr); also the\n"
           "                     form used when no display is available\n"
           "  --no-rescue        write a block whose checksum fails as it was first\n"
           "                     decoded, without decoding its stretch again\n"
           "  --snapshot FILE    save the scope display as a PNG at the end of the run\n"
           "  --help             show this text\n";
}
