#include "output/whole_entries.h"

#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

bool cut_back_and_close(std::FILE*& file, std::int64_t kept)
{
    __fpurge(file);
    const int fd = ::fileno(file);
    struct stat info {};
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    if (regular && info.st_size > kept && ::ftruncate(fd, kept) != 0) {
        // Nothing more can be done: the caller reports the failed write.
    }
    std::fclose(file);
    file = nullptr;
    return regular;
}
