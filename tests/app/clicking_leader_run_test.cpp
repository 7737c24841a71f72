// Tapes of loaders whose leaders click, and of data that run on with no
// pause, rendered by tapsynth from TZX images of our own: every block comes
// out byte for byte, to its last bit, its leader kept as tones and clicks
// in the image, and data that run on for minutes are one block.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "output/tzx_writer.h"
#include "synth/tape_synth.h"
#include "synth/tzx_file.h"
#include "test_support.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

TzxBlock rom_block(const Bytes& data)
{
    TzxBlock b;
    b.data = data;
    b.pause_ms = 1000;
    return b;
}

TzxBlock tone(std::uint16_t pulse, std::uint16_t count)
{
    TzxBlock b;
    b.id = TZX_PURE_TONE;
    b.pilot_pulse = pulse;
    b.pilot_count = count;
    return b;
}

TzxBlock pulses(std::vector<std::uint16_t> widths)
{
    TzxBlock b;
    b.id = TZX_PULSES;
    b.pulses = std::move(widths);
    return b;
}

TzxBlock pure_data(const Bytes& data, std::uint16_t zero, std::uint16_t one, int used_bits, std::uint16_t pause_ms)
{
    TzxBlock b;
    b.id = TZX_PURE_DATA;
    b.zero = zero;
    b.one = one;
    b.data = data;
    b.used_bits = static_cast<std::uint8_t>(used_bits);
    b.pause_ms = pause_ms;
    return b;
}

// A leader of `runs` runs of pilot pulses, each but the last followed by a
// click of a few pulses of other lengths, then a sync of two pulses.
void add_leader(std::vector<TzxBlock>& blocks, std::uint16_t pilot, int runs)
{
    const std::vector<std::vector<std::uint16_t>> clicks{{500, 700}, {3500, 400, 900}, {300, 3200, 600, 4200}};
    for (int k = 0; k < runs; ++k) {
        blocks.push_back(tone(pilot, static_cast<std::uint16_t>(220 + (k * 7) % 26)));
        if (k + 1 < runs)
            blocks.push_back(pulses(clicks[static_cast<std::size_t>(k) % clicks.size()]));
    }
    blocks.push_back(pulses({700, 680}));
}

// Plays `blocks` with tapsynth (and `options`) and decodes the recording;
// the blocks of the image it wrote.
std::vector<synth::TzxBlock> play_and_decode(const test_support::ScratchDir& dir, const std::vector<TzxBlock>& blocks,
                                             const std::string& options, std::string& log)
{
    std::string error;
    EXPECT_TRUE(write_tzx_file(dir.file("tape.tzx"), blocks, error)) << error;
    std::vector<std::string> arguments = test_support::words(options);
    arguments.push_back("tape.tzx");
    arguments.push_back("tape.wav");
    std::string output;
    std::filesystem::remove_all(dir.path / "tape");
    EXPECT_EQ(test_support::run_program(TAPSYNTH_BINARY, arguments, dir.path, output), 0) << output;
    EXPECT_EQ(test_support::run_program(MORVANE_BINARY, {"--headless", "tape.wav"}, dir.path, output), 0) << output;
    log = test_support::read_text(dir.file("tape/Log.txt"));
    Bytes bytes;
    std::vector<synth::TzxBlock> image;
    EXPECT_TRUE(synth::read_file_bytes(dir.file("tape/tape.tzx"), bytes, error) && synth::parse_tzx(bytes, image, error))
        << error;
    return image;
}

// The image's data blocks in other timings (turbo and pure data).
std::vector<const synth::TzxBlock*> data_blocks(const std::vector<synth::TzxBlock>& image)
{
    std::vector<const synth::TzxBlock*> out;
    for (const synth::TzxBlock& b : image)
        if (b.id == 0x11 || b.id == 0x14)
            out.push_back(&b);
    return out;
}

std::size_t count_of(const std::string& text, const std::string& word)
{
    std::size_t count = 0;
    for (auto at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
        ++count;
    return count;
}

TEST(ClickingLeaderRun, BlocksRunningOnIntoTheNextLeaderAreKeptWithTheirLeaders)
{
    test_support::ScratchDir dir;
    // A ROM loader, then two blocks with clicking leaders: the first runs
    // straight on into the second's leader and has a last byte of 5 bits.
    Bytes first = test_support::random_bytes(300, 71);
    first.back() &= 0xF8;
    const Bytes second = test_support::random_bytes(200, 72);
    std::vector<TzxBlock> blocks{rom_block(synth::make_header(3, "clicks", 100, 32768, 0)),
                                 rom_block(synth::make_block(0xFF, test_support::random_bytes(100, 70)))};
    add_leader(blocks, 2100, 20);
    blocks.push_back(pure_data(first, 565, 1130, 5, 0));
    add_leader(blocks, 2150, 12);
    blocks.push_back(pure_data(second, 560, 1120, 8, 1000));

    for (const char* playing : {"", " --noise-db 20 --seed 3"}) {
        SCOPED_TRACE(playing);
        std::string log;
        const std::vector<synth::TzxBlock> image = play_and_decode(dir, blocks, playing, log);
        EXPECT_EQ(count_of(log, "Loader: clicking leader"), 2u) << log;
        EXPECT_EQ(count_of(log, "Checksum: "), 4u) << log;  // nothing else read
        const std::vector<const synth::TzxBlock*> data = data_blocks(image);
        ASSERT_EQ(data.size(), 2u);
        EXPECT_EQ(data[0]->data, first);
        EXPECT_EQ(data[0]->used_bits, 5);
        EXPECT_EQ(data[1]->data, second);
        EXPECT_EQ(data[1]->used_bits, 8);
        // Each leader as it is: a tone for each run, a pulse sequence for
        // each click, the last run the block's own pilot.
        std::size_t tones = 0;
        std::size_t sequences = 0;
        for (const synth::TzxBlock& b : image) {
            tones += b.id == 0x12;
            sequences += b.id == 0x13;
        }
        EXPECT_EQ(tones, 19u + 11u);
        EXPECT_GE(sequences, 19u + 11u);
    }
}

TEST(ClickingLeaderRun, DataThatRunOnForMoreThanThreeMinutesAreOneBlock)
{
    test_support::ScratchDir dir;
    // A pilot and sync, then 40 KB at 673/1,346 T-states with no pause (three
    // minutes), which the archive split into a turbo block and pure data.
    const Bytes stream = test_support::random_bytes(40000, 73);
    std::vector<TzxBlock> blocks{rom_block(synth::make_header(3, "stream", 100, 32768, 0)),
                                 rom_block(synth::make_block(0xFF, test_support::random_bytes(100, 74)))};
    TzxBlock head;
    head.id = TZX_TURBO;
    head.pilot_pulse = 2000, head.sync1 = 600, head.sync2 = 650, head.zero = 673, head.one = 1346;
    head.pilot_count = 2000;
    head.data.assign(stream.begin(), stream.begin() + 10000);
    head.pause_ms = 0;
    blocks.push_back(head);
    for (int k = 1; k < 4; ++k)
        blocks.push_back(pure_data(Bytes(stream.begin() + 10000 * k, stream.begin() + 10000 * (k + 1)), 673, 1346, 8,
                                   k == 3 ? 1000 : 0));
    std::string log;
    const std::vector<synth::TzxBlock> image = play_and_decode(dir, blocks, "", log);
    const std::vector<const synth::TzxBlock*> data = data_blocks(image);
    ASSERT_EQ(data.size(), 1u) << log;
    EXPECT_EQ(data[0]->id, 0x11);
    EXPECT_EQ(data[0]->data, stream);
    EXPECT_EQ(log.find("Pause"), std::string::npos) << log;
}

}  // namespace
