// Files that must never end in part of an entry (a TAP record, a log line):
// when a write fails, what did not reach the disc is dropped, and the file
// is cut back to the whole entries written before and closed.
#pragma once

#include <cstdint>
#include <cstdio>

// Drops the stream's unwritten bytes, cuts a regular file back to `kept`
// bytes (a longer one only) and closes the stream, setting it to null.
// Returns whether the file is a regular one.
bool cut_back_and_close(std::FILE*& file, std::int64_t kept);
