/*
 * Turns the argument list into an Options in one walk from left to right. An option that takes a
 * value moves the walk on past it, and whatever is neither an option nor a value becomes a
 * recording, in the order given. The first mistake stops the walk with a message in error, and
 * options then keeps what was set before it. An option given twice keeps its last value.
 */
#include "app/options.h"

#include <cstdlib>

// The names are shorthand for numbers counted from 1, so "left" and "1" give the same result. On
// false the channel may already have been overwritten, as "0" does.
bool parse_channel(const std::string& text, int& channel)
{
    if (text == "mix") {
        channel = CHANNEL_MIX;
    } else if (text == "left") {
        channel = 1;
    } else if (text == "right") {
        channel = 2;
    } else {
        // Digits only, so "-1" and "2a" are refused here. Four digits at most keep the value
        // within 9999, which atoi can always hold in an int; "0007" passes and gives 7.
        if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos)
            return false;
        channel = std::atoi(text.c_str());
        if (channel < 1)
            return false;
    }
    return true;
}

bool parse_options(const std::vector<std::string>& args, Options& options, std::string& error)
{
    // Once set, it stays set for the rest of the list: in "-- -o tape.wav" both "-o" and
    // "tape.wav" are recordings.
    bool only_files = false;
    // The value after an option that takes one.
    auto value_of = [&](std::size_t& i, const char* what) -> const std::string* {
        // The message is built while i still stands on the option, so it names the option as it
        // was typed, "-o" or "--output-dir".
        if (i + 1 >= args.size()) {
            error = args[i] + " needs " + what;
            return nullptr;
        }
        // Moves the caller's i as well, so the loop goes on after the value. The value is taken
        // whatever it looks like: "-o --raw" names a folder "--raw" and leaves raw unset.
        return &args[++i];
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        // Stays bound to the option itself after value_of has moved i, so the messages below can
        // still name it.
        const std::string& arg = args[i];
        if (only_files) {
            options.recordings.push_back(arg);
        } else if (arg == "--") {
            only_files = true;
        } else if (arg == "--help" || arg == "-h") {
            // The walk goes on, so a wrong option after --help still makes the parse fail.
            options.help = true;
        } else if (arg == "--version") {
            options.version = true;
        } else if (arg == "--headless") {
            options.headless = true;
        } else if (arg == "--no-rescue") {
            options.no_rescue = true;
        } else if (arg == "--no-tzx") {
            options.no_tzx = true;
        } else if (arg == "--raw") {
            options.reader.raw = true;
        } else if (arg == "--snapshot") {
            const std::string* value = value_of(i, "a file name");
            if (!value)
                return false;
            options.snapshot = *value;
        } else if (arg == "-o" || arg == "--output-dir") {
            const std::string* value = value_of(i, "a folder");
            if (!value)
                return false;
            // An empty folder would read as the default, the current directory, so it is refused
            // rather than taken silently.
            if (value->empty()) {
                error = arg + " needs a folder";
                return false;
            }
            options.output_dir = *value;
        } else if (arg == "--channel") {
            const std::string* value = value_of(i, "left, right, mix or a channel number");
            if (!value)
                return false;
            if (!parse_channel(*value, options.reader.channel)) {
                error = "--channel " + *value + ": give left, right, mix or a channel number from 1";
                return false;
            }
            // Reached only with a valid channel; "mix" given by name counts as a choice too,
            // unlike the same mix by default.
            options.reader.judge_channels = false;  // the user's choice stands
        } else if (arg.size() > 1 && arg[0] == '-') {
            // Must come after all the known options. A lone "-" is too short to match and falls
            // through to the recordings.
            error = "unknown option " + arg;
            return false;
        } else {
            options.recordings.push_back(arg);
        }
    }
    return true;
}

// Written by hand, apart from the parser: an option added or changed in parse_options needs its
// lines changed here too. The text ends its own last line, so callers print it as it is.
std::string usage_text()
{
    return "Usage: morvane [OPTIONS] [RECORDING...]\n"
           "Decodes ZX Spectrum tape recordings into TAP files. Recordings may be WAV (of\n"
           "any sample type, rate and channel count), FLAC, AIFF, Ogg Vorbis or Opus, MP3\n"
           "and the other formats libsndfile reads; they are converted to 48 kHz mono.\n"
           "Headerless recordings and WAV files of mono 16-bit samples at 48 kHz are\n"
           "read as raw mono 16-bit samples at 48 kHz from their first byte.\n"
           "Each recording's TAP files, Log.txt and a TZX image of the whole tape go\n"
           "into a folder named after it, in the current directory (or in DIR with -o).\n"
           "\n"
           "Without RECORDING the window asks for recordings with a file dialog.\n"
           "\n"
           "  -o, --output-dir DIR  put the output folders in DIR\n"
           "  --channel CHANNEL     the channel to decode: left, right, mix (the\n"
           "                        average of all channels, the default) or a number\n"
           "                        from 1\n"
           "  --raw                 read every recording as raw mono 16-bit samples at\n"
           "                        48 kHz from its first byte, whatever its header says\n"
           "  --headless            run without a window (messages on stderr); also the\n"
           "                        form used when no display is available\n"
           "  --no-rescue           write a block whose checksum fails as it was first\n"
           "                        decoded, without decoding its stretch again\n"
           "  --no-tzx              write no TZX image and decode only blocks in the\n"
           "                        ROM's timing\n"
           "  --snapshot FILE       save the scope display as a PNG at the end of the run\n"
           "                        (of the last recording)\n"
           "  --version             show the version\n"
           "  --help                show this text\n";
}
