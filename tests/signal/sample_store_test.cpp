#include "signal/sample_store.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "test_support.h"

namespace {

using test_support::ScratchDir;

struct SampleStoreFixture : ::testing::Test {
    ScratchDir dir;
    SampleStore store;

    void SetUp() override
    {
        ASSERT_TRUE(allocate_sample_buf(store));
    }
    void TearDown() override
    {
        if (store.wav_file)
            std::fclose(store.wav_file);
    }
    void open(const std::vector<std::uint8_t>& bytes)
    {
        const std::string path = dir.file("rec.wav");
        test_support::write_file(path, bytes);
        store.wav_file = std::fopen(path.c_str(), "rb");
        ASSERT_NE(store.wav_file, nullptr);
        prime_samples(store);
    }
    // A ramp of distinct samples, so every slot tells which position it holds.
    static std::vector<std::uint8_t> ramp(std::int32_t count)
    {
        std::vector<std::int16_t> samples(count);
        for (std::int32_t i = 0; i < count; ++i)
            samples[i] = static_cast<std::int16_t>(i % 30000);
        return test_support::sample_bytes(samples);
    }
};

TEST_F(SampleStoreFixture, HeaderIsReadAsSamplesAndPositionsStartAtTheFile)
{
    std::vector<std::uint8_t> bytes(44, 0);
    bytes[0] = 'R';
    bytes[1] = 'I';
    const std::vector<std::int16_t> data = {100, -100, 32767, -32768, 5};
    auto samples = test_support::sample_bytes(data);
    bytes.insert(bytes.end(), samples.begin(), samples.end());
    open(bytes);

    EXPECT_EQ(store.cursor, HISTORY_SAMPLES);
    EXPECT_EQ(store.data_end, HISTORY_SAMPLES + 22 + 5);
    EXPECT_EQ(position_of_slot(store, HISTORY_SAMPLES), 0);
    EXPECT_EQ(slot_of_position(store, 22), HISTORY_SAMPLES + 22);
    EXPECT_EQ(store.sample_buf[HISTORY_SAMPLES], static_cast<float>('R' | ('I' << 8)));
    EXPECT_EQ(store.sample_buf[HISTORY_SAMPLES + 22], 100.0f);
    EXPECT_EQ(store.sample_buf[HISTORY_SAMPLES + 25], -32768.0f);
    // Before the file's first byte and after its last sample, everything is 0.
    EXPECT_EQ(store.sample_buf[0], 0.0f);
    EXPECT_EQ(store.sample_buf[HISTORY_SAMPLES - 1], 0.0f);
    EXPECT_EQ(store.sample_buf[store.data_end], 0.0f);
    EXPECT_EQ(store.sample_buf[SAMPLE_CAPACITY - 1], 0.0f);
}

TEST_F(SampleStoreFixture, OddByteAtTheEndIsDropped)
{
    auto bytes = test_support::sample_bytes({1000, 2000});
    bytes.push_back(0x7F);
    open(bytes);
    EXPECT_EQ(store.data_end, HISTORY_SAMPLES + 2);
    EXPECT_EQ(store.sample_buf[HISTORY_SAMPLES + 1], 2000.0f);
    EXPECT_EQ(store.sample_buf[HISTORY_SAMPLES + 2], 0.0f);
}

TEST_F(SampleStoreFixture, EmptyFileLeavesNoData)
{
    open({});
    EXPECT_EQ(store.data_end, HISTORY_SAMPLES);
    EXPECT_FALSE(store.read_failed);
}

TEST_F(SampleStoreFixture, InversionAppliesToHeldAndLaterSamples)
{
    const std::int32_t count = SAMPLE_CAPACITY;  // more than one buffer load
    std::vector<std::int16_t> data(count, 0);
    data[0] = -32768;
    data[count - 1] = 1234;
    open(test_support::sample_bytes(data));

    invert_polarity(store);
    EXPECT_EQ(store.polarity, -1);
    // -32768 read with the opposite polarity is +32768, which no 16-bit value is.
    EXPECT_EQ(store.sample_buf[HISTORY_SAMPLES], 32768.0f);

    // The last sample arrives with the next load and is inverted too.
    store.cursor = store.refill_mark;
    refill_samples(store);
    EXPECT_EQ(store.sample_buf[slot_of_position(store, count - 1)], -1234.0f);

    invert_polarity(store);
    EXPECT_EQ(store.polarity, 1);
    EXPECT_EQ(store.sample_buf[slot_of_position(store, count - 1)], 1234.0f);
}

TEST_F(SampleStoreFixture, RefillKeepsPositionsAndHistory)
{
    const std::int32_t count = 600000;
    open(ramp(count));
    ASSERT_EQ(store.data_end, SAMPLE_CAPACITY);

    // Below the mark nothing moves.
    store.cursor = store.refill_mark - 1;
    EXPECT_FALSE(refill_samples(store));
    EXPECT_EQ(store.buffer_origin, -8000);

    // The cursor exactly at the mark: position 254,144 moves to slot 4000.
    store.cursor = 258144;
    const std::int32_t position = position_of_slot(store, store.cursor);
    EXPECT_EQ(position, 254144);
    EXPECT_TRUE(refill_samples(store));
    EXPECT_EQ(store.cursor, HISTORY_SAMPLES);
    EXPECT_EQ(store.buffer_origin, 500288);
    EXPECT_EQ(position_of_slot(store, HISTORY_SAMPLES), position);
    // Every kept sample still holds its position, history included.
    for (std::int32_t slot : {0, 1, 3999, 4000, 4001, 262143}) {
        const std::int32_t p = position_of_slot(store, slot);
        EXPECT_EQ(store.sample_buf[slot], static_cast<float>(p % 30000)) << "slot " << slot;
    }
    EXPECT_EQ(store.data_end, SAMPLE_CAPACITY);
}

// The recording's start, kept as refills drop it, reads back as the file
// holds it (polarity taken out) together with what the buffer still holds;
// a start that outgrows its limit is let go and reads back nothing.
TEST_F(SampleStoreFixture, KeptStartReadsBackAsTheFileHoldsIt)
{
    open(ramp(600000));
    store.start_limit = 300000;
    std::vector<float> out;
    // Before any refill the buffer alone holds the start.
    ASSERT_TRUE(read_kept_start(store, -3, 10, out));
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[3], 0.0f);
    EXPECT_EQ(out[9], 6.0f);

    store.cursor = store.refill_mark;
    ASSERT_TRUE(refill_samples(store));
    ASSERT_EQ(store.start_samples.size(), 250144u);
    invert_polarity(store);
    // Positions 0 to 250,143 are kept, the rest is in the buffer, inverted there.
    ASSERT_TRUE(read_kept_start(store, 0, 400000, out));
    for (std::int32_t p : {0, 1, 250143, 250144, 250145, 299999, 399999})
        EXPECT_EQ(out[static_cast<std::size_t>(p)], static_cast<float>(p % 30000)) << "position " << p;
    // Past the samples read from the file so far.
    EXPECT_FALSE(read_kept_start(store, 0, position_of_slot(store, store.data_end) + 1, out));

    // The next refill would keep 504,288 samples: more than the limit.
    store.cursor = store.refill_mark;
    ASSERT_TRUE(refill_samples(store));
    EXPECT_EQ(store.start_limit, 0u);
    EXPECT_TRUE(store.start_samples.empty());
    EXPECT_FALSE(read_kept_start(store, 0, 10, out));
    EXPECT_FALSE(read_kept_start(store, position_of_slot(store, HISTORY_SAMPLES), 10, out));
}

TEST_F(SampleStoreFixture, RefillAfterTheEndOfTheFileZeroFillsTheRest)
{
    // The file ends exactly where the first load ends.
    const std::int32_t count = SAMPLE_CAPACITY - HISTORY_SAMPLES;
    open(ramp(count));
    ASSERT_EQ(store.data_end, SAMPLE_CAPACITY);

    // 999 samples not yet analysed when the refill comes: they are kept after
    // the history, and the file has nothing more to give.
    store.cursor = store.data_end - 999;
    const std::int32_t cursor_position = position_of_slot(store, store.cursor);
    ASSERT_TRUE(refill_samples(store));
    EXPECT_EQ(store.data_end, HISTORY_SAMPLES + 999);
    EXPECT_EQ(position_of_slot(store, store.cursor), cursor_position);
    EXPECT_EQ(store.sample_buf[store.data_end - 1], static_cast<float>((count - 1) % 30000));
    EXPECT_EQ(store.sample_buf[store.data_end], 0.0f);
    EXPECT_EQ(store.sample_buf[SAMPLE_CAPACITY - 1], 0.0f);
}

TEST_F(SampleStoreFixture, ConvertedRecordingFillsTheSlotsUpToThePositionLimit)
{
    if (!test_support::have_tool("sox"))
        GTEST_SKIP() << "no sox to make the recording";
    // Two channels of distinct ramps, at 48 kHz, so that the mix is exact.
    std::vector<std::int16_t> left(3000), right(3000);
    for (std::size_t i = 0; i < left.size(); ++i) {
        left[i] = static_cast<std::int16_t>(i);
        right[i] = static_cast<std::int16_t>(-3 * static_cast<int>(i));
    }
    test_support::write_file(dir.file("left.raw"), test_support::sample_bytes(left));
    test_support::write_file(dir.file("right.raw"), test_support::sample_bytes(right));
    std::string output;
    ASSERT_EQ(test_support::run_tool("sox",
                                     test_support::words("-M -r 48000 -e signed -b 16 -c 1 left.raw -r 48000 -e signed "
                                                         "-b 16 -c 1 right.raw st.wav"),
                                     dir.path, output),
              0)
        << output;
    std::string message;
    ASSERT_EQ(open_recording_reader(store.reader, dir.file("st.wav"), ReaderSettings{}, message),
              OpenOutcome::CONVERTED);

    // The store as it stands with 1000 positions left before the limit, and
    // the polarity inverted: 1000 samples arrive, mixed and negated, and the
    // recording is flagged as going on.
    store.polarity = -1;
    store.buffer_origin = 2 * (POSITION_LIMIT - 1000) - 2 * static_cast<std::int64_t>(HISTORY_SAMPLES);
    load_samples(store, HISTORY_SAMPLES);
    EXPECT_EQ(store.data_end, HISTORY_SAMPLES + 1000);
    EXPECT_TRUE(store.too_long);
    EXPECT_FALSE(store.read_failed);
    for (std::int32_t i : {0, 1, 999})
        EXPECT_EQ(store.sample_buf[HISTORY_SAMPLES + i], static_cast<float>(i)) << i;  // -(i - 3i) / 2
    EXPECT_EQ(store.sample_buf[HISTORY_SAMPLES + 1000], 0.0f);
    close_recording_reader(store.reader);
}

#ifndef _WIN32
TEST_F(SampleStoreFixture, ReadErrorIsReportedNotTakenAsData)
{
    // A folder opens for reading on this platform but cannot be read.
    store.wav_file = std::fopen(dir.path.c_str(), "rb");
    ASSERT_NE(store.wav_file, nullptr);
    prime_samples(store);
    EXPECT_TRUE(store.read_failed);
    EXPECT_FALSE(store.read_error.empty());
    EXPECT_EQ(store.data_end, HISTORY_SAMPLES);
}
#endif

}  // namespace
