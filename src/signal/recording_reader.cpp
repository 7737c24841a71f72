/*
 * Opens a recording and delivers its audio as a single channel of floats in 16-bit units. The
 * opening step decides between RAW, where the caller reads the file's bytes itself, and CONVERTED,
 * where the reader holds an open libsndfile handle and, if the rate differs from
 * SAMPLES_PER_SECOND, a soxr resampler. From then on data flows from the file into `frames`, is
 * reduced to one channel in `mono`, and goes from there to the caller, resampled or as it is. The
 * cursor `mono_at` and the flags `source_ended` and `flushed` carry the state between calls, so a
 * caller may ask for amounts unrelated to the block size.
 */
#include "signal/recording_reader.h"

#include <sndfile.h>
#include <soxr.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <numeric>

#include "signal/channel_choice.h"

namespace {

// Frames are taken from the file in blocks of this many samples (all
// channels together), whatever the channel count: memory stays small even
// for a recording of hundreds of channels.
constexpr std::size_t BLOCK_SAMPLES = 16384;
// This limit decides for mono alone: one channel would allow 16384 frames, two give 8192 by the
// division anyway, and six give 2730.
constexpr std::size_t BLOCK_FRAMES = 8192;  // most frames in a block
// Puts converted audio on the same scale as raw 16-bit samples, so 0.5 becomes 16384.
constexpr float FULL_SCALE = 32768.0f;      // libsndfile's -1.0 .. 1.0 in 16-bit units
constexpr int MIN_RATE = 4000;              // sample rates converted, per second
constexpr int MAX_RATE = 1536000;

// The text after the last dot, with A to Z lowered whatever the locale. A dot before the last
// slash belongs to a directory, so "/tapes.old/side" has no extension.
std::string lower_extension(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return "";
    std::string extension = path.substr(dot + 1);
    for (char& c : extension)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return extension;
}

// libsndfile takes a file that begins with an MPEG frame's sync bits for an
// MPEG stream. A headerless recording whose first sample has a low byte of
// 0xFF and is slightly negative (as -1, the quietest noise) begins the same
// way, so only files named as MPEG audio are offered to it that way.
bool looks_like_mpeg_sync_only(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    unsigned char head[2] = {0, 0};
    const std::size_t got = std::fread(head, 1, 2, file);
    std::fclose(file);
    // The sync is eleven set bits: the whole first byte and the top three of the second. Read as a
    // little-endian sample, such a pair lies between -7937 (0xE0FF) and -1 (0xFFFF).
    if (got < 2 || head[0] != 0xFF || (head[1] & 0xE0) != 0xE0)
        return false;
    const std::string extension = lower_extension(path);
    return extension != "mp3" && extension != "mp2" && extension != "mp1" && extension != "mpga" &&
           extension != "mpeg";
}

// libsndfile's own wording without its "Error : " in front.
std::string sndfile_reason(SNDFILE* sound)
{
    // With a null handle libsndfile describes the last failed open, which is how the opening code
    // gets its reason.
    std::string text = sf_strerror(sound);
    const std::string prefix = "Error : ";
    if (text.compare(0, prefix.size(), prefix) == 0)
        text.erase(0, prefix.size());
    // The reason is put inside longer sentences, so its closing full stop has to go.
    while (!text.empty() && (text.back() == '.' || text.back() == ' '))
        text.pop_back();
    return text;
}

std::string container_name(int format)
{
    switch (format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX:
        return "WAV";
    case SF_FORMAT_RF64:
        return "RF64 WAV";
    case SF_FORMAT_W64:
        return "Wave64";
    case SF_FORMAT_AIFF:
        return "AIFF";
    case SF_FORMAT_FLAC:
        return "FLAC";
    case SF_FORMAT_CAF:
        return "CAF";
    case SF_FORMAT_AU:
        return "AU";
    case SF_FORMAT_MPEG:
        return "MP3";
    case SF_FORMAT_OGG:
        switch (format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_VORBIS:
            return "Ogg Vorbis";
        case SF_FORMAT_OPUS:
            return "Ogg Opus";
        default:
            return "Ogg";
        }
    default:
        break;
    }
    // For other containers libsndfile is asked for its own name; this command needs no open file,
    // hence the null handle.
    SF_FORMAT_INFO info{};
    info.format = format & SF_FORMAT_TYPEMASK;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) != 0 || !info.name)
        return "audio";
    std::string name = info.name;
    // Drops an explanation in brackets. Without one, find gives npos and the whole name stays.
    return name.substr(0, name.find(" ("));
}

// The sample type, where it says something: "16-bit", "32-bit float".
std::string sample_type(int format)
{
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
        return "8-bit";
    case SF_FORMAT_PCM_16:
        return "16-bit";
    case SF_FORMAT_PCM_24:
        return "24-bit";
    case SF_FORMAT_PCM_32:
        return "32-bit";
    case SF_FORMAT_FLOAT:
        return "32-bit float";
    case SF_FORMAT_DOUBLE:
        return "64-bit float";
    // Compressed formats store no samples of a fixed size; the empty text makes the description
    // leave the type out.
    case SF_FORMAT_VORBIS:
    case SF_FORMAT_OPUS:
    case SF_FORMAT_MPEG_LAYER_I:
    case SF_FORMAT_MPEG_LAYER_II:
    case SF_FORMAT_MPEG_LAYER_III:
        return "";
    default:
        break;
    }
    SF_FORMAT_INFO info{};
    info.format = format & SF_FORMAT_SUBMASK;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) != 0 || !info.name)
        return "";
    return info.name;
}

std::string channel_words(int channels)
{
    if (channels == 1)
        return "mono";
    if (channels == 2)
        return "stereo";
    return std::to_string(channels) + "-channel";
}

// Joins the parts with single spaces, as in "44100 Hz stereo 16-bit WAV", or "44100 Hz stereo MP3"
// where the sample type is empty.
std::string describe(const SF_INFO& info)
{
    std::string text = std::to_string(info.samplerate) + " Hz " + channel_words(info.channels);
    const std::string type = sample_type(info.format);
    if (!type.empty())
        text += " " + type;
    text += " " + container_name(info.format);
    return text;
}

// Adds which channel is decoded, counted from 1. `channel` must be the one finally chosen, after
// the two channels of a stereo file have been judged.
std::string conversion_words(const std::string& format, int channels, int channel)
{
    if (channels == 1)
        return format;
    if (channel == CHANNEL_MIX)
        return format + ", channels mixed";
    if (channels == 2)
        return format + (channel == 1 ? ", left channel" : ", right channel");
    return format + ", channel " + std::to_string(channel);
}

// True for a file whose samples need no decoding, mixing, scaling or resampling, so that it can be
// read raw. The same audio in FLAC does not qualify, as its bytes are not samples.
bool is_native(const SF_INFO& info)
{
    const int container = info.format & SF_FORMAT_TYPEMASK;
    return (container == SF_FORMAT_WAV || container == SF_FORMAT_WAVEX || container == SF_FORMAT_RF64) &&
           (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16 && info.channels == 1 &&
           info.samplerate == SAMPLES_PER_SECOND;
}

// `channels` must be at least 1, which the opening code checks before it gets here. Above 16384
// channels the division gives 0, and the outer max still allows one frame per block.
std::size_t block_frames(int channels)
{
    const std::size_t frames = BLOCK_SAMPLES / static_cast<std::size_t>(channels);
    return std::max<std::size_t>(1, std::min(frames, BLOCK_FRAMES));
}

std::string seconds_text(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", seconds);
    return text;
}

// Fills `mono` with the next block of the file's frames as one channel in
// 16-bit units. Returns false at a read error (set in `error`); at the end of
// the file it leaves `mono` empty and sets `source_ended`.
bool read_block(RecordingReader& reader, std::string& error)
{
    // Emptied before the read, so that neither an error nor the end of the file leaves old samples
    // to be delivered again.
    reader.mono_at = 0;
    reader.mono_count = 0;
    // The size of `mono` is the block length in frames; `frames` holds that many times the channel
    // count, as libsndfile writes the channels interleaved.
    const sf_count_t got = sf_readf_float(reader.sound, reader.frames.data(), static_cast<sf_count_t>(reader.mono.size()));
    if (got <= 0) {
        // Set for an error as well as for a normal end, so the read loops do not ask the file
        // again.
        reader.source_ended = true;
        const double seconds = static_cast<double>(reader.frames_read) / reader.source_rate;
        if (sf_error(reader.sound) != SF_ERR_NO_ERROR) {
            error = "the audio data cannot be decoded after " + seconds_text(seconds) + " s (" +
                    sndfile_reason(reader.sound) + "; the file may be cut short or damaged)";
            return false;
        }
        // A file can stop early without libsndfile reporting an error. The comparison needs a
        // length that is known and exact, and `frames_read` counted from the file's start, which
        // is why a restarted conversion sets it to its starting frame.
        if (reader.exact_length && reader.source_frames >= 0 && reader.frames_read < reader.source_frames) {
            error = "the audio data ends after " + seconds_text(seconds) + " s of the " +
                    seconds_text(static_cast<double>(reader.source_frames) / reader.source_rate) +
                    " s its header announces (the file is cut short or damaged)";
            return false;
        }
        return true;
    }
    reader.frames_read += got;
    const int channels = reader.channels;
    const float* frame = reader.frames.data();
    float* mono = reader.mono.data();
    if (channels == 1) {
        for (sf_count_t i = 0; i < got; ++i)
            mono[i] = frame[i] * FULL_SCALE;
    } else if (reader.channel != CHANNEL_MIX) {
        // Channels are named from 1 but interleaved from 0: channel 2 of a stereo file is taken
        // from positions 1, 3, 5 and so on.
        const int c = reader.channel - 1;
        for (sf_count_t i = 0; i < got; ++i)
            mono[i] = frame[i * channels + c] * FULL_SCALE;
    } else if (channels == 2) {
        // The halving is folded into the scale, so two full-scale channels still give at most full
        // scale: 0.5 and 0.25 become 0.75 * 16384 = 12288.
        const float scale = FULL_SCALE / 2;
        for (sf_count_t i = 0; i < got; ++i)
            mono[i] = (frame[2 * i] + frame[2 * i + 1]) * scale;
    } else {
        const float scale = FULL_SCALE / static_cast<float>(channels);
        for (sf_count_t i = 0; i < got; ++i) {
            float sum = 0.0f;
            for (int c = 0; c < channels; ++c)
                sum += frame[i * channels + c];
            mono[i] = sum * scale;
        }
    }
    reader.mono_count = static_cast<std::size_t>(got);
    return true;
}

}  // namespace

// Decides how the recording is read and prepares the reader for it. `message` explains a FAILED
// result, but may also come with RAW when libsndfile knew the format and could not open it.
// `channels`, if given, receives the file's channel count, or 1 for a raw reading.
OpenOutcome open_recording_reader(RecordingReader& reader, const std::string& path, const ReaderSettings& settings,
                                  std::string& message, int* channels)
{
    // A reader may be opened again; what it held from an earlier file is released first.
    close_recording_reader(reader);
    message.clear();
    if (channels)
        *channels = 1;
    // A raw recording is one channel, so asking for a higher one fails here on each path that ends
    // in a raw reading, and this message replaces an earlier one.
    auto raw = [&]() {
        if (settings.channel > 1) {
            message = "it has one channel, so there is no channel " + std::to_string(settings.channel) + " to decode";
            return OpenOutcome::FAILED;
        }
        return OpenOutcome::RAW;
    };
    if (settings.raw)
        return raw();
    // Pipes and devices are read raw: their first bytes cannot be looked at twice.
    struct stat file_info {};
    if (::stat(path.c_str(), &file_info) != 0 || !S_ISREG(file_info.st_mode) || looks_like_mpeg_sync_only(path))
        return raw();

    SF_INFO info{};
    SNDFILE* sound = sf_open(path.c_str(), SFM_READ, &info);
    if (!sound) {
        // Has to be fetched before another libsndfile call, as the null handle stands for the most
        // recent failure.
        const int code = sf_error(nullptr);
        // Not audio libsndfile knows, or not readable at all: the raw reading
        // decodes it or reports its read error as ever.
        if (code != SF_ERR_UNRECOGNISED_FORMAT && code != SF_ERR_SYSTEM)
            message = sndfile_reason(nullptr);
        return raw();
    }
    // libsndfile takes some extensions (.au, .snd, .vox, .gsm) of files
    // without a header as headerless audio of its own kinds: they are
    // headerless recordings to us.
    if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_RAW || is_native(info) || info.channels < 1) {
        // Until the reader takes over the handle further down, each early return has to close it
        // itself.
        sf_close(sound);
        return raw();
    }
    // Passed on before the checks that follow, so the caller learns the count even when the
    // channel or the rate is refused.
    if (channels)
        *channels = info.channels;
    if (settings.channel > info.channels) {
        sf_close(sound);
        message = "it has " + std::to_string(info.channels) + " channel" + (info.channels == 1 ? "" : "s") +
                  ", so there is no channel " + std::to_string(settings.channel) + " to decode";
        return OpenOutcome::FAILED;
    }
    // Below a few thousand samples per second a tape's pulses are lost; a
    // header that says so is damaged, and its rate would make the
    // conversion last for ever.
    if (info.samplerate < MIN_RATE || info.samplerate > MAX_RATE) {
        sf_close(sound);
        message = "its header gives a sample rate of " + std::to_string(info.samplerate) +
                  " per second, outside the " + std::to_string(MIN_RATE) + " to " + std::to_string(MAX_RATE) +
                  " a tape can be decoded from";
        return OpenOutcome::FAILED;
    }

    // Two channels and none named: the mix, unless they disagree.
    int channel = settings.channel;
    std::string chosen;
    if (channel == CHANNEL_MIX && info.channels == 2 && settings.judge_channels) {
        const ChannelJudgement judgement = judge_channels(sound, info.samplerate);
        channel = judgement.channel;
        reader.channel_correlation = judgement.correlation;
        // The cut to five characters shortens the six decimals of to_string: 0.123456 becomes
        // 0.123, and -0.123456 becomes -0.12.
        if (channel != CHANNEL_MIX)
            chosen = " (the channels disagree, correlation " + std::to_string(judgement.correlation).substr(0, 5) +
                     ", so the stronger one alone; --channel mix mixes them)";
    }

    // From here the reader owns the handle, and failures below release it through
    // close_recording_reader.
    reader.sound = sound;
    reader.kind = RecordingKind::CONVERTED;
    reader.channels = info.channels;
    reader.channel = channel;
    reader.source_rate = info.samplerate;
    // SF_COUNT_MAX is libsndfile's mark for an unknown length. The -1 kept instead turns off the
    // checks against the announced length.
    reader.source_frames = info.frames == SF_COUNT_MAX ? -1 : static_cast<std::int64_t>(info.frames);
    // An MP3 file's length is an estimate.
    reader.exact_length = (info.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_MPEG;
    reader.format = describe(info);
    reader.conversion = conversion_words(reader.format, info.channels, channel) + chosen;
    try {
        const std::size_t frames = block_frames(info.channels);
        reader.frames.resize(frames * static_cast<std::size_t>(info.channels));
        reader.mono.resize(frames);
    } catch (const std::bad_alloc&) {
        close_recording_reader(reader);
        message = "not enough memory to convert it";
        return OpenOutcome::FAILED;
    }
    if (info.samplerate != SAMPLES_PER_SECOND) {
        // The resampler sees one channel of floats, because the mixing is done before it. At equal
        // rates none is made, and the null pointer tells read_converted to copy.
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        soxr_error_t soxr_error = nullptr;
        reader.resampler = soxr_create(info.samplerate, SAMPLES_PER_SECOND, 1, &soxr_error, &io, &quality, nullptr);
        if (soxr_error || !reader.resampler) {
            message = std::string("cannot convert its sample rate: ") + (soxr_error ? soxr_error : "no resampler");
            close_recording_reader(reader);
            return OpenOutcome::FAILED;
        }
    }
    return OpenOutcome::CONVERTED;
}

// Fills `out` with up to `count` samples at SAMPLES_PER_SECOND. Fewer come back only at the end of
// the recording or at an error, and `error` tells the two apart; it is not cleared here, so it
// must be empty on entry.
std::int64_t read_converted(RecordingReader& reader, float* out, std::int64_t count, std::string& error)
{
    std::int64_t got = 0;
    while (got < count) {
        // A new block is read only when the last one is used up, since reading overwrites `mono`.
        if (reader.mono_at == reader.mono_count && !reader.source_ended) {
            if (!read_block(reader, error))
                return got;
            continue;
        }
        const std::size_t room = static_cast<std::size_t>(count - got);
        if (!reader.resampler) {
            if (reader.mono_at == reader.mono_count)
                break;  // the file has ended
            const std::size_t n = std::min(room, reader.mono_count - reader.mono_at);
            std::copy_n(reader.mono.data() + reader.mono_at, n, out + got);
            reader.mono_at += n;
            got += static_cast<std::int64_t>(n);
            continue;
        }
        size_t taken = 0;
        size_t made = 0;
        soxr_error_t soxr_error = nullptr;
        // The resampler may take only part of the block and may make nothing while it fills up;
        // the loop goes on until `count` is reached or the input ends.
        if (reader.mono_at < reader.mono_count) {
            soxr_error = soxr_process(reader.resampler, reader.mono.data() + reader.mono_at,
                                      reader.mono_count - reader.mono_at, &taken, out + got, room, &made);
        } else {
            if (reader.flushed)
                break;
            // The file has ended: the resampler gives what it holds.
            soxr_error = soxr_process(reader.resampler, nullptr, 0, nullptr, out + got, room, &made);
            // One call may not empty the resampler when `room` is small, so it counts as flushed
            // only once it gives nothing more.
            if (made == 0)
                reader.flushed = true;
        }
        if (soxr_error) {
            error = std::string("the sample rate conversion failed: ") + soxr_error;
            return got;
        }
        // Advances by what was really taken; while flushing, `taken` stays 0 and the block remains
        // used up.
        reader.mono_at += taken;
        got += static_cast<std::int64_t>(made);
    }
    return got;
}

// Delivers the mixed samples at the file's own rate, past the resampler. It moves the same cursor
// as read_converted, so changing from one to the other needs a restarted conversion in between.
std::int64_t read_unconverted(RecordingReader& reader, float* out, std::int64_t count, std::string& error)
{
    std::int64_t got = 0;
    while (got < count) {
        if (reader.mono_at == reader.mono_count) {
            if (reader.source_ended)
                break;
            if (!read_block(reader, error))
                return got;
            continue;
        }
        const std::size_t n = std::min(static_cast<std::size_t>(count - got), reader.mono_count - reader.mono_at);
        std::copy_n(reader.mono.data() + reader.mono_at, n, out + got);
        reader.mono_at += n;
        got += static_cast<std::int64_t>(n);
    }
    return got;
}

// The length in samples at SAMPLES_PER_SECOND, rounded down, or -1 if unknown. Multiplying first
// keeps the fraction of a second: half a second of frames gives half of SAMPLES_PER_SECOND, not 0.
// For MPEG audio it is as rough as the frame count.
std::int64_t converted_length(const RecordingReader& reader)
{
    if (reader.source_frames < 0)
        return -1;
    return reader.source_frames * SAMPLES_PER_SECOND / reader.source_rate;
}

void close_recording_reader(RecordingReader& reader)
{
    if (reader.resampler)
        soxr_delete(reader.resampler);
    if (reader.sound)
        sf_close(reader.sound);
    // Forgets the released handles along with the rest of the state, so that closing again does
    // not free them twice.
    reader = RecordingReader{};
}
