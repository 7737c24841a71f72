#include <X11/Xlib.h>

#include <cstdlib>

#include "platform/window.h"

bool display_available()
{
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name)
        return false;
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    XCloseDisplay(display);
    return true;
}
