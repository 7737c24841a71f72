// Files and folders named in UTF-8, the same way on every system: POSIX calls
// on Linux, the wide (UTF-16) API on Windows, where the narrow one would take
// names in the user's code page. Failures leave the reason in errno, worded by
// strerror as on Linux.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

enum class FileKind { MISSING, REGULAR, FOLDER, OTHER };

// What the name is. With `follow_links` false a symbolic link is OTHER, not
// what it points to.
FileKind file_kind(const std::string& path, bool follow_links = true);

// The size of the named file in bytes; -1 when there is none.
std::int64_t named_file_size(const std::string& path);

// What an open file is, and its size in bytes (-1 when it cannot be told).
FileKind open_file_kind(std::FILE* file);
std::int64_t open_file_size(std::FILE* file);

// std::fopen with a UTF-8 name; Log.txt is opened in text mode, which on
// Windows writes CR LF line ends.
std::FILE* open_file(const std::string& path, const char* mode);

// Creates a folder; false with errno EEXIST when something of that name is there.
bool make_folder(const std::string& path);
// Makes the folder the current directory.
bool enter_folder(const std::string& path);
// The path made absolute against the current directory (unchanged on failure).
std::string absolute_path(const std::string& path);
// The characters that end a folder in a path: '/' on Linux; '/', '\' and a
// drive letter's ':' on Windows.
bool is_path_separator(char c);

// The folder a program started in, found again later even after the run has
// entered others (on Linux even when it has been renamed meanwhile).
struct StartFolder {
    int descriptor = -1;
    std::string path;
};
StartFolder remember_current_folder();
bool return_to_folder(const StartFolder& folder);
void forget_folder(StartFolder& folder);

// The stream's buffered data written out and on the disc.
bool flush_to_disc(std::FILE* file);
// Puts `from` in the place of `to` in one step (an earlier `to` is replaced,
// never lost), and makes the change itself reach the disc.
bool replace_file(const std::string& from, const std::string& to);
bool remove_file(const std::string& path);

// Drops what the stream holds unwritten (a write that failed must not be
// tried again at close), and cuts an open file back to `size` bytes.
void drop_unwritten(std::FILE* file);
bool cut_file(std::FILE* file, std::int64_t size);
