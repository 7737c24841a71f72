// The run log: Log.txt in the output folder, appended to by every run on the
// same recording.
#pragma once

#include <cstdio>

struct RunLog {
    std::FILE* log_file = nullptr;  // Log.txt, opened for appending in text mode
};

// Opens "Log.txt" in the current directory for appending; false on failure.
bool open_run_log(RunLog& log);

void close_run_log(RunLog& log);
