// The output folder of a run: the recording's base name, without its
// extension, in the current directory or the folder the user names.
#pragma once

#include <string>
#include <vector>

// Returns false when the file name has no extension (no dot after its last
// path separator). Otherwise sets `folder` to the base name: for
// /tapes/game.side1.wav it is game.side1.
bool output_folder_name(const std::string& recording, std::string& folder);

// The folder for a recording whose folder by name is `folder`, when the
// recordings before it in the same command took the folders `taken`: the same
// folder if none of them took it (letters compared without case, as some file
// systems do), otherwise one that shows which recording it is for: side1.flac
// gets "side1 (flac)", then "side1 (flac 2)", and so on. Two recordings of one
// name never share a folder in one command.
std::string folder_of_its_own(const std::string& folder, const std::string& recording,
                              const std::vector<std::string>& taken);

// Creates the folder (an existing one is reused) and makes it the current
// directory; `parent`, when not empty, is the folder it lies in, created
// first when missing. Returns false, with `error` telling the
// user why, when it cannot be created or entered: the run must not scatter
// its files elsewhere.
bool enter_output_folder(const std::string& folder, const std::string& parent, std::string& error);
