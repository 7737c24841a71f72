// The output folder of a run: the recording's base name, without its
// extension, in the current directory.
#pragma once

#include <string>

// Returns false when the file name has no extension (no dot after its last
// path separator). Otherwise sets `folder` to the base name: for
// /tapes/game.side1.wav it is game.side1.
bool output_folder_name(const std::string& recording, std::string& folder);
