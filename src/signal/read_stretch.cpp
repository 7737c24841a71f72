// Reading a stretch of the recording again, apart from the reader the first
// pass uses: the rescue of a failed block decodes it once more.
#include "signal/recording_reader.h"

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <numeric>

namespace {

constexpr std::size_t SKIP_BLOCK_SAMPLES = 8192;  // converted samples taken and dropped at a time

bool read_raw_stretch(const std::string& path, std::int64_t first, std::int32_t count, std::vector<float>& out,
                      std::string& error)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    std::vector<unsigned char> bytes(2 * static_cast<std::size_t>(count));
    std::size_t got = 0;
    if (::fseeko(file, static_cast<off_t>(2 * first), SEEK_SET) == 0) {
        got = std::fread(bytes.data(), 1, bytes.size(), file);
    }
    const bool failed = std::ferror(file) != 0;
    const int code = errno;
    std::fclose(file);
    if (failed) {
        error = path + ": " + std::strerror(code ? code : EIO);
        return false;
    }
    for (std::size_t i = 0; 2 * i + 1 < got; ++i)
        out.push_back(static_cast<float>(static_cast<std::int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8))));
    return true;
}

// Takes `count` converted samples and drops them.
bool skip_converted(RecordingReader& reader, std::int64_t count, std::string& error)
{
    std::vector<float> scratch(SKIP_BLOCK_SAMPLES);
    while (count > 0) {
        const std::int64_t n = std::min<std::int64_t>(count, static_cast<std::int64_t>(scratch.size()));
        const std::int64_t got = read_converted(reader, scratch.data(), n, error);
        if (!error.empty())
            return false;
        if (got < n)
            return true;  // the recording ends before
        count -= got;
    }
    return true;
}

}  // namespace

bool read_stretch(const std::string& path, const ReaderSettings& settings, std::int64_t first, std::int32_t count,
                  std::vector<float>& out, std::string& error)
{
    out.clear();
    error.clear();
    if (count <= 0)
        return true;
    // Positions before the recording's first sample hold 0.0, as in the store.
    while (first < 0 && count > 0) {
        out.push_back(0.0f);
        ++first;
        --count;
    }
    RecordingReader reader;
    std::string message;
    const OpenOutcome outcome = open_recording_reader(reader, path, settings, message);
    if (outcome == OpenOutcome::FAILED) {
        error = path + ": " + message;
        return false;
    }
    if (outcome == OpenOutcome::RAW)
        return read_raw_stretch(path, first, count, out, error);

    // Start the conversion on a frame that is a whole number of positions
    // from the file's start (frames and positions meet every `in_step`
    // frames), far enough before the stretch for the resampler to settle.
    const std::int64_t rate = reader.source_rate;
    const std::int64_t common = std::gcd(rate, static_cast<std::int64_t>(SAMPLES_PER_SECOND));
    const std::int64_t in_step = rate / common;
    const std::int64_t out_step = SAMPLES_PER_SECOND / common;
    const std::int64_t margin = reader.resampler ? rate / 20 : 0;  // 50 ms
    std::int64_t start = first * rate / SAMPLES_PER_SECOND - margin;
    start = start < 0 ? 0 : start / in_step * in_step;
    if (reader.source_frames >= 0 && start >= reader.source_frames) {
        close_recording_reader(reader);
        return true;  // the stretch lies beyond the recording's end
    }
    if (start > 0) {
        if (sf_seek(reader.sound, static_cast<sf_count_t>(start), SEEK_SET) < 0) {
            // No seeking in this file: read up to there instead.
            sf_seek(reader.sound, 0, SEEK_SET);
            for (std::int64_t left = start; left > 0;) {
                const sf_count_t n = sf_readf_float(
                    reader.sound, reader.frames.data(),
                    std::min<sf_count_t>(left, static_cast<sf_count_t>(reader.mono.size())));
                if (n <= 0)
                    break;
                left -= n;
            }
        }
        reader.frames_read = start;
    }
    const std::int64_t origin = start / in_step * out_step;
    if (!skip_converted(reader, first - origin, error)) {
        close_recording_reader(reader);
        error = path + ": " + error;
        return false;
    }
    const std::size_t held = out.size();
    out.resize(held + static_cast<std::size_t>(count));
    const std::int64_t got = read_converted(reader, out.data() + held, count, error);
    out.resize(held + static_cast<std::size_t>(got));
    close_recording_reader(reader);
    if (!error.empty()) {
        error = path + ": " + error;
        return false;
    }
    return true;
}
