// morvane: turns an audio recording of a ZX Spectrum cassette into TAP files.

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/morvane.h"
#include "app/options.h"
#include "app/run.h"
#include "platform/headless.h"

namespace {

// The run enters its output folder, so a relative snapshot path is fixed
// against the directory the program was started in.
std::string absolute_path(const std::string& path)
{
    if (path.empty() || path[0] == '/')
        return path;
    std::vector<char> cwd(4096);
    if (!::getcwd(cwd.data(), cwd.size()))
        return path;
    return std::string(cwd.data()) + "/" + path;
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    std::string error;
    if (!parse_options(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
        std::fprintf(stderr, "morvane: %s\n\n%s", error.c_str(), usage_text().c_str());
        return EXIT_USAGE;
    }
    if (options.help) {
        std::fputs(usage_text().c_str(), stdout);
        return EXIT_NORMAL;
    }

    HeadlessPlatform platform;
    platform.recording = options.recording;
    platform.show_progress = ::isatty(STDERR_FILENO) != 0;
    install_quit_signals();

    RunSettings settings;
    settings.snapshot = absolute_path(options.snapshot);

    Morvane run;
    return run_morvane(run, platform, settings);
}
