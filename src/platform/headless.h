// The headless form of the platform: the recording comes from the command
// line, message boxes go to stderr, and there is no window to show.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

struct HeadlessPlatform final : Platform {
    std::vector<std::string> recordings;  // the files named on the command line
    bool show_progress = false;  // a one-line progress display on stderr
    double last_progress_time = -1.0;

    std::vector<std::string> choose_recordings() override;
    void message_box(std::string_view title, std::string_view text) override;
    void present(const Canvas& canvas, Pace pace) override;
    bool pump_messages() override;
    void set_title(std::string_view title) override;
    void report_progress(const Progress& progress) override;
    int quit_status() const override;
};
