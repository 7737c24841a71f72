// The output folder of a run: the recording's base name, without its
// extension, in the current directory or the folder the user names.
#pragma once

#include <string>

// Returns false when the file name has no extension (no dot after its last
// path separator). Otherwise sets `folder` to the base name: for
// /tapes/game.side1.wav it is game.side1.
bool output_folder_name(const std::string& recording, std::string& folder);

// Creates the folder (an existing one is reused) and makes it the current
// directory; `parent`, when not empty, is the folder it lies in, created
// first when missing. Returns false, with `error` telling the
// user why, when it cannot be created or entered: the run must not scatter
// its files elsewhere.
bool enter_output_folder(const std::string& folder, const std::string& parent, std::string& error);
