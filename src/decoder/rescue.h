// The rescue pass: a second decoder, independent of the first and made for
// noisy recordings, that decodes the stretch of a block again when the first
// pass failed on it (see rescue_signal.h, rescue_lock.h and rescue_bits.h for
// its stages).
//
// Its result is taken only when it is sound: the XOR of all bytes is 0, and
// the block agrees with what is known of it. A block of flag 0x00 must be a
// 19-byte header of a known type; a data block behind a sound header must
// have exactly the length that header announced (its payload plus flag and
// checksum); any other block must be about as long as the first pass found
// it. At most RESCUE_TRIES decodes are made of a block. A wrong decode that
// still has the right length is one where bits were both lost and gained: the
// bytes in between are shifted, and their XOR is 0 by chance, one time in 256.
// So a failed block is wrongly rescued with a probability below
// RESCUE_TRIES / 256 of the probability that a decode goes wrong in that way,
// which itself is small where the decoder can lock at all.
#pragma once

#include <cstdint>
#include <vector>

constexpr std::int32_t RESCUE_TRIES = 2;

// What is known of the block before it is decoded again.
struct RescueRequest {
    // Bytes of the block, flag and checksum included, that a sound header
    // just before it announced; -1 when no such header came before.
    std::int32_t announced_length = -1;
    // Bytes the first pass found.
    std::int32_t first_pass_length = 0;
};

struct RescueResult {
    std::vector<std::uint8_t> bytes;
    double data_start = 0.0;  // positions in the stretch: the first bit
    double end = 0.0;         // and the end of the last
    double pilot_start = 0.0;
    double unit_min = 0.0;    // the unit's range over the block, in samples
    double unit_max = 0.0;
    std::int32_t tries = 0;   // decodes made
};

// Decodes the block in `samples` (a stretch of the recording at 48 kHz,
// beginning at or before the block's pilot and ending a little after the
// block) again. True, with the block in `result`, when a decode is sound.
bool rescue_block(const std::vector<float>& samples, const RescueRequest& request, RescueResult& result);

// Whether decoded bytes are sound for the request (see above).
bool rescue_is_sound(const std::vector<std::uint8_t>& bytes, const RescueRequest& request);

// The bytes a block of unknown length may differ from the first pass's length.
std::int32_t length_tolerance(std::int32_t first_pass_length);
