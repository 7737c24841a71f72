#include "app/read_stretch.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

bool read_stretch(std::FILE* file, std::int64_t first, std::int32_t count, std::vector<float>& out,
                  std::string& error)
{
    out.clear();
    std::vector<std::uint8_t> raw(2 * static_cast<std::size_t>(count > 0 ? count : 0));
    errno = 0;
    if (::fseeko(file, static_cast<off_t>(2 * first), SEEK_SET) != 0) {
        error = std::strerror(errno ? errno : EIO);
        return false;
    }
    const std::size_t got = std::fread(raw.data(), 1, raw.size(), file);
    if (std::ferror(file)) {
        error = std::strerror(errno ? errno : EIO);
        std::clearerr(file);
        return false;
    }
    out.resize(got / 2);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<float>(static_cast<std::int16_t>(raw[2 * i] | raw[2 * i + 1] << 8));
    return true;
}
