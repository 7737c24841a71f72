// The recording as the decoder wants it: one channel of samples at 48,000 per
// second, in the units of 16-bit values (-32768 to +32767), whatever the file
// holds.
//
// Two ways lead there. A file that is not audio libsndfile recognises (a
// headerless recording) and a WAV file of mono 16-bit PCM at 48,000 per second
// are read raw: sample k is the file's bytes 2k and 2k + 1, header included,
// so that positions are byte offsets halved. The sample store does that
// reading itself. Every other audio file is decoded by libsndfile in blocks,
// its channels mixed (or one picked), and resampled to 48,000 per second by
// libsoxr; here sample k is the one at k / 48000 seconds after the first
// sample of the file's audio.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "signal/sample_time.h"

typedef struct sf_private_tag SNDFILE;
typedef struct soxr* soxr_t;

constexpr int CHANNEL_MIX = 0;         // `channel`: the average of all channels

struct ReaderSettings {
    bool raw = false;         // read every file raw, whatever it is
    int channel = CHANNEL_MIX;  // the channel to decode, counted from 1, or CHANNEL_MIX
    // With two channels and CHANNEL_MIX, the channels are judged and one alone
    // is decoded where mixing them would spoil the signal (channel_choice.h).
    bool judge_channels = true;
};

enum class RecordingKind {
    RAW,        // read raw from byte 0 by the sample store
    CONVERTED,  // decoded and converted here
};

struct RecordingReader {
    RecordingKind kind = RecordingKind::RAW;
    SNDFILE* sound = nullptr;    // the file, while converted
    soxr_t resampler = nullptr;  // none when the file is at 48,000 per second already
    int channels = 1;            // in the file
    int channel = CHANNEL_MIX;   // the one decoded, counted from 1, or CHANNEL_MIX
    double channel_correlation = 1.0;  // of a stereo file's two channels, where they were judged
    int source_rate = SAMPLES_PER_SECOND;
    std::int64_t source_frames = -1;  // frames the file announces; -1 unknown
    std::int64_t frames_read = 0;     // frames taken from the file so far
    bool exact_length = true;    // the announced length can be relied upon
    std::vector<float> frames;   // one block of the file's frames, channels interleaved
    std::vector<float> mono;     // those frames as one channel, for the resampler
    std::size_t mono_at = 0;     // first of them the resampler has not taken
    std::size_t mono_count = 0;
    bool source_ended = false;   // the file has given its last frame
    bool flushed = false;        // the resampler has given its last sample
    std::string format;          // the file's format in words, such as "44100 Hz stereo 16-bit FLAC"
    std::string conversion;      // and what was done, such as "44100 Hz stereo 16-bit FLAC, channels mixed"
};

enum class OpenOutcome {
    RAW,        // read it raw; `message` may hold a warning for the user
    CONVERTED,  // the reader converts it
    FAILED,     // `message` says why it cannot be decoded
};

// Looks at the file and decides how it is read; for a converted file, opens
// it and sets up the conversion. `channels`, when not null, receives the
// file's channel count (1 for a raw file). A channel beyond the file's
// channels fails.
OpenOutcome open_recording_reader(RecordingReader& reader, const std::string& path, const ReaderSettings& settings,
                                  std::string& message, int* channels = nullptr);

// Writes up to `count` converted samples to `out`; returns how many. Fewer
// than asked only at the end of the recording or at a read error, which is
// set in `error` in words for the user (such as a FLAC file cut short).
std::int64_t read_converted(RecordingReader& reader, float* out, std::int64_t count, std::string& error);

// The same samples before their conversion to 48,000 per second: one
// channel (as `read_converted` makes it) at the file's own rate.
std::int64_t read_unconverted(RecordingReader& reader, float* out, std::int64_t count, std::string& error);

// The number of samples the converted recording has, as the file announces
// it; -1 when unknown.
std::int64_t converted_length(const RecordingReader& reader);

// Closes the file and frees the conversion; the reader is as new.
void close_recording_reader(RecordingReader& reader);

// A recording opened once for reading stretches of it again, one after
// another in any order: the file stays open, with its conversion set up.
struct StretchSource {
    std::string path;
    ReaderSettings settings;
    OpenOutcome outcome = OpenOutcome::FAILED;  // not opened yet (or it could not be)
    RecordingReader reader;                     // a converted recording's
    std::FILE* raw = nullptr;                   // a raw one's
    std::vector<unsigned char> bytes;           // a raw stretch's bytes
    std::vector<float> skipped;                 // converted samples dropped before a stretch
    StretchSource(std::string p, const ReaderSettings& s) : path(std::move(p)), settings(s) {}
    StretchSource(const StretchSource&) = delete;
    StretchSource& operator=(const StretchSource&) = delete;
    ~StretchSource();
};

// Reads a stretch of the recording again, independently of any reader in use:
// the `count` samples from position `first` on, as the decoder saw them (but
// with polarity +1), into `out`. The recording is opened for this stretch alone. A raw
// recording is read from byte 2 x `first`; a converted one from a little
// before the matching frame of the file, converted, and cut to the positions
// asked for. The conversion starts on a frame that falls on a whole position,
// so the stretch is aligned with the first pass; its samples may differ from
// that pass's by the resampler's rounding. At the end of the recording `out`
// holds fewer samples. Returns false, with `error` set, when the recording
// cannot be opened or read.
bool read_stretch(const std::string& path, const ReaderSettings& settings, std::int64_t first, std::int32_t count,
                  std::vector<float>& out, std::string& error);

// The same from a source kept open: the file is opened at the first stretch.
bool read_stretch(StretchSource& source, std::int64_t first, std::int32_t count, std::vector<float>& out,
                  std::string& error);

// The stretch of `count` samples from position `first` on, as the file
// holds it, unconverted: the frames of one channel (as a converted stretch
// has it) at the file's own rate, set in `rate`, from the frame at or before
// `first` on, as many as cover the stretch. A raw recording's stretch is
// what read_stretch gives, at 48,000 per second. Cheaper than converting,
// for a look at how loud a stretch is.
bool read_stretch_unconverted(StretchSource& source, std::int64_t first, std::int32_t count, std::vector<float>& out,
                              int& rate, std::string& error);
