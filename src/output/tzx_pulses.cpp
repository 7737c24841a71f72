#include "output/tzx_pulses.h"

#include <algorithm>
#include <cmath>

namespace {

// Pulse lengths this close to the shortest of a group share its symbol.
constexpr double SYMBOL_SPREAD = 1.02;
constexpr std::size_t MAX_SYMBOLS = 256;
constexpr std::size_t MAX_SEQUENCE = 255;  // pulses in one 0x13 block

std::size_t sequence_size(std::size_t pulses)
{
    return 2 * pulses + 2 * ((pulses + MAX_SEQUENCE - 1) / MAX_SEQUENCE);
}

std::uint32_t bits_per_symbol(std::size_t symbols)
{
    std::uint32_t bits = 0;
    while ((std::size_t{1} << bits) < symbols)
        ++bits;
    return bits;
}

TzxBlock sequence(const std::vector<std::uint16_t>& pulses)
{
    TzxBlock block;
    block.id = TZX_PULSES;
    block.pulses = pulses;
    return block;
}

}  // namespace

TzxBlock pulse_block(const std::vector<std::uint16_t>& pulses)
{
    // The distinct lengths in groups, each group's symbol its mean length.
    std::vector<std::uint16_t> sorted = pulses;
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::uint16_t> bounds;  // the shortest length of each group
    std::vector<std::uint16_t> symbols;
    for (std::size_t k = 0; k < sorted.size();) {
        const std::uint16_t first = sorted[k];
        double sum = 0.0;
        std::size_t n = 0;
        for (; k < sorted.size() && sorted[k] <= first * SYMBOL_SPREAD; ++k, ++n)
            sum += sorted[k];
        bounds.push_back(first);
        symbols.push_back(static_cast<std::uint16_t>(std::floor(sum / static_cast<double>(n) + 0.5)));
    }
    const std::uint32_t bits = bits_per_symbol(symbols.size());
    if (symbols.size() < 2 || symbols.size() > MAX_SYMBOLS)
        return sequence(pulses);
    const std::size_t stream = (static_cast<std::size_t>(bits) * pulses.size() + 7) / 8;
    const std::size_t generalized = 19 + 3 * symbols.size() + stream;
    if (generalized >= sequence_size(pulses.size()))
        return sequence(pulses);

    TzxBlock block;
    block.id = TZX_GENERALIZED;
    block.pulses = symbols;
    block.symbol_count = static_cast<std::uint32_t>(pulses.size());
    block.data.assign(stream, 0);
    std::size_t at = 0;  // bits written
    for (const std::uint16_t pulse : pulses) {
        const auto symbol = static_cast<std::uint32_t>(
            std::upper_bound(bounds.begin(), bounds.end(), pulse) - bounds.begin() - 1);
        for (std::uint32_t b = bits; b-- > 0; ++at)
            if ((symbol >> b) & 1)
                block.data[at / 8] |= static_cast<std::uint8_t>(0x80 >> (at % 8));
    }
    return block;
}
