#include "app/output_folder.h"

#include <cerrno>
#include <cstring>

#include "platform/files.h"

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
