// The rescue pass: a second decoder, independent of the first and made for
// noisy recordings, that decodes a stretch of the recording again when the
// first pass failed on a block in it (see signal/stretch_signal.h, rescue_lock.h and
// rescue_bits.h for its stages). The stretch runs from the end of the block
// before to a little past the failed block, so that blocks the first pass
// missed or ran together are found too; every block in it is decoded.
//
// A block is taken only when it is sound: the XOR of all its bytes is 0, it
// is made of whole bytes, and it agrees with what is known of it. A block of
// flag 0x00 must be a 19-byte header of a known type; a block right behind a
// sound header must have exactly the length that header announced (its
// payload plus flag and checksum); any other block must be the failed block
// itself (it overlaps it) and about as long as the first pass found it.
//
// A block the first pass found with a right checksum but which cannot be
// what it claims (a block of flag 0x00 that is no header, a data block
// without the length its header announced) is looked for the same way; a
// decode that gives exactly its bytes confirms it instead.
//
// At most RESCUE_TRIES decodes are made of each block: the bits decided by
// two measures in turn, then, where neither gave a block, from where the bits
// begin on the other reading of a sync that a muffled head rounded away. Each
// is judged as found and, where its length is known and it came out a little
// longer or shorter (noise carrying it on, a weak last bit), once more at that
// length. A wrong decode that keeps the right length and whole bytes is one
// where bits were both lost and gained, or a pulse was misjudged in a way that
// keeps the timing: the bytes in between are shifted or changed, and their XOR
// is 0 by chance, one time in 256. So a block is wrongly rescued with a
// probability below 2 * RESCUE_TRIES / 256 times the probability that a decode
// goes wrong in that way, which is itself small wherever the pilot can be
// locked at all. Under the heaviest noise a pilot is locked where the bits
// still go wrong by the dozen; such a decode has weak bits all through it,
// and a decode is taken only with RESCUE_GOOD_SHARE of its bits good.
#pragma once

#include <cstdint>
#include <vector>

constexpr std::int32_t RESCUE_TRIES = 3;

// The least share of good bits in a decode that is taken (see good_share in
// rescue_bits.h): right decodes at the lowest SNRs still have 3/4 or more,
// decodes gone wrong at such SNRs mostly under a half.
constexpr double RESCUE_GOOD_SHARE = 0.7;

// What is known of the stretch before it is decoded again. Positions are
// sample indices into the stretch.
struct RescueRequest {
    // Bytes of the first block, flag and checksum included, that a sound
    // header just before the stretch announced; -1 when there was none.
    std::int32_t announced_length = -1;
    // The block the first pass failed on: where it began and ended, and the
    // bytes it found.
    double first_pass_start = 0.0;
    double first_pass_end = 0.0;
    std::int32_t first_pass_length = 0;
    // Those bytes, where the first pass's block passed its checksum but
    // cannot be what it claims: a decode of the same stretch that gives the
    // very same bytes confirms them (see RescueResult::confirms).
    std::vector<std::uint8_t> first_pass_bytes;
};

struct RescueResult {
    std::vector<std::uint8_t> bytes;
    double pilot_start = 0.0;  // positions in the stretch: the pilot's first edge,
    double data_start = 0.0;   // the first bit
    double end = 0.0;          // and the end of the last
    double unit_min = 0.0;     // the unit's range over the block, in samples
    double unit_max = 0.0;
    // The bytes are exactly the first pass's doubtful ones (see
    // RescueRequest): two independent decoders read the same block there,
    // which is then what the tape holds, however odd it looks.
    bool confirms = false;
};

// Decodes every block in `samples` (the stretch at 48 kHz; their storage is
// taken over) again and gives the sound ones, in order, in `blocks`. Returns
// the number of decodes made.
std::int32_t rescue_stretch(std::vector<float>&& samples, const RescueRequest& request,
                            std::vector<RescueResult>& blocks);

// What is known of one decoded block when it is judged.
struct BlockContext {
    std::int32_t announced_length = -1;  // from a sound header right before it
    bool is_failed_block = false;        // it overlaps the block the first pass failed on
    std::int32_t first_pass_length = 0;
};

// Whether decoded bytes (and `bit_count` bits in all) are sound (see above).
bool rescue_is_sound(const std::vector<std::uint8_t>& bytes, std::int64_t bit_count, const BlockContext& context);

// The bytes a block of unknown length may differ from the first pass's length.
std::int32_t length_tolerance(std::int32_t first_pass_length);
