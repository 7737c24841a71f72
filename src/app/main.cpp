// morvane: turns an audio recording of a ZX Spectrum cassette into TAP files.

#include <cstdio>
#include <string>
#include <vector>

#include "app/morvane.h"
#include "app/options.h"
#include "app/run.h"
#include "build_version.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/headless.h"
#include "platform/window.h"
#include <memory>

int main(int argc, char** argv)
{
    Options options;
    std::string error;
    if (!parse_options(program_arguments(argc, argv), options, error)) {
        std::fprintf(stderr, "morvane: %s\n\n%s", error.c_str(), usage_text().c_str());
        return EXIT_USAGE;
    }
    if (options.help) {
        std::fputs(usage_text().c_str(), stdout);
        return EXIT_NORMAL;
    }
    if (options.version) {
        std::fputs(version_line("morvane").c_str(), stdout);
        return EXIT_NORMAL;
    }

    // The window whenever a display is there; otherwise the run is headless,
    // and the recordings must be named, since there is no dialog to ask with.
    std::unique_ptr<Platform> platform;
    const bool shows_window = !options.headless && display_available();
    if (shows_window) {
        auto window = std::make_unique<WindowPlatform>();
        window->recordings = options.recordings;
        platform = std::move(window);
    } else {
        if (options.recordings.empty()) {
            std::fprintf(stderr, "morvane: no recording named (and no display for the file dialog)\n\n%s",
                         usage_text().c_str());
            return EXIT_USAGE;
        }
        auto headless = std::make_unique<HeadlessPlatform>();
        headless->recordings = options.recordings;
        headless->show_progress = stderr_is_terminal();
        install_quit_signals();
        platform = std::move(headless);
    }

    RunSettings settings;
    // Every run enters its output folder, so a relative snapshot path is fixed
    // against the directory the program was started in. (The recordings and
    // the output folders are found from there too: each run starts from it.)
    settings.snapshot = absolute_path(options.snapshot);
    settings.rescue = !options.no_rescue;
    settings.tzx = !options.no_tzx;
    settings.output_dir = options.output_dir;
    settings.reader = options.reader;
    settings.picture = shows_window || !settings.snapshot.empty();
    return run_recordings(*platform, settings, options.recordings);
}
