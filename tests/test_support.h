// Small helpers shared by the tests: scratch folders and files.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

// A fresh folder under the system's temporary directory, removed when the
// object goes away.
struct ScratchDir {
    std::filesystem::path path;
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    std::string file(const std::string& name) const { return (path / name).string(); }
};

void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> read_file(const std::string& path);
std::string read_text(const std::string& path);

// Bytes from a seeded generator: the same for the same seed, on any run.
std::vector<std::uint8_t> random_bytes(std::size_t count, unsigned seed);

// Little-endian 16-bit samples as the bytes of a raw recording.
std::vector<std::uint8_t> sample_bytes(const std::vector<std::int16_t>& samples);

// Runs a shell command; returns its exit status and collects stdout+stderr.
int run_command(const std::string& command, std::string& output);

// Runs a program with its arguments, without a shell, in the folder `dir`;
// returns its exit status (-1 when it could not be run or was killed) and
// collects stdout+stderr. On Windows too, where names in any language reach
// it whole through the wide command line.
int run_program(const std::string& program, const std::vector<std::string>& arguments,
                const std::filesystem::path& dir, std::string& output);

// What a text file written on this system holds for `text`: on Windows every
// line ends in CR LF.
std::string native_text(const std::string& text);

#ifndef _WIN32
// A recording that lasts until the test ends it, whatever the speed of the
// machine: a named pipe that gets `start` (the bytes of a recording) and then
// silence, until end() closes it, which ends the recording for its reader.
// Pipes are read as raw samples.
struct EndlessRecording {
    std::string path;
    std::atomic<bool> stop{false};
    std::thread feeder;

    EndlessRecording(const std::string& fifo, std::vector<std::uint8_t> start);
    ~EndlessRecording() { end(); }
    bool ready() const { return feeder.joinable(); }  // false when the pipe could not be made
    // Ends the recording; returns when the pipe is closed.
    void end();
};
#endif

}  // namespace test_support
