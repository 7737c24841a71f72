// The TZX image of a whole run: it holds the tape's blocks, tzxlist reads it,
// and played back by tape2wav it decodes to the same blocks; --no-tzx writes
// none and leaves everything else as it is.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/e2e_support.h"
#include "synth/tape_synth.h"
#include "synth/tzx_file.h"
#include "test_support.h"

namespace {

using synth::Block;

std::vector<Block> rom_tape_blocks()
{
    const std::vector<std::uint8_t> code = test_support::random_bytes(700, 17);
    return {synth::make_header(3, "image", static_cast<std::uint16_t>(code.size()), 32768, 0),
            synth::make_block(0xFF, code), synth::make_block(0xFF, test_support::random_bytes(40, 18))};
}

std::string write_rom_tape(const test_support::ScratchDir& dir, const std::string& name)
{
    synth::SynthOptions options;
    options.pilot_header = 2000;
    options.pilot_data = 1000;
    options.pause_ms = 800;
    const std::string path = dir.file(name);
    std::string error;
    EXPECT_TRUE(synth::write_wav(path, synth::synthesize_tap(rom_tape_blocks(), options), error)) << error;
    return path;
}

void morvane(const std::vector<std::string>& arguments, const std::filesystem::path& dir)
{
    std::string output;
    EXPECT_EQ(test_support::run_program(MORVANE_BINARY, arguments, dir, output), 0) << output;
}

TEST(TzxImage, PlayedBackByTape2wavItDecodesToTheSameBlocks)
{
    if (!test_support::have_tool("tape2wav"))
        GTEST_SKIP() << "tape2wav is not installed";
    test_support::ScratchDir dir;
    const std::vector<Block> blocks = rom_tape_blocks();
    e2e::expect_decodes_to(dir.path, write_rom_tape(dir, "first.wav"), {{"000_Noname.tap", blocks}});

    const std::string replayed = dir.file("replayed.wav");
    std::string output;
    EXPECT_EQ(test_support::run_tool("tape2wav", {"-r", "48000", dir.file("first/first.tzx"), replayed}, dir.path, output),
              0)
        << output;
    e2e::expect_decodes_to(dir.path, replayed, {{"000_Noname.tap", blocks}});
}

TEST(TzxImage, AWavFileReadRawGivesItsTapeAndNotItsHeader)
{
    // A 48 kHz mono WAV file is read raw, header and all; the header's bytes
    // are loud enough to pass for signal, but they are no part of the tape.
    test_support::ScratchDir dir;
    const std::string recording = write_rom_tape(dir, "raw.wav");
    morvane({"--headless", recording}, dir.path);
    std::vector<std::uint8_t> bytes;
    std::vector<synth::TzxBlock> blocks;
    std::string error;
    ASSERT_TRUE(synth::read_file_bytes(dir.file("raw/raw.tzx"), bytes, error)) << error;
    ASSERT_TRUE(synth::parse_tzx(bytes, blocks, error)) << error;
    std::vector<int> kinds;
    for (const synth::TzxBlock& block : blocks)
        kinds.push_back(block.id);
    ASSERT_FALSE(kinds.empty());
    if (kinds.back() == 0x20)
        kinds.pop_back();
    EXPECT_EQ(kinds, (std::vector<int>{0x20, 0x10, 0x10, 0x10}));
}

TEST(TzxImage, NoTzxWritesNoImageAndTheSameFilesAsWithIt)
{
    test_support::ScratchDir dir;
    const std::string recording = write_rom_tape(dir, "tape.wav");
    std::filesystem::create_directory(dir.path / "with");
    std::filesystem::create_directory(dir.path / "without");
    morvane({"--headless", recording}, dir.path / "with");
    morvane({"--headless", "--no-tzx", recording}, dir.path / "without");

    EXPECT_TRUE(std::filesystem::exists(dir.path / "with/tape/tape.tzx"));
    std::vector<std::string> without;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path / "without/tape"))
        without.push_back(entry.path().filename().string());
    std::sort(without.begin(), without.end());
    EXPECT_EQ(without, (std::vector<std::string>{"000_Noname.tap", "Log.txt"}));
    for (const char* name : {"000_Noname.tap", "Log.txt"})
        EXPECT_EQ(test_support::read_file(dir.file(std::string("with/tape/") + name)),
                  test_support::read_file(dir.file(std::string("without/tape/") + name)))
            << name;
}

}  // namespace
