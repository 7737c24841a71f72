#include "app/fatal_error.h"

#include "app/run.h"
#include "platform/platform.h"

int fatal_error(Platform& platform, std::string_view text)
{
    platform.message_box("System Error!", text);
    return EXIT_FAILURE_STATUS;
}
