#include "test_support.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace test_support {

ScratchDir::ScratchDir()
{
    std::random_device device;
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate = std::filesystem::temp_directory_path() /
                         ("morvane-test-" + std::to_string(device()));
        if (std::filesystem::create_directory(candidate)) {
            path = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a scratch folder");
}

ScratchDir::~ScratchDir()
{
    std::error_code ignored;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path, ignored);
}

void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

std::vector<std::uint8_t> read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string read_text(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::uint8_t> random_bytes(std::size_t count, unsigned seed)
{
    std::mt19937 generator(seed);
    std::vector<std::uint8_t> bytes(count);
    for (auto& b : bytes)
        b = static_cast<std::uint8_t>(generator());
    return bytes;
}

std::vector<std::uint8_t> sample_bytes(const std::vector<std::int16_t>& samples)
{
    std::vector<std::uint8_t> bytes;
    bytes.reserve(samples.size() * 2);
    for (std::int16_t s : samples) {
        auto u = static_cast<std::uint16_t>(s);
        bytes.push_back(static_cast<std::uint8_t>(u & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(u >> 8));
    }
    return bytes;
}

std::vector<std::string> words(const std::string& text)
{
    std::vector<std::string> list;
    std::string word;
    for (char c : text) {
        if (c != ' ') {
            word += c;
        } else if (!word.empty()) {
            list.push_back(word);
            word.clear();
        }
    }
    if (!word.empty())
        list.push_back(word);
    return list;
}

std::vector<std::string> text_lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

#ifndef _WIN32
namespace {

// The tool's path on the PATH, or "".
std::string tool_path(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/bin:/bin";
    for (std::size_t start = 0; start <= folders.size();) {
        std::size_t end = folders.find(':', start);
        if (end == std::string::npos)
            end = folders.size();
        const std::string candidate = folders.substr(start, end - start) + "/" + name;
        if (end > start && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return "";
}

}  // namespace

bool have_tool(const std::string& name)
{
    return !tool_path(name).empty();
}

int run_tool(const std::string& name, const std::vector<std::string>& arguments, const std::filesystem::path& dir,
             std::string& output)
{
    const std::string path = tool_path(name);
    if (path.empty()) {
        output = name + " is not installed";
        return -1;
    }
    return run_program(path, arguments, dir, output);
}

int run_program(const std::string& program, const std::vector<std::string>& arguments,
                const std::filesystem::path& dir, std::string& output)
{
    output.clear();
    int out[2];
    if (::pipe(out) != 0)
        return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(out[1], 1);
        ::dup2(out[1], 2);
        ::close(out[0]);
        ::close(out[1]);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        if (::chdir(dir.c_str()) == 0)
            ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(out[0], buffer, sizeof buffer)) > 0)
        output.append(buffer, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool StartedProgram::started() const
{
    return pid > 0;
}

StartedProgram start_program(const std::string& program, const std::vector<std::string>& arguments,
                             const std::filesystem::path& dir, const std::filesystem::path& output)
{
    StartedProgram started;
    started.pid = ::fork();
    if (started.pid == 0) {
        const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0 || ::chdir(dir.c_str()) != 0)
            ::_exit(127);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    return started;
}

std::vector<QuitRequest> quit_requests()
{
    return {{"SIGINT", SIGINT, 128 + SIGINT}, {"SIGTERM", SIGTERM, 128 + SIGTERM}};
}

bool ask_to_quit(const StartedProgram& program, const QuitRequest& request)
{
    return ::kill(program.pid, request.event) == 0;
}

void kill_program(const StartedProgram& program)
{
    ::kill(program.pid, SIGKILL);
}

int wait_program(StartedProgram& program)
{
    int status = 0;
    const bool ended = ::waitpid(program.pid, &status, 0) == program.pid;
    program.pid = -1;
    return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string native_text(const std::string& text)
{
    return text;
}

EndlessRecording::EndlessRecording(const std::string& fifo, std::vector<std::uint8_t> start) : path(fifo)
{
    // A reader that goes away must end the feeding, not the test.
    ::signal(SIGPIPE, SIG_IGN);
    std::filesystem::remove(path);
    if (::mkfifo(path.c_str(), 0600) != 0)
        return;
    feeder = std::thread([this, start = std::move(start)] {
        const int fd = ::open(path.c_str(), O_WRONLY);
        const std::vector<std::uint8_t> silence(65536, 0);
        bool open = fd >= 0;
        for (std::size_t done = 0; open && done < start.size();) {
            const ssize_t put = ::write(fd, start.data() + done, start.size() - done);
            open = put > 0;
            done += open ? static_cast<std::size_t>(put) : 0;
        }
        while (open && !stop)
            open = ::write(fd, silence.data(), silence.size()) > 0;
        if (fd >= 0)
            ::close(fd);
    });
}

void EndlessRecording::end()
{
    stop = true;
    if (!feeder.joinable())
        return;
    // A feeder still waiting for a reader to open the pipe gets one, which
    // goes at once, so that its writing fails and it ends. (So one object at a
    // time may use a name: a new pipe of the name would get that reader.)
    const int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
    if (reader >= 0)
        ::close(reader);
    feeder.join();
}
#else
namespace {

// One argument as CommandLineToArgvW takes it apart again: quoted, with
// backslashes doubled where a quote follows them.
std::wstring quoted(const std::wstring& argument)
{
    std::wstring text = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        text.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        text += c;
    }
    text.append(2 * backslashes, L'\\');
    return text + L"\"";
}

// Text written on Windows with its line ends made LF.
std::string lf_text(const std::string& text)
{
    std::string lf;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] != '\r' || i + 1 == text.size() || text[i + 1] != '\n')
            lf += text[i];
    return lf;
}

// A file name of its own in the temporary folder, for a run's output.
std::filesystem::path scratch_file(const char* what)
{
    static std::atomic<unsigned> count{0};
    return std::filesystem::temp_directory_path() /
           ("morvane-run-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(count++) + "." + what);
}

std::wstring widen(const std::string& text)
{
    std::wstring wide(text.size(), L'\0');
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                                           static_cast<int>(wide.size()));
    wide.resize(static_cast<std::size_t>(length > 0 ? length : 0));
    return wide;
}

}  // namespace

int run_program(const std::string& program, const std::vector<std::string>& arguments,
                const std::filesystem::path& dir, std::string& output)
{
    output.clear();
    std::wstring command = quoted(widen(program));
    for (const std::string& argument : arguments)
        command += L" " + quoted(widen(argument));
    // The output goes to a file, read when the program has ended: a pipe's
    // end may be held open by a process wine starts on the program's behalf.
    const std::filesystem::path log = scratch_file("out");
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const HANDLE out = CreateFileW(log.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, nullptr);
    if (out == INVALID_HANDLE_VALUE)
        return -1;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;  // the program reads nothing
    startup.hStdOutput = out;
    startup.hStdError = out;
    PROCESS_INFORMATION process{};
    // Under wine on a busy machine a start may fail now and then: tried
    // again, and whatever failed is said in the output.
    bool started = false;
    std::string failure;
    for (int attempt = 0; attempt < 3 && !started; ++attempt) {
        if (attempt > 0)
            Sleep(500);
        started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                 dir.wstring().c_str(), &startup, &process);
        if (!started)
            failure += "could not start the program (error " + std::to_string(GetLastError()) + ")\n";
    }
    CloseHandle(out);
    DWORD status = static_cast<DWORD>(-1);
    if (started) {
        if (WaitForSingleObject(process.hProcess, INFINITE) != WAIT_OBJECT_0)
            failure += "could not wait for the program (error " + std::to_string(GetLastError()) + ")\n";
        if (!GetExitCodeProcess(process.hProcess, &status))
            failure += "no exit code from the program (error " + std::to_string(GetLastError()) + ")\n";
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
    }
    output = failure + lf_text(read_text(log.string()));
    std::error_code ignored;
    std::filesystem::remove(log, ignored);
    return started ? static_cast<int>(status) : -1;
}

bool StartedProgram::started() const
{
    return process != nullptr;
}

namespace {

// Ctrl+C and Ctrl+Break go to every process of a console, the test's own
// while it is attached to the program's: the test lets them pass.
BOOL WINAPI let_ctrl_events_pass(DWORD event)
{
    return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
}

}  // namespace

StartedProgram start_program(const std::string& program, const std::vector<std::string>& arguments,
                             const std::filesystem::path& dir, const std::filesystem::path& output)
{
    std::wstring command = quoted(widen(program));
    for (const std::string& argument : arguments)
        command += L" " + quoted(widen(argument));
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const HANDLE out = CreateFileW(output.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    StartedProgram started;
    if (out == INVALID_HANDLE_VALUE)
        return started;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = out;
    startup.hStdError = out;
    PROCESS_INFORMATION process{};
    // A console of its own, as a program started from Explorer or a shell
    // window has: the console's events are sent to it there.
    if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_NEW_CONSOLE, nullptr,
                       dir.wstring().c_str(), &startup, &process)) {
        CloseHandle(process.hThread);
        started.process = process.hProcess;
    }
    CloseHandle(out);
    return started;
}

std::vector<QuitRequest> quit_requests()
{
    std::vector<QuitRequest> requests{{"Ctrl+C", CTRL_C_EVENT, 130}};
    // Wine's consoles send Ctrl+C alone.
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (!ntdll || !GetProcAddress(ntdll, "wine_get_version"))
        requests.push_back({"Ctrl+Break", CTRL_BREAK_EVENT, 130});
    return requests;
}

bool ask_to_quit(const StartedProgram& program, const QuitRequest& request)
{
    // The event goes to the program's console, as a key pressed there does.
    static const bool passing = SetConsoleCtrlHandler(let_ctrl_events_pass, TRUE) != 0;
    FreeConsole();
    const bool sent = passing && AttachConsole(GetProcessId(program.process)) &&
                      GenerateConsoleCtrlEvent(static_cast<DWORD>(request.event), 0);
    FreeConsole();
    return sent;
}

void kill_program(const StartedProgram& program)
{
    TerminateProcess(program.process, 1);
}

int wait_program(StartedProgram& program)
{
    DWORD status = static_cast<DWORD>(-1);
    WaitForSingleObject(program.process, INFINITE);
    GetExitCodeProcess(program.process, &status);
    CloseHandle(program.process);
    program.process = nullptr;
    return static_cast<int>(status);
}

namespace {

// Under wine a Windows program can start a Linux program, though without a
// handle to wait on or an exit status: a shell runs the tool and leaves its
// status in a file, which is awaited.
using UnixFileName = char*(CDECL*)(LPCWSTR);

UnixFileName wine_unix_file_name()
{
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    return kernel ? reinterpret_cast<UnixFileName>(
                        reinterpret_cast<void*>(GetProcAddress(kernel, "wine_get_unix_file_name")))
                  : nullptr;
}

std::string unix_path(const std::filesystem::path& path)
{
    char* name = wine_unix_file_name()(path.wstring().c_str());
    if (!name)
        return path.string();
    std::string text = name;
    HeapFree(GetProcessHeap(), 0, name);
    return text;
}

bool windows_path(const std::string& text)
{
    return text.size() > 2 && std::isalpha(static_cast<unsigned char>(text[0])) && text[1] == ':' &&
           (text[2] == '\\' || text[2] == '/');
}

std::string shell_quoted(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The Linux tool's path as wine names it, or "" when not under wine or not there.
std::filesystem::path linux_tool(const std::string& name)
{
    if (!wine_unix_file_name())
        return {};
    for (const char* folder : {"Z:\\usr\\local\\bin\\", "Z:\\usr\\bin\\", "Z:\\bin\\"}) {
        const std::filesystem::path candidate = std::string(folder) + name;
        if (std::filesystem::is_regular_file(candidate))
            return candidate;
    }
    return {};
}

std::filesystem::path windows_tool(const std::string& name)
{
    wchar_t found[MAX_PATH];
    const DWORD length = SearchPathW(nullptr, widen(name).c_str(), L".exe", MAX_PATH, found, nullptr);
    return length > 0 && length < MAX_PATH ? std::filesystem::path(found) : std::filesystem::path();
}

int run_linux_tool(const std::filesystem::path& tool, const std::vector<std::string>& arguments,
                   const std::filesystem::path& dir, std::string& output)
{
    const std::filesystem::path log = scratch_file("out");
    const std::filesystem::path status = scratch_file("status");
    std::string script = "PATH=/usr/local/bin:/usr/bin:/bin; cd " + shell_quoted(unix_path(dir)) + " && " +
                         shell_quoted(unix_path(tool));
    for (const std::string& argument : arguments)
        script += " " + shell_quoted(windows_path(argument) ? unix_path(argument) : argument);
    const std::string status_file = shell_quoted(unix_path(status));
    script = "(" + script + ") >" + shell_quoted(unix_path(log)) + " 2>&1 </dev/null; echo $? >" + status_file +
             ".part; mv " + status_file + ".part " + status_file;
    std::wstring command = quoted(L"Z:\\bin\\sh") + L" -c " + quoted(widen(script));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return -1;
    if (process.hProcess)
        CloseHandle(process.hProcess);
    if (process.hThread)
        CloseHandle(process.hThread);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    while (!std::filesystem::exists(status) && std::chrono::steady_clock::now() < give_up)
        Sleep(10);
    output = read_text(log.string());
    const std::string code = read_text(status.string());
    std::error_code ignored;
    std::filesystem::remove(log, ignored);
    std::filesystem::remove(status, ignored);
    return code.empty() ? -1 : std::atoi(code.c_str());
}

}  // namespace

bool have_tool(const std::string& name)
{
    return !windows_tool(name).empty() || !linux_tool(name).empty();
}

int run_tool(const std::string& name, const std::vector<std::string>& arguments, const std::filesystem::path& dir,
             std::string& output)
{
    const std::filesystem::path native = windows_tool(name);
    if (!native.empty())
        return run_program(native.string(), arguments, dir, output);
    const std::filesystem::path unix_tool = linux_tool(name);
    if (!unix_tool.empty())
        return run_linux_tool(unix_tool, arguments, dir, output);
    output = name + " is not installed";
    return -1;
}

std::string native_text(const std::string& text)
{
    std::string crlf;
    for (char c : text) {
        if (c == '\n')
            crlf += '\r';
        crlf += c;
    }
    return crlf;
}
#endif

}  // namespace test_support
