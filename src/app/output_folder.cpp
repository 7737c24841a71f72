#include "app/output_folder.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "platform/files.h"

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
    std::size_t base = recording.size();
    while (base > 0 && !is_path_separator(recording[base - 1]))
        --base;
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
    if (!parent.empty() && !make_folder(parent) && errno != EEXIST) {
        error = "cannot create the folder " + parent + ": " + std::strerror(errno);
        return false;
    }
    if (!make_folder(folder) && errno != EEXIST) {
        error = "cannot create the folder " + folder + ": " + std::strerror(errno);
        return false;
    }
    if (!enter_folder(folder)) {
        const int code = errno;
        const FileKind kind = file_kind(folder);
        if (kind != FileKind::MISSING && kind != FileKind::FOLDER)
            error = "a file named " + folder + " is in the way of the output folder";
        else
            error = "cannot enter the folder " + folder + ": " + std::strerror(code);
        return false;
    }
    return true;
}
