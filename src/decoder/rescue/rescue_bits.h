// The rescue decoder's data bits: every bit is one full cycle, a positive
// then a negative pulse (signs as the sync set them), each pulse half a data
// unit long for a 0 and a whole unit for a 1.
//
// Each bit is decided by integrating the signal over the stretch where the
// two kinds differ most: from half a unit to one and a half units after the
// bit's start, a 1 is high and then low while a 0 is low and then already the
// next bit's high pulse. Summing over whole pulses rather than looking at
// single samples lets white noise cancel out. The bit boundaries follow the
// rising zero crossing found near each expected boundary, and the unit
// follows the measured cycles, so timing keeps up with the tape's speed.
//
// The block ends where the bits stop resembling the pilot's level: after a
// long run of weak cycles, the bits are cut back to the last strong one,
// unless strong bits come back at the bit clock soon enough to show that the
// level had only fallen for a while (a dropout).
#pragma once

#include <cstdint>
#include <vector>

struct StretchSignal;
struct RescueLock;

// How the decision of each bit is made.
enum class BitDecision {
    PAIR_OF_HALVES,  // the unit after the first half-unit, less the one after that
    SINGLE_HALF,     // the unit after the first half-unit alone
};

struct RescueBits {
    // Every bit decided, up to where the block was found to end and the weak
    // cycles after it: value, whether it was good (strong, and the next
    // rising edge seen where it should be), where it began and its half-unit.
    std::vector<std::uint8_t> stream;
    std::vector<std::uint8_t> good;
    std::vector<double> starts;
    std::vector<double> halves;
    std::int64_t block_bits = 0;      // bits up to the block's end as found

    // The block as settled (see settle_bits).
    std::vector<std::uint8_t> bytes;  // whole bytes, most significant bit first
    std::int64_t bit_count = 0;       // bits in the block, whole bytes and a rest
    double end = 0.0;                 // position after its last bit
    double unit_min = 0.0;            // the unit's range over the block, in samples
    double unit_max = 0.0;
};

// Decodes the bits after the lock's sync until the block ends, and settles
// the block there.
void decode_bits(const StretchSignal& signal, const RescueLock& lock, BitDecision decision, RescueBits& bits);

// Takes the first `count` decided bits as the block: its last bit has no next
// bit after it whose first pulse could confirm a 0, so it is decided by its
// own second half-unit alone.
void settle_bits(const StretchSignal& signal, int sign, std::int64_t count, RescueBits& bits);

// Weak cycles in a row that end a block.
constexpr std::int32_t END_WEAK_BITS = 24;

// The unit follows the tape's speed within this factor of the pilot's.
constexpr double UNIT_RANGE = 1.25;

// Whether the unit ran to the end of its range over the block's bits: the
// bit clock no longer followed the signal there but noise, and bits were
// gained or lost however the bytes came out.
bool unit_reached_limit(const RescueBits& bits, double pilot_unit);

// The share of good bits among the block's bits (its first `bit_count`),
// a run of END_WEAK_BITS or more bits that are not good (a dropout the bit
// clock ran through) left out. A decode that went wrong, or one of noise
// alone, has weak bits scattered all through it; a right one, few.
double good_share(const RescueBits& bits);

// Noise after a block's end may look like a good bit now and then and carry
// the block on; weak last bits may end it early (a muffled head dulls the
// zero bits' short pulses far more than the pilot's, and the last bits have
// no next edge to confirm them). Where the length is known, the block is
// settled at that length when the block as found is up to a byte shorter
// (the bits after it were decided all the same), or shorter by bits decided
// through a dropout that ended the block and still mostly the right way
// round (at least three quarters: noise gives half), or longer by less than
// a byte or by bits that are mostly not good (no more than a third of the
// next END_WEAK_BITS). Returns false, leaving the bits alone, otherwise.
bool fit_to_length(const StretchSignal& signal, int sign, std::int64_t byte_count, RescueBits& bits);
