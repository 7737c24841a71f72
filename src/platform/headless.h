// The headless form of the platform: the recording comes from the command
// line, message boxes go to stderr, and there is no window to show.
#pragma once

#include <string>

#include "platform/platform.h"

struct HeadlessPlatform final : Platform {
    std::string recording;  // the file named on the command line, or empty

    std::string choose_recording() override;
    void message_box(std::string_view title, std::string_view text) override;
    void present(const Canvas& canvas) override;
    bool pump_messages() override;
    void set_title(std::string_view title) override;
};
