#include "platform/files.h"

#include <fcntl.h>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace {

FileKind kind_of(const struct stat& info)
{
    if (S_ISREG(info.st_mode))
        return FileKind::REGULAR;
    if (S_ISDIR(info.st_mode))
        return FileKind::FOLDER;
    return FileKind::OTHER;
}

}  // namespace

FileKind file_kind(const std::string& path, bool follow_links)
{
    struct stat info {};
    const int status = follow_links ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info);
    return status == 0 ? kind_of(info) : FileKind::MISSING;
}

std::int64_t named_file_size(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? static_cast<std::int64_t>(info.st_size) : -1;
}

FileKind open_file_kind(std::FILE* file)
{
    struct stat info {};
    return ::fstat(::fileno(file), &info) == 0 ? kind_of(info) : FileKind::MISSING;
}

std::int64_t open_file_size(std::FILE* file)
{
    struct stat info {};
    if (::fstat(::fileno(file), &info) != 0 || !S_ISREG(info.st_mode))
        return -1;
    return static_cast<std::int64_t>(info.st_size);
}

std::FILE* open_file(const std::string& path, const char* mode)
{
    return std::fopen(path.c_str(), mode);
}

bool make_folder(const std::string& path)
{
    return ::mkdir(path.c_str(), 0777) == 0;
}

bool enter_folder(const std::string& path)
{
    return ::chdir(path.c_str()) == 0;
}

std::string absolute_path(const std::string& path)
{
    if (path.empty() || path[0] == '/')
        return path;
    std::vector<char> cwd(4096);
    if (!::getcwd(cwd.data(), cwd.size()))
        return path;
    return std::string(cwd.data()) + "/" + path;
}

bool is_path_separator(char c)
{
    return c == '/';
}

StartFolder remember_current_folder()
{
    return StartFolder{::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC), ""};
}

bool return_to_folder(const StartFolder& folder)
{
    return folder.descriptor < 0 || ::fchdir(folder.descriptor) == 0;
}

void forget_folder(StartFolder& folder)
{
    if (folder.descriptor >= 0)
        ::close(folder.descriptor);
    folder.descriptor = -1;
}

bool flush_to_disc(std::FILE* file)
{
    if (std::fflush(file) != 0)
        return false;
    // A device or pipe cannot be synchronised, and need not be.
    return ::fsync(::fileno(file)) == 0 || errno == EINVAL;
}

bool replace_file(const std::string& from, const std::string& to)
{
    if (std::rename(from.c_str(), to.c_str()) != 0)
        return false;
    // The rename itself reaches the disc with the folder.
    const std::size_t slash = to.rfind('/');
    const std::string path = slash == std::string::npos ? "." : to.substr(0, slash + 1);
    const int folder = ::open(path.c_str(), O_RDONLY | O_DIRECTORY);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}

bool remove_file(const std::string& path)
{
    return ::unlink(path.c_str()) == 0;
}

void drop_unwritten(std::FILE* file)
{
    __fpurge(file);
}

bool cut_file(std::FILE* file, std::int64_t size)
{
    return ::ftruncate(::fileno(file), static_cast<off_t>(size)) == 0;
}
