// Pulses kept as they are: a short run as a pulse sequence, a long one of
// few distinct lengths as generalized data that plays back the same pulses
// to within the grouping of lengths.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "output/tzx_pulses.h"

namespace {

// The pulses a generalized data block plays: each symbol of the stream, read
// from the top bit, is one pulse of its length.
std::vector<std::uint16_t> played(const TzxBlock& block)
{
    std::uint32_t bits = 0;
    while ((std::size_t{1} << bits) < block.pulses.size())
        ++bits;
    std::vector<std::uint16_t> out;
    std::size_t at = 0;
    for (std::uint32_t k = 0; k < block.symbol_count; ++k) {
        std::uint32_t symbol = 0;
        for (std::uint32_t b = 0; b < bits; ++b, ++at)
            symbol = symbol << 1 | ((block.data[at / 8] >> (7 - at % 8)) & 1);
        out.push_back(block.pulses.at(symbol));
    }
    return out;
}

std::vector<std::uint16_t> varied(std::size_t count, std::vector<std::uint16_t> lengths, int spread)
{
    std::vector<std::uint16_t> pulses;
    for (std::size_t k = 0; k < count; ++k)
        pulses.push_back(static_cast<std::uint16_t>(lengths[(k * 7 + k / 3) % lengths.size()] +
                                                    static_cast<int>(k % 5) * spread / 4 - spread / 2));
    return pulses;
}

TEST(TzxPulses, TheSmallerBlockIsChosenAndPlaysThePulsesBack)
{
    std::vector<std::uint16_t> all_lengths;  // every length its own group: no symbol table fits
    for (int k = 0; k < 300; ++k)
        all_lengths.push_back(static_cast<std::uint16_t>(100 * std::pow(1.021, k)));
    struct Case {
        const char* what;
        std::vector<std::uint16_t> pulses;
        TzxBlockId kind;
    };
    const Case cases[] = {
        {"a click", {3394, 329, 330, 3393}, TZX_PULSES},
        {"three widths, a little jitter", varied(2000, {500, 900, 1300}, 8), TZX_GENERALIZED},
        {"two widths exactly", varied(5000, {600, 1200}, 0), TZX_GENERALIZED},
        {"more lengths than symbols", all_lengths, TZX_PULSES},
    };
    for (const Case& c : cases) {
        const TzxBlock block = pulse_block(c.pulses);
        EXPECT_EQ(block.id, c.kind) << c.what;
        if (block.id == TZX_PULSES) {
            EXPECT_EQ(block.pulses, c.pulses) << c.what;
            continue;
        }
        const std::vector<std::uint16_t> back = played(block);
        ASSERT_EQ(back.size(), c.pulses.size()) << c.what;
        for (std::size_t k = 0; k < back.size(); ++k)
            ASSERT_LE(std::abs(back[k] - c.pulses[k]), 0.02 * c.pulses[k]) << c.what << ", pulse " << k;
        EXPECT_LT(block.data.size() + 3 * block.pulses.size(), c.pulses.size()) << c.what;
    }
}

}  // namespace
