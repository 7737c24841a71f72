// Recordings longer than 2 GiB: file offsets are 64-bit and positions (32-bit
// sample numbers) run on unwrapped up to the limit the store keeps them under.
//
// Decoding gigabytes would take minutes, so the recordings here are sparse
// files whose tape lies far into the file, and the run starts at a byte
// offset close before it: the store's file position and `buffer_origin` are
// set as they stand after the refills that would have led there, and from
// then on everything runs as in any run (refills, edge detector, decoder,
// block completion, log and TAP writer).
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <filesystem>

#include "app/block_loop.h"
#include "app/morvane.h"
#include "platform/headless.h"
#include "synth/tape_synth.h"
#include "test_support.h"

namespace {

using test_support::ScratchDir;

// A sparse file of `size` bytes, holding `samples` from sample position `at`
// on and zero bytes everywhere else.
void write_sparse(const std::string& path, std::int64_t size, std::int64_t at, const std::vector<std::int16_t>& samples)
{
    const auto bytes = test_support::sample_bytes(samples);
#ifdef _WIN32
    const HANDLE file = CreateFileW(std::filesystem::path(path).wstring().c_str(), GENERIC_WRITE, 0, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD returned = 0;
    DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr);  // where the disc can
    LARGE_INTEGER end;
    end.QuadPart = size;
    EXPECT_TRUE(SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && SetEndOfFile(file));
    OVERLAPPED offset{};
    offset.Offset = static_cast<DWORD>(2 * at);
    offset.OffsetHigh = static_cast<DWORD>((2 * at) >> 32);
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, &offset));
    EXPECT_EQ(written, bytes.size());
    CloseHandle(file);
#else
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 2 * at), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
#endif
}

// The store as it stands once the refills have brought sample position
// `position` to the cursor: the file read up to there, and slot
// HISTORY_SAMPLES holding that position.
void start_store_at(SampleStore& store, std::int64_t position)
{
    ASSERT_EQ(::fseeko(store.wav_file, 2 * position, SEEK_SET), 0);
    std::fill(store.sample_buf.begin(), store.sample_buf.begin() + HISTORY_SAMPLES, 0.0f);
    store.buffer_origin = 2 * position - 2 * static_cast<std::int64_t>(HISTORY_SAMPLES);
    load_samples(store, HISTORY_SAMPLES);
    store.cursor = HISTORY_SAMPLES;
}

TEST(LongRecording, StoreStopsBeforePositionsReachTheLimit)
{
    struct Case {
        const char* name;
        std::int64_t extra_bytes;  // beyond the last sample a position can hold
        bool too_long;
    };
    const Case cases[] = {
        {"ends at the limit", 0, false},
        {"an odd byte more", 1, false},
        {"one sample more", 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        SampleStore store;
        ASSERT_TRUE(allocate_sample_buf(store));
        const std::int64_t last = POSITION_LIMIT - 1;  // the last position a sample may have
        const std::string path = dir.file("long.raw");
        write_sparse(path, 2 * (last + 1) + c.extra_bytes, last - 1, {1234, -4321});
        store.wav_file = std::fopen(path.c_str(), "rb");
        ASSERT_NE(store.wav_file, nullptr);
        // A full buffer short of the end, then the refill that reaches it.
        start_store_at(store, last - 300000);
        ASSERT_EQ(store.data_end, SAMPLE_CAPACITY);
        EXPECT_FALSE(store.too_long);
        store.cursor = store.refill_mark;
        ASSERT_TRUE(refill_samples(store));

        EXPECT_EQ(position_of_slot(store, store.data_end - 1), last);
        EXPECT_EQ(store.sample_buf[slot_of_position(store, static_cast<std::int32_t>(last - 1))], 1234.0f);
        EXPECT_EQ(store.sample_buf[slot_of_position(store, static_cast<std::int32_t>(last))], -4321.0f);
        EXPECT_EQ(store.sample_buf[store.data_end], 0.0f);
        EXPECT_EQ(store.too_long, c.too_long);
        EXPECT_FALSE(store.read_failed);
        std::fclose(store.wav_file);
    }
}

// Seconds of a "MMM:SS" time stamp.
int seconds_of(const std::string& stamp)
{
    const auto colon = stamp.find(':');
    return std::stoi(stamp.substr(0, colon)) * 60 + std::stoi(stamp.substr(colon + 1));
}

TEST(LongRecording, TapeFarIntoTheFileDecodesWithItsTrueTimes)
{
    const std::vector<synth::Block> blocks = {synth::make_header(0, "far", 200, 1, 200),
                                              synth::make_block(0xFF, std::vector<std::uint8_t>(200, 0x5A))};
    const std::vector<std::int16_t> tape = synth::synthesize_tap(blocks, synth::SynthOptions{});
    const auto length = static_cast<std::int64_t>(tape.size());

    struct Case {
        const char* name;
        std::int64_t tape_at;     // sample position of the tape's first sample
        std::int64_t file_bytes;  // size of the recording
        bool too_long;
    };
    const std::int64_t two_gib = std::int64_t{1} << 31;
    const Case cases[] = {
        {"past 2 GiB", two_gib / 2 + 777, 2 * (two_gib / 2 + 777 + length) + 96000, false},
        // The tape ends a second before the limit, and the file goes on past it.
        {"at the limit of the positions", POSITION_LIMIT - length - 48000, 2 * POSITION_LIMIT + (1 << 20), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        write_sparse(dir.file("long.raw"), c.file_bytes, c.tape_at, tape);

        auto run = std::make_unique<Morvane>();
        create_canvas(run->canvas);
        ASSERT_TRUE(allocate_sample_buf(run->store) && allocate_bit_buf(run->bits));
        run->store.wav_file = std::fopen(dir.file("long.raw").c_str(), "rb");
        ASSERT_NE(run->store.wav_file, nullptr);
        const std::filesystem::path previous = std::filesystem::current_path();
        std::filesystem::current_path(dir.path);
        ASSERT_TRUE(open_run_log(run->log));

        const std::uint8_t noname[] = {'N', 'o', 'n', 'a', 'm', 'e'};
        set_tap_name(run->tap, noname, 6);
        start_store_at(run->store, c.tape_at - 20000);
        run->scope.page_origin = position_of_slot(run->store, run->store.cursor);
        clear_speed_panel(run->scope, run->canvas);
        HeadlessPlatform platform;
        connect_display(*run, platform, c.file_bytes / 2);
        run_block_loop(*run, platform, c.file_bytes / 2);

        std::fclose(run->store.wav_file);
        run->store.wav_file = nullptr;
        close_run_log(run->log);
        close_tap_file(run->tap);
        std::filesystem::current_path(previous);

        EXPECT_EQ(run->store.too_long, c.too_long);
        EXPECT_FALSE(run->store.read_failed);
        std::vector<std::uint8_t> expected;
        std::string error;
        ASSERT_TRUE(synth::make_tap(blocks, expected, error)) << error;
        EXPECT_EQ(test_support::read_file(dir.file("000_far.tap")), expected);

        // Both block lines lie where the tape is in the recording.
        const std::string log = test_support::read_text(dir.file("Log.txt"));
        int block_lines = 0;
        for (const std::string& line : test_support::text_lines(log)) {
            if (line.find("Checksum: OK") == std::string::npos)
                continue;
            ++block_lines;
            const auto dash = line.find('-');
            const int start = seconds_of(line.substr(0, dash));
            const int end = seconds_of(line.substr(dash + 1, line.find(' ') - dash - 1));
            EXPECT_GE(start, c.tape_at / 48000) << line;
            EXPECT_LE(end, (c.tape_at + length) / 48000) << line;
            EXPECT_LT(start, end) << line;
        }
        EXPECT_EQ(block_lines, 2) << log;
    }
}

}  // namespace
