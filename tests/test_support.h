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

// Runs a program with its arguments, without a shell, in the folder `dir`;
// returns its exit status (-1 when it could not be run or was killed) and
// collects stdout+stderr, with LF line ends. On Windows too, where names in
// any language reach it whole through the wide command line.
int run_program(const std::string& program, const std::vector<std::string>& arguments,
                const std::filesystem::path& dir, std::string& output);

// A program started by start_program and running beside the test.
struct StartedProgram {
#ifdef _WIN32
    void* process = nullptr;  // its handle
#else
    int pid = -1;
#endif
    bool started() const;
};

// Starts a program with its arguments, without a shell, in the folder `dir`,
// its stdout and stderr going to the file `output`.
StartedProgram start_program(const std::string& program, const std::vector<std::string>& arguments,
                             const std::filesystem::path& dir, const std::filesystem::path& output);

// A way a user asks a run to end from outside, and the exit status it must
// end with: SIGINT and SIGTERM on POSIX; on Windows Ctrl+C and Ctrl+Break,
// sent to the console the program shares with the test.
struct QuitRequest {
    const char* name;
    int event;
    int status;
};
std::vector<QuitRequest> quit_requests();
bool ask_to_quit(const StartedProgram& program, const QuitRequest& request);

// Ends it at once, as a crash or a power cut would (SIGKILL, TerminateProcess).
void kill_program(const StartedProgram& program);

// Waits for it to end; returns its exit status, or -1 when it was killed.
int wait_program(StartedProgram& program);

// The words of `text` split at spaces: a command line's arguments, none of
// which holds a space.
std::vector<std::string> words(const std::string& text);

// An outside tool the tests make or check files with (sox, tape2wav,
// tzxlist): whether it is installed, and running it like run_program. On
// Windows a tool is a program on the PATH; under wine, where none is, the
// Linux machine's own tools run in its place, with the arguments that name
// Windows paths turned into its paths.
bool have_tool(const std::string& name);
int run_tool(const std::string& name, const std::vector<std::string>& arguments, const std::filesystem::path& dir,
             std::string& output);

// The lines of a text file's contents, without their line ends (LF, or the
// CR LF of a file written on Windows).
std::vector<std::string> text_lines(const std::string& text);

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
