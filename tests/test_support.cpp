#include "test_support.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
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

int run_command(const std::string& command, std::string& output)
{
    output.clear();
    std::FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return -1;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, n);
    int status = ::pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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
    // goes at once, so that its writing fails and it ends.
    const int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
    if (reader >= 0)
        ::close(reader);
    feeder.join();
}

}  // namespace test_support
