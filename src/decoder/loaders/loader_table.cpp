/*
 * Runs every decoder of a fixed table over the same pulses and merges their blocks, the earlier
 * find winning where two overlap, into one list ordered by start.
 */
#include "decoder/loaders/loader_table.h"

#include <algorithm>
#include <iterator>

#include "decoder/loaders/loader_families.h"

const std::vector<LoaderFamily>& loader_families()
{
    static const std::vector<LoaderFamily> families{
        {"clicking leader", decode_clicking_leader},
        {"short pilot", decode_short_pilot},
        {"", decode_generic_turbo},
    };
    return families;
}

namespace {

bool overlaps(const TurboBlock& a, const TurboBlock& b)
{
    // Strict comparisons let blocks touch: one ending at 100 and one starting at 100 do not
    // overlap.
    return a.start < b.end && b.start < a.end;
}

}  // namespace

void decode_loaders(const std::vector<TapePulse>& pulses, std::vector<TurboBlock>& blocks, float quiet)
{
    blocks.clear();
    std::vector<TurboBlock> found;
    for (const LoaderFamily& family : loader_families()) {
        family.decode(pulses, quiet, found);
        for (TurboBlock& block : found) {
            // The check also covers blocks this same family has just added.
            const bool taken = std::any_of(blocks.begin(), blocks.end(),
                                           [&block](const TurboBlock& other) { return overlaps(block, other); });
            if (!taken)
                blocks.push_back(std::move(block));
        }
    }
    // Blocks were appended family by family, so not yet in tape order.
    std::stable_sort(blocks.begin(), blocks.end(),
                     [](const TurboBlock& a, const TurboBlock& b) { return a.start < b.start; });
}
