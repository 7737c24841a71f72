// The program's name and version as the window shows them.
#pragma once

inline constexpr char VERSION_TEXT[] = "Morvane 2.0";             // the About box
inline constexpr char WINDOW_TITLE[] = "ZX Morvane Tool v2.0";  // the window, once it is set up
