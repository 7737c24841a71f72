// Reading a stretch of the recording again, apart from the reader the first
// pass uses: the rescue of a failed block decodes it once more, and the
// decoder of other timings reads the silences between blocks. The file stays
// open from one stretch to the next, with its conversion set up.
#include "signal/recording_reader.h"

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <numeric>
#include <soxr.h>

namespace {

constexpr std::size_t SKIP_BLOCK_SAMPLES = 8192;  // converted samples taken and dropped at a time

bool read_raw_stretch(std::FILE* file, const std::string& path, std::int64_t first, std::int32_t count,
                      std::vector<float>& out, std::vector<unsigned char>& bytes, std::string& error)
{
    bytes.resize(2 * static_cast<std::size_t>(count));
    std::size_t got = 0;
    std::clearerr(file);
    errno = 0;
    if (::fseeko(file, static_cast<off_t>(2 * first), SEEK_SET) == 0) {
        got = std::fread(bytes.data(), 1, bytes.size(), file);
    }
    if (std::ferror(file) != 0) {
        error = path + ": " + std::strerror(errno ? errno : EIO);
        return false;
    }
    for (std::size_t i = 0; 2 * i + 1 < got; ++i)
        out.push_back(static_cast<float>(static_cast<std::int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8))));
    return true;
}

// Takes `count` converted samples and drops them.
bool skip_converted(RecordingReader& reader, std::int64_t count, std::vector<float>& scratch, std::string& error)
{
    scratch.resize(SKIP_BLOCK_SAMPLES);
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

bool open_stretch_source(StretchSource& source, std::string& error)
{
    if (source.outcome != OpenOutcome::FAILED)
        return true;
    std::string message;
    source.outcome = open_recording_reader(source.reader, source.path, source.settings, message);
    if (source.outcome == OpenOutcome::FAILED) {
        error = source.path + ": " + message;
        return false;
    }
    if (source.outcome == OpenOutcome::RAW) {
        source.raw = std::fopen(source.path.c_str(), "rb");
        if (!source.raw) {
            error = source.path + ": " + std::strerror(errno);
            source.outcome = OpenOutcome::FAILED;
            return false;
        }
    }
    return true;
}

// Starts the conversion afresh at frame `start` of the file.
void restart_conversion(RecordingReader& reader, std::int64_t start)
{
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
    if (reader.resampler)
        soxr_clear(reader.resampler);
    reader.frames_read = start;
    reader.mono_at = 0;
    reader.mono_count = 0;
    reader.source_ended = false;
    reader.flushed = false;
}

}  // namespace

StretchSource::~StretchSource()
{
    close_recording_reader(reader);
    if (raw)
        std::fclose(raw);
}

bool read_stretch(StretchSource& source, std::int64_t first, std::int32_t count, std::vector<float>& out,
                  std::string& error)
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
    if (!open_stretch_source(source, error))
        return false;
    if (source.outcome == OpenOutcome::RAW)
        return read_raw_stretch(source.raw, source.path, first, count, out, source.bytes, error);

    // Start the conversion on a frame that is a whole number of positions
    // from the file's start (frames and positions meet every `in_step`
    // frames), far enough before the stretch for the resampler to settle.
    RecordingReader& reader = source.reader;
    const std::int64_t rate = reader.source_rate;
    const std::int64_t common = std::gcd(rate, static_cast<std::int64_t>(SAMPLES_PER_SECOND));
    const std::int64_t in_step = rate / common;
    const std::int64_t out_step = SAMPLES_PER_SECOND / common;
    const std::int64_t margin = reader.resampler ? rate / 20 : 0;  // 50 ms
    std::int64_t start = first * rate / SAMPLES_PER_SECOND - margin;
    start = start < 0 ? 0 : start / in_step * in_step;
    if (reader.source_frames >= 0 && start >= reader.source_frames)
        return true;  // the stretch lies beyond the recording's end
    restart_conversion(reader, start);
    const std::int64_t origin = start / in_step * out_step;
    if (!skip_converted(reader, first - origin, source.skipped, error)) {
        error = source.path + ": " + error;
        return false;
    }
    const std::size_t held = out.size();
    out.resize(held + static_cast<std::size_t>(count));
    const std::int64_t got = read_converted(reader, out.data() + held, count, error);
    out.resize(held + static_cast<std::size_t>(got));
    if (!error.empty()) {
        error = source.path + ": " + error;
        return false;
    }
    return true;
}

bool read_stretch_unconverted(StretchSource& source, std::int64_t first, std::int32_t count, std::vector<float>& out,
                              int& rate, std::string& error)
{
    rate = SAMPLES_PER_SECOND;
    if (!open_stretch_source(source, error))
        return false;
    if (source.outcome == OpenOutcome::RAW)
        return read_stretch(source, first, count, out, error);
    out.clear();
    error.clear();
    RecordingReader& reader = source.reader;
    rate = reader.source_rate;
    first = std::max<std::int64_t>(first, 0);
    const std::int64_t start = first * rate / SAMPLES_PER_SECOND;
    const std::int64_t frames = (static_cast<std::int64_t>(count) * rate + SAMPLES_PER_SECOND - 1) / SAMPLES_PER_SECOND;
    if (frames <= 0 || (reader.source_frames >= 0 && start >= reader.source_frames))
        return true;
    restart_conversion(reader, start);
    out.resize(static_cast<std::size_t>(frames));
    const std::int64_t got = read_unconverted(reader, out.data(), frames, error);
    out.resize(static_cast<std::size_t>(got));
    if (!error.empty()) {
        error = source.path + ": " + error;
        return false;
    }
    return true;
}

bool read_stretch(const std::string& path, const ReaderSettings& settings, std::int64_t first, std::int32_t count,
                  std::vector<float>& out, std::string& error)
{
    StretchSource source{path, settings};
    return read_stretch(source, first, count, out, error);
}
