/*
 * Joins text and detail into one message box and returns the failure status; ending the run is the
 * caller's part.
 */
#include "app/fatal_error.h"

#include <string>

#include "app/run.h"
#include "platform/platform.h"

int fatal_error(Platform& platform, std::string_view text, std::string_view detail)
{
    std::string message(text);
    if (!detail.empty())
        message.append("\n").append(detail);
    platform.message_box("System Error!", message);
    return EXIT_FAILURE_STATUS;
}
