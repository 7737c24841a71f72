#include "platform/files.h"

#include <windows.h>

#include <io.h>

#include <cerrno>

#include "platform/wide_text.h"

namespace {

// A call's outcome, with errno set from Windows' error when it failed.
bool succeeded(BOOL outcome)
{
    if (!outcome)
        set_errno_from_windows();
    return outcome != 0;
}

HANDLE handle_of(std::FILE* file)
{
    return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
}

// GetFullPathNameW and GetCurrentDirectoryW: ask for the length, then fill.
template <typename Fill>
std::wstring wide_path(Fill fill)
{
    std::wstring path(MAX_PATH, L'\0');
    DWORD length = fill(static_cast<DWORD>(path.size()), path.data());
    if (length >= path.size()) {
        path.resize(length);
        length = fill(static_cast<DWORD>(path.size()), path.data());
    }
    if (length == 0 || length >= path.size())
        return {};
    path.resize(length);
    return path;
}

}  // namespace

FileKind file_kind(const std::string& path, bool follow_links)
{
    const DWORD attributes = GetFileAttributesW(widen(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        set_errno_from_windows();
        return FileKind::MISSING;
    }
    if (!follow_links && (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return FileKind::OTHER;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? FileKind::FOLDER : FileKind::REGULAR;
}

std::int64_t named_file_size(const std::string& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(widen(path).c_str(), GetFileExInfoStandard, &data)) {
        set_errno_from_windows();
        return -1;
    }
    return static_cast<std::int64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
}

FileKind open_file_kind(std::FILE* file)
{
    const HANDLE handle = handle_of(file);
    if (GetFileType(handle) != FILE_TYPE_DISK)
        return FileKind::OTHER;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info))
        return FileKind::MISSING;
    return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? FileKind::FOLDER : FileKind::REGULAR;
}

std::int64_t open_file_size(std::FILE* file)
{
    const HANDLE handle = handle_of(file);
    LARGE_INTEGER size{};
    if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileSizeEx(handle, &size))
        return -1;
    return static_cast<std::int64_t>(size.QuadPart);
}

std::FILE* open_file(const std::string& path, const char* mode)
{
    const std::wstring name = widen(path);
    std::FILE* file = _wfopen(name.c_str(), widen(mode).c_str());
    // Windows refuses a folder opened as a file as it refuses a file it may
    // not open: say which it was, as on Linux.
    if (!file && errno == EACCES) {
        const DWORD attributes = GetFileAttributesW(name.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
            errno = EISDIR;
    }
    return file;
}

bool make_folder(const std::string& path)
{
    return succeeded(CreateDirectoryW(widen(path).c_str(), nullptr));
}

bool enter_folder(const std::string& path)
{
    return succeeded(SetCurrentDirectoryW(widen(path).c_str()));
}

std::string absolute_path(const std::string& path)
{
    if (path.empty())
        return path;
    const std::wstring wide = widen(path);
    const std::wstring full =
        wide_path([&](DWORD size, wchar_t* out) { return GetFullPathNameW(wide.c_str(), size, out, nullptr); });
    return full.empty() ? path : narrow(full);
}

bool is_path_separator(char c)
{
    return c == '/' || c == '\\' || c == ':';
}

StartFolder remember_current_folder()
{
    return StartFolder{-1, narrow(wide_path([](DWORD size, wchar_t* out) { return GetCurrentDirectoryW(size, out); }))};
}

bool return_to_folder(const StartFolder& folder)
{
    return folder.path.empty() || enter_folder(folder.path);
}

void forget_folder(StartFolder& folder)
{
    folder.path.clear();
}

bool flush_to_disc(std::FILE* file)
{
    if (std::fflush(file) != 0)
        return false;
    const HANDLE handle = handle_of(file);
    // A console or pipe cannot be flushed to a disc, and need not be.
    return GetFileType(handle) != FILE_TYPE_DISK || succeeded(FlushFileBuffers(handle));
}

bool replace_file(const std::string& from, const std::string& to)
{
    // Write-through: the move is on the disc when the call returns.
    return succeeded(
        MoveFileExW(widen(from).c_str(), widen(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
}

bool remove_file(const std::string& path)
{
    return succeeded(DeleteFileW(widen(path).c_str()));
}

void drop_unwritten(std::FILE* file)
{
    // The C runtime (msvcrt) has no purge; its buffer is emptied by hand.
    file->_ptr = file->_base;
    file->_cnt = 0;
}

bool cut_file(std::FILE* file, std::int64_t size)
{
    const int status = _chsize_s(_fileno(file), size);
    if (status != 0)
        errno = status;
    return status == 0;
}
