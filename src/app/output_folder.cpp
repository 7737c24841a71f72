#include "app/output_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

namespace {

bool same_name(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

bool is_taken(const std::string& folder, const std::vector<std::string>& taken)
{
    return std::any_of(taken.begin(), taken.end(), [&](const std::string& t) { return same_name(t, folder); });
}

}  // namespace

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

std::string folder_of_its_own(const std::string& folder, const std::string& recording,
                              const std::vector<std::string>& taken)
{
    if (!is_taken(folder, taken))
        return folder;
    // The extension tells the recordings apart; a number, those of one extension.
    const std::string extension = recording.substr(recording.find_last_of('.') + 1);
    const std::string tag = extension.empty() ? "" : extension + " ";
    std::string own = folder + " (" + (extension.empty() ? "2" : extension) + ")";
    for (int n = 2; is_taken(own, taken); ++n)
        own = folder + " (" + tag + std::to_string(n) + ")";
    return own;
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
