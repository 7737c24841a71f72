// Saving the scope canvas as a picture file.
#pragma once

#include <string>

#include "scope/canvas.h"

// Writes the canvas to `path` as an 8-bit RGB PNG, top row first, replacing
// any file of that name. On failure returns false and puts a message for the
// user, naming the file and the reason, into `error`.
bool save_png(const Canvas& canvas, const std::string& path, std::string& error);
