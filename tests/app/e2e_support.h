// End-to-end checks shared by the round-trip tests: what the program must write
// when it decodes a recording of known TAP blocks, and the check itself.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "synth/tape_synth.h"

namespace e2e {

// One TAP file the program should write: its name and the blocks in it.
struct TapFile {
    std::string name;
    std::vector<synth::Block> blocks;
};

// The files a tape's blocks go into under the default naming: every Program
// header (a 19-byte block of flag 0 and type 0) begins the next numbered file,
// "%03d_" + its name with trailing spaces removed and each of "*/:<>?\| and
// every byte outside printable ASCII made '_'; blocks before the first
// Program header go to a file of the base name "Noname".
std::vector<TapFile> expected_tap_files(const std::vector<synth::Block>& blocks);

// Runs `morvane --headless RECORDING` in `dir` and checks, with gtest
// expectations, that it succeeds and that the folder named after the
// recording holds exactly the expected TAP files, byte for byte, a TZX image
// of the tape and a Log.txt with one "Checksum: OK" line for each block. When
// tzxlist is installed, each TAP file and the TZX image must also be listed by
// it with their block counts.
void expect_decodes_to(const std::filesystem::path& dir, const std::string& recording,
                       const std::vector<TapFile>& expected);

}  // namespace e2e
