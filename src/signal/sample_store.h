// The sample store: the recording as single-precision samples in one fixed
// buffer, fed from the file in large refills.
//
// The buffer keeps a stretch of already analysed samples (the history) in
// front of the analysis cursor so that the decoder can move the cursor back,
// and it defines the absolute sample numbers (positions) used everywhere else:
// for a recording read raw, position k is made of the file's bytes 2k and
// 2k + 1, whatever the file's header says: raw mono signed 16-bit
// little-endian. A recording in another format comes converted from its
// reader, position k being the sample at k / 48000 seconds into its audio.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "signal/recording_reader.h"

constexpr std::int32_t SAMPLE_CAPACITY = 262144;  // 1 MiB of floats
constexpr std::int32_t HISTORY_SAMPLES = 4000;    // kept before the cursor on a refill

// Positions are signed 32-bit sample numbers. The store reads no sample whose
// position would reach this bound (2^31 less 2^20 samples, 745 minutes and 17
// seconds, a file of almost 4 GiB), so that a position and everything computed
// from it near the end of the data stay clear of the 32-bit limit. A longer
// recording is decoded up to here and flagged `too_long`.
constexpr std::int64_t POSITION_LIMIT = (std::int64_t{1} << 31) - (std::int64_t{1} << 20);

struct SampleStore {
    std::vector<float> sample_buf;     // SAMPLE_CAPACITY slots once allocated
    std::int32_t cursor = HISTORY_SAMPLES;  // next slot the analyser centres its window on
    std::int32_t data_end = HISTORY_SAMPLES;  // one past the last slot filled from the file
    // Twice the position of the sample held in slot 0: for a recording read
    // raw, its byte offset in the file. 64 bits so that recordings beyond
    // 2 GiB keep their offsets.
    std::int64_t buffer_origin = -2 * static_cast<std::int64_t>(HISTORY_SAMPLES);
    std::int32_t refill_mark = SAMPLE_CAPACITY - HISTORY_SAMPLES;
    std::int16_t polarity = 1;         // factor applied to every sample read
    // Changes whenever slots change their contents (a load, a refill, an
    // inversion), so that results computed from the buffer can tell they are stale.
    std::uint64_t generation = 0;
    std::vector<std::uint8_t> read_buf;  // raw bytes of one load, allocated once
    std::FILE* wav_file = nullptr;     // the recording read raw, opened for binary reading
    RecordingReader reader;            // the recording converted, when `reader.kind` says so
    bool at_end_of_file = false;       // the file has no more bytes to give
    bool read_failed = false;          // a read error other than end of file
    std::string read_error;            // its description, for the user
    bool too_long = false;             // the file goes on beyond POSITION_LIMIT
    // The recording's first samples, polarity taken out, kept as refills drop
    // them from the buffer while `start_limit` is above 0, for a caller that
    // reads the start of the recording again (converting it costs more than
    // keeping it). A start longer than `start_limit` samples keeps none.
    std::vector<float> start_samples;
    std::size_t start_limit = 0;
};

// Allocates the buffer and sets up the bookkeeping of a fresh run: the first
// HISTORY_SAMPLES slots (before the file's first byte) hold 0.0. Returns false
// when the memory cannot be had.
bool allocate_sample_buf(SampleStore& store);

// Fills the slots from `start` to the end of the buffer from the file, sets
// `data_end` and zeroes the rest. A read error stops reading as at the end of
// the file and is recorded in `read_failed` / `read_error`; so does reaching
// POSITION_LIMIT, recorded in `too_long`.
void load_samples(SampleStore& store, std::int32_t start);

// Sets up the store for a run once the recording is open: position 0 lands in
// slot HISTORY_SAMPLES, which is where the cursor starts.
void prime_samples(SampleStore& store);

// Moves the buffer and reads on once the cursor has reached `refill_mark`;
// does nothing before. Returns true when the buffer was moved.
bool refill_samples(SampleStore& store);

// The samples of positions [first, first + count) into `out`, polarity taken
// out, from the kept start of the recording and the buffer; false (and `out`
// undefined) when the start is not being kept or they are not all there.
bool read_kept_start(const SampleStore& store, std::int64_t first, std::int32_t count, std::vector<float>& out);

// Stops keeping the start and gives its memory back.
void release_kept_start(SampleStore& store);

// Negates every slot and the polarity, so later reads arrive inverted too.
void invert_polarity(SampleStore& store);

inline std::int32_t position_of_slot(const SampleStore& store, std::int32_t slot)
{
    return static_cast<std::int32_t>(slot + store.buffer_origin / 2);
}

inline std::int32_t slot_of_position(const SampleStore& store, std::int32_t position)
{
    return static_cast<std::int32_t>(position - store.buffer_origin / 2);
}
