#include "app/output_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

bool output_folder_name(const std::string& recording, std::string& folder)
{
    const std::size_t slash = recording.find_last_of('/');
    const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = recording.find_last_of('.');
    if (dot == std::string::npos || dot < base)
        return false;
    folder = recording.substr(base, dot - base);
    return true;
}

bool enter_output_folder(const std::string& folder, const std::string& parent, std::string& error)
{
    if (folder.empty()) {
        error = "the recording's name has nothing before its extension to name the output folder after";
        return false;
    }
    if (!parent.empty() && ::mkdir(parent.c_str(), 0777) != 0 && errno != EEXIST) {
        error = "cannot create the folder " + parent + ": " + std::strerror(errno);
        return false;
    }
    if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
        error = "cannot create the folder " + folder + ": " + std::strerror(errno);
        return false;
    }
    if (::chdir(folder.c_str()) != 0) {
        const int code = errno;
        struct stat info {};
        if (::stat(folder.c_str(), &info) == 0 && !S_ISDIR(info.st_mode))
            error = "a file named " + folder + " is in the way of the output folder";
        else
            error = "cannot enter the folder " + folder + ": " + std::strerror(code);
        return false;
    }
    return true;
}
