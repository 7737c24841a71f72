#include "app/output_folder.h"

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
