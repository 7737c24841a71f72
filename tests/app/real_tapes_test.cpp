// Real tapes, published by other people, rendered as recordings two ways: by
// the project's synthesizer and by tape2wav, an independent renderer. Each
// recording must decode to exactly the tape's blocks, in TAP files numbered
// and named after the tape's programs.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/e2e_support.h"
#include "synth/tape_synth.h"
#include "test_support.h"

namespace {

using synth::Block;

const std::string TAPES = SOURCE_DIR "/../shared/tapes/";

struct RealTape {
    const char* file;
    std::vector<std::string> names;  // the TAP files the program should write
};

const RealTape REAL_TAPES[] = {
    {"dogmole.tap", {"000_DOGMOLE.tap"}},
    {"ldram.tap", {"000_testld.bas.tap"}},
    {"snapld.tap", {"000_disk.tap"}},
};

// Reads a real tape and works out the files its blocks should land in; skips
// the test when the tapes are not beside the project.
bool load_tape(const RealTape& tape, std::vector<e2e::TapFile>& files)
{
    std::vector<Block> blocks;
    std::string error;
    if (!synth::read_tap(TAPES + tape.file, blocks, error)) {
        ADD_FAILURE() << tape.file << ": " << error;
        return false;
    }
    files = e2e::expected_tap_files(blocks);
    std::vector<std::string> names;
    for (const e2e::TapFile& file : files)
        names.push_back(file.name);
    EXPECT_EQ(names, tape.names) << tape.file;
    return true;
}

struct RealTapes : ::testing::Test {
    void SetUp() override
    {
        if (!std::filesystem::exists(TAPES))
            GTEST_SKIP() << "the real tapes are not at " << TAPES;
    }
};

TEST_F(RealTapes, RenderedByTheSynthesizerDecodeToTheirBlocks)
{
    for (const RealTape& tape : REAL_TAPES) {
        SCOPED_TRACE(tape.file);
        std::vector<e2e::TapFile> expected;
        if (!load_tape(tape, expected))
            continue;
        std::vector<Block> blocks;
        for (const e2e::TapFile& file : expected)
            blocks.insert(blocks.end(), file.blocks.begin(), file.blocks.end());

        // The ROM's own pilot lengths and a one-second pause after each block.
        test_support::ScratchDir dir;
        std::string error;
        ASSERT_TRUE(synth::write_wav(dir.file("tape.wav"), synth::synthesize_tap(blocks, synth::SynthOptions{}), error))
            << error;
        e2e::expect_decodes_to(dir.path, "tape.wav", expected);
    }
}

TEST_F(RealTapes, RenderedByTape2wavDecodeToTheirBlocks)
{
    if (!test_support::have_tool("tape2wav") || !test_support::have_tool("sox"))
        GTEST_SKIP() << "tape2wav (fuse-emulator-utils) or sox is not installed";
    for (const RealTape& tape : REAL_TAPES) {
        SCOPED_TRACE(tape.file);
        std::vector<e2e::TapFile> expected;
        if (!load_tape(tape, expected))
            continue;

        // tape2wav counts whole T-states per sample, so at 48 kHz every pulse
        // comes out long; at 175 kHz it is near exact, and sox brings the
        // rate down to the decoder's 48 kHz mono 16-bit.
        test_support::ScratchDir dir;
        std::string output;
        ASSERT_EQ(test_support::run_tool("tape2wav", {"-r", "175000", TAPES + std::string(tape.file), "rendered.wav"},
                                         dir.path, output),
                  0)
            << output;
        ASSERT_EQ(test_support::run_tool("sox", test_support::words("rendered.wav -r 48000 -c 1 -b 16 -e signed-integer tape.wav"),
                                         dir.path, output),
                  0)
            << output;
        e2e::expect_decodes_to(dir.path, "tape.wav", expected);
    }
}

}  // namespace
