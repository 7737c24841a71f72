// A tape of many small blocks after pilots of a few pulses, played by
// tapsynth with and without hiss: every block is logged as the short pilot
// loader's, checked, and kept byte for byte in the TZX image with its pilot
// and sync; none is taken for a block whose data go on.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "output/tzx_writer.h"
#include "synth/tape_synth.h"
#include "synth/tzx_file.h"
#include "test_support.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

std::size_t count_of(const std::string& text, const std::string& word)
{
    std::size_t count = 0;
    for (auto at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
        ++count;
    return count;
}

TEST(ShortPilotRun, SmallBlocksAfterPilotsOfAFewPulsesAreKeptWhole)
{
    test_support::ScratchDir dir;
    // A loader in the ROM's timing, then its blocks: 35 bytes each at
    // 475/950 T-states after 2 to 6 pilot pulses of 1200 and a sync of
    // 400/400, with pauses of 0 to 50 ms.
    std::vector<TzxBlock> source(2);
    source[0].data = synth::make_header(3, "tiny", 120, 32768, 0);
    source[0].pause_ms = 700;
    source[1].data = synth::make_block(0xFF, test_support::random_bytes(120, 70));
    source[1].pause_ms = 700;
    const std::uint16_t pauses[] = {0, 5, 20, 50, 0, 0, 5, 50, 20, 0, 5, 50};
    std::vector<Bytes> tiny;
    for (unsigned k = 0; k < std::size(pauses); ++k) {
        TzxBlock b;
        b.id = TZX_TURBO;
        b.pilot_pulse = 1200, b.sync1 = 400, b.sync2 = 400, b.zero = 475, b.one = 950;
        b.pilot_count = static_cast<std::uint16_t>(2 + k % 5);
        b.data = synth::make_block(static_cast<std::uint8_t>(k * 29), test_support::random_bytes(33, 71 + k));
        b.pause_ms = pauses[k];
        tiny.push_back(b.data);
        source.push_back(b);
    }
    source.back().pause_ms = 1000;
    std::string error;
    ASSERT_TRUE(write_tzx_file(dir.file("tiny.tzx"), source, error)) << error;

    for (const std::string name : {"clean", "hiss"}) {
        SCOPED_TRACE(name);
        std::vector<std::string> arguments = test_support::words(name == "hiss" ? "--noise-db 20" : "");
        arguments.push_back("tiny.tzx");
        arguments.push_back(name + ".wav");
        std::string output;
        ASSERT_EQ(test_support::run_program(TAPSYNTH_BINARY, arguments, dir.path, output), 0) << output;
        ASSERT_EQ(test_support::run_program(MORVANE_BINARY, {"--headless", name + ".wav"}, dir.path, output), 0)
            << output;

        const std::string log = test_support::read_text(dir.file(name + "/Log.txt"));
        EXPECT_EQ(count_of(log, "Loader: short pilot, Checksum: OK"), tiny.size()) << log;
        EXPECT_EQ(count_of(log, "Suspect"), 0u) << log;

        Bytes bytes;
        std::vector<synth::TzxBlock> got;
        ASSERT_TRUE(synth::read_file_bytes(dir.file(name + "/" + name + ".tzx"), bytes, error) && synth::parse_tzx(bytes, got, error))
            << error;
        std::vector<const synth::TzxBlock*> turbo;
        for (const synth::TzxBlock& b : got)
            if (b.id == 0x11)
                turbo.push_back(&b);
        ASSERT_EQ(turbo.size(), tiny.size());
        for (std::size_t k = 0; k < tiny.size(); ++k) {
            SCOPED_TRACE(k);
            EXPECT_EQ(turbo[k]->data, tiny[k]);
            // Within 8 %; a first pilot pulse that has the level of the
            // pause before it is lost in it.
            EXPECT_NEAR(turbo[k]->pilot_pulse, 1200, 96);
            EXPECT_NEAR(turbo[k]->pilot_count, source[k + 2].pilot_count, 1.0);
            EXPECT_NEAR(turbo[k]->sync1, 400, 32);
            EXPECT_NEAR(turbo[k]->sync2, 400, 32);
            EXPECT_NEAR(turbo[k]->zero, 475, 38);
            EXPECT_NEAR(turbo[k]->one, 950, 76);
        }
    }
}

}  // namespace
