// UTF-8 inside the program, UTF-16 at the edges of the Windows API.
#pragma once

#include <string>

std::wstring widen(const std::string& text);
std::string narrow(const std::wstring& text);

// Sets errno to what the thread's last Windows error means, as the C
// runtime's own functions do, so that strerror words it as on Linux.
void set_errno_from_windows();
