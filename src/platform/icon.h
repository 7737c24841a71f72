// The application icon: a cassette, drawn at 16 and 32 pixels.
#pragma once

#include <cstdint>
#include <vector>

class Fl_Window;

// RGBA pixels, top row first, of the cassette icon at size x size.
std::vector<std::uint8_t> cassette_icon(int size);

// Sets both sizes of the icon on the window.
void set_window_icons(Fl_Window* window);
