// Files dropped on the window: the text a drop delivers, as file names.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The files named by the text of a drop, in order: one per line, each a
// file URI (file:///tapes/side%201.wav, also with the host localhost) whose
// percent escapes are decoded, or a plain path as some systems give it.
// Lines that are empty, comments (#) or URIs of anything but a local file
// are left out.
std::vector<std::string> dropped_files(std::string_view text);
