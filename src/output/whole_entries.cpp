#include "output/whole_entries.h"

#include "platform/files.h"

bool cut_back_and_close(std::FILE*& file, std::int64_t kept)
{
    drop_unwritten(file);
    const std::int64_t size = open_file_size(file);
    const bool regular = size >= 0;
    if (regular && size > kept && !cut_file(file, kept)) {
        // Nothing more can be done: the caller reports the failed write.
    }
    std::fclose(file);
    file = nullptr;
    return regular;
}
