// Speed-loaded tapes round the circle: a TZX image rendered by tapsynth is
// decoded into Morvane's own TZX image, which tapsynth renders again and
// Morvane decodes to the same blocks, as the tape had them.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "synth/tzx_file.h"
#include "test_support.h"

namespace {

// A block as the tape carries it: its kind and, for the blocks with data,
// the bits played (a last byte's unplayed bits are cleared). Pauses and
// measured timings are left out: they are the recording's, not the tape's.
struct TapeBlock {
    uint8_t id;
    std::vector<uint8_t> data;
    bool operator==(const TapeBlock&) const = default;
};

void PrintTo(const TapeBlock& block, std::ostream* out)
{
    *out << "ID " << int(block.id) << " of " << block.data.size() << " bytes";
    for (size_t i = 0; i < block.data.size() && i < 8; ++i)
        *out << " " << int(block.data[i]);
    if (!block.data.empty())
        *out << " ... " << int(block.data.back());
}

std::vector<TapeBlock> tape_blocks(const std::string& path)
{
    std::vector<uint8_t> bytes;
    std::vector<synth::TzxBlock> blocks;
    std::string error;
    EXPECT_TRUE(synth::read_file_bytes(path, bytes, error) && synth::parse_tzx(bytes, blocks, error)) << error;
    std::vector<TapeBlock> kept;
    for (const synth::TzxBlock& block : blocks) {
        if (block.id == 0x10 || block.id == 0x11 || block.id == 0x14) {
            kept.push_back({block.id, block.data});
            if (!block.data.empty())
                kept.back().data.back() &= static_cast<uint8_t>(0xFF00 >> block.used_bits);
        }
        else if (block.id == 0x12)
            kept.push_back({block.id, {}});
    }
    return kept;
}

// Renders `image` with tapsynth and decodes the recording; returns the path
// of Morvane's TZX image of it.
std::string render_and_decode(const test_support::ScratchDir& dir, const std::string& image, const std::string& name)
{
    std::string output;
    EXPECT_EQ(test_support::run_program(TAPSYNTH_BINARY, {image, name + ".wav"}, dir.path, output), 0) << output;
    EXPECT_EQ(test_support::run_program(MORVANE_BINARY, {"--headless", name + ".wav"}, dir.path, output), 0) << output;
    return dir.file(name + "/" + name + ".tzx");
}

TEST(TzxRoundTrip, SpeedLoadedTapesComeBackAsTheyWere)
{
    for (const char* fixture : {"turbo_1.5x", "turbo_2x", "tone_pulses_data", "short_last_byte"}) {
        SCOPED_TRACE(fixture);
        test_support::ScratchDir dir;
        const std::string source = std::string(SOURCE_DIR) + "/tests/fixtures/speed_loaded/" + fixture + ".tzx";
        const std::string first = render_and_decode(dir, source, "first");
        const std::string second = render_and_decode(dir, first, "second");
        const std::vector<TapeBlock> expected = tape_blocks(source);
        EXPECT_EQ(tape_blocks(first), expected);
        EXPECT_EQ(tape_blocks(second), expected);
    }
}

}  // namespace
