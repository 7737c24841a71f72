#include "signal/sample_store.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

bool allocate_sample_buf(SampleStore& store)
{
    try {
        store.sample_buf.assign(SAMPLE_CAPACITY, 0.0f);
        store.read_buf.resize(2 * static_cast<std::size_t>(SAMPLE_CAPACITY));
    } catch (const std::bad_alloc&) {
        store.sample_buf.clear();
        store.read_buf.clear();
        return false;
    }
    store.refill_mark = SAMPLE_CAPACITY - HISTORY_SAMPLES;
    store.buffer_origin = -2 * static_cast<std::int64_t>(HISTORY_SAMPLES);
    store.polarity = 1;
    return true;
}

// A read error is recorded rather than taken as data.
static void note_read_error(SampleStore& store)
{
    if (std::ferror(store.wav_file)) {
        store.read_failed = true;
        store.read_error = std::strerror(errno ? errno : EIO);
    }
}

// Reads as many whole bytes as the file gives, up to `wanted`. Stops at the end
// of the file or at a read error.
static std::size_t read_bytes(SampleStore& store, std::size_t wanted)
{
    std::size_t got = 0;
    while (got < wanted) {
        std::size_t n = std::fread(store.read_buf.data() + got, 1, wanted - got, store.wav_file);
        got += n;
        if (n == 0) {
            note_read_error(store);
            store.at_end_of_file = true;
            break;
        }
    }
    return got;
}

// Fills slots from `start` with converted samples; returns how many.
static std::int32_t load_converted(SampleStore& store, std::int32_t start)
{
    std::int64_t wanted = SAMPLE_CAPACITY - start;
    const std::int64_t room = POSITION_LIMIT - (start + store.buffer_origin / 2);
    const bool capped = room < wanted;
    if (capped)
        wanted = room > 0 ? room : 0;
    float* slots = store.sample_buf.data() + start;
    std::string error;
    const std::int64_t got = read_converted(store.reader, slots, wanted, error);
    if (!error.empty()) {
        store.read_failed = true;
        store.read_error = error;
        store.at_end_of_file = true;
    } else if (got < wanted) {
        store.at_end_of_file = true;
    } else if (capped) {
        // The recording goes on when one more sample is there.
        float next = 0.0f;
        store.too_long = read_converted(store.reader, &next, 1, error) == 1;
        store.at_end_of_file = true;
    }
    if (store.polarity < 0) {
        for (std::int64_t i = 0; i < got; ++i)
            slots[i] = -slots[i];
    }
    return static_cast<std::int32_t>(got);
}

void load_samples(SampleStore& store, std::int32_t start)
{
    std::int32_t filled = 0;
    if (!store.at_end_of_file && store.reader.kind == RecordingKind::CONVERTED && start < SAMPLE_CAPACITY) {
        filled = load_converted(store, start);
    } else if (!store.at_end_of_file && store.wav_file && start < SAMPLE_CAPACITY) {
        std::size_t wanted = 2 * static_cast<std::size_t>(SAMPLE_CAPACITY - start);
        // No sample is read whose position would reach the limit.
        const std::int64_t room = POSITION_LIMIT - (start + store.buffer_origin / 2);
        const bool capped = room < static_cast<std::int64_t>(wanted / 2);
        if (capped)
            wanted = 2 * static_cast<std::size_t>(room > 0 ? room : 0);
        // A slot is filled only when both of its bytes were read: a single
        // byte left over at the end of the file is dropped.
        const std::size_t got = read_bytes(store, wanted);
        filled = static_cast<std::int32_t>(got / 2);
        if (capped && !store.at_end_of_file) {
            // The recording goes on when one more whole sample is there.
            const bool low = std::fgetc(store.wav_file) != EOF;
            store.too_long = low && std::fgetc(store.wav_file) != EOF;
            note_read_error(store);
            store.at_end_of_file = true;
        }
        const std::uint8_t* bytes = store.read_buf.data();
        float* slots = store.sample_buf.data() + start;
        const std::int32_t polarity = store.polarity;
        for (std::int32_t i = 0; i < filled; ++i) {
            std::int32_t value = static_cast<std::int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
            slots[i] = static_cast<float>(value * polarity);
        }
    }
    store.data_end = start + filled;
    std::fill(store.sample_buf.begin() + store.data_end, store.sample_buf.end(), 0.0f);
    ++store.generation;
}

void prime_samples(SampleStore& store)
{
    std::fill(store.sample_buf.begin(), store.sample_buf.begin() + HISTORY_SAMPLES, 0.0f);
    store.refill_mark = SAMPLE_CAPACITY - HISTORY_SAMPLES;
    store.buffer_origin = -2 * static_cast<std::int64_t>(HISTORY_SAMPLES);
    load_samples(store, HISTORY_SAMPLES);
    store.cursor = HISTORY_SAMPLES;
}

namespace {

// Keeps the samples of slots [0, n), which a refill is about to drop, at
// the end of the kept start; a start that outgrows its limit keeps none.
void keep_start(SampleStore& store, std::int32_t n)
{
    if (store.start_limit == 0)
        return;
    const std::int32_t first = std::max(0, slot_of_position(store, 0));
    if (first >= n)
        return;
    const auto end = static_cast<std::size_t>(position_of_slot(store, n));
    if (static_cast<std::size_t>(position_of_slot(store, first)) != store.start_samples.size() ||
        end > store.start_limit) {
        release_kept_start(store);
        return;
    }
    // Room for the whole limit at once: the pages are had only as they fill.
    if (store.start_samples.capacity() < store.start_limit)
        store.start_samples.reserve(store.start_limit);
    const auto polarity = static_cast<float>(store.polarity);
    for (std::int32_t slot = first; slot < n; ++slot)
        store.start_samples.push_back(store.sample_buf[static_cast<std::size_t>(slot)] * polarity);
}

}  // namespace

bool read_kept_start(const SampleStore& store, std::int64_t first, std::int32_t count, std::vector<float>& out)
{
    if (store.start_limit == 0 || count < 0)
        return false;
    const auto kept = static_cast<std::int64_t>(store.start_samples.size());
    const std::int64_t buffered = position_of_slot(store, 0);
    const std::int64_t buffered_end = position_of_slot(store, store.data_end);
    // Every position is before the recording (0.0), kept, or in the buffer.
    const std::int64_t from = std::max<std::int64_t>(first, 0);
    const std::int64_t to = first + count;
    if (to > buffered_end || (from < buffered && kept < std::min(buffered, to)))
        return false;
    const auto polarity = static_cast<float>(store.polarity);
    out.resize(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i) {
        const std::int64_t position = first + i;
        if (position < 0)
            out[static_cast<std::size_t>(i)] = 0.0f;
        else if (position < kept)
            out[static_cast<std::size_t>(i)] = store.start_samples[static_cast<std::size_t>(position)];
        else
            out[static_cast<std::size_t>(i)] =
                store.sample_buf[static_cast<std::size_t>(position - store.buffer_origin / 2)] * polarity;
    }
    return true;
}

void release_kept_start(SampleStore& store)
{
    store.start_limit = 0;
    store.start_samples = {};
}

bool refill_samples(SampleStore& store)
{
    if (store.cursor < store.refill_mark)
        return false;
    // Keep the history before the cursor and every sample not yet analysed.
    const std::int32_t n = store.cursor - HISTORY_SAMPLES;
    keep_start(store, n);
    std::copy(store.sample_buf.begin() + n, store.sample_buf.begin() + store.data_end,
              store.sample_buf.begin());
    // The new origin first: the load needs the positions of the slots it fills.
    store.buffer_origin += 2 * static_cast<std::int64_t>(n);
    load_samples(store, store.data_end - n);
    store.cursor = HISTORY_SAMPLES;
    return true;
}

void invert_polarity(SampleStore& store)
{
    for (float& sample : store.sample_buf)
        sample = -sample;
    ++store.generation;
    store.polarity = static_cast<std::int16_t>(-store.polarity);
}
