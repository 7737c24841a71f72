#include "output/run_log.h"

bool open_run_log(RunLog& log)
{
    log.log_file = std::fopen("Log.txt", "a");
    return log.log_file != nullptr;
}

void close_run_log(RunLog& log)
{
    if (log.log_file) {
        std::fclose(log.log_file);
        log.log_file = nullptr;
    }
}
