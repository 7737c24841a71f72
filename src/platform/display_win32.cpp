#include <windows.h>

#include "platform/window.h"

bool display_available()
{
    // A desktop to show windows on: not so in a service, where the window
    // station is not the interactive one.
    HWINSTA station = GetProcessWindowStation();
    USEROBJECTFLAGS flags{};
    if (station && GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, nullptr))
        return (flags.dwFlags & WSF_VISIBLE) != 0;
    return true;
}
