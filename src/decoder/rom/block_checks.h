// What block completion checks of a block the first pass read: whether it
// ran on past the length it must have, and whether a block whose checksum
// is right can still be what it claims to be.
#pragma once

#include <cstdint>
#include <string>

struct BlockDecoder;

// Cuts a block that ran on past the length it should have (a header's 19
// bytes, or the length `last_header`, when given, announced for the data
// after it), when the excess is at most `tolerance` bytes. Returns the bytes
// cut off, `byte_count` set to what is kept.
std::int32_t trim_overlength(const std::uint8_t* bytes, std::int32_t& byte_count, const std::uint8_t* last_header,
                             double tolerance);

// Why a block whose checksum is right still cannot be what it claims; empty
// when nothing speaks against it. `announced` is the length a sound header
// just before it announced, or -1.
std::string doubt_of(const std::uint8_t* bytes, std::int32_t byte_count, std::int32_t announced);

// The pilot pulses of a block the first pass read: it counts the pilot's
// cycles after the first, two pulses each.
std::int32_t first_pass_pilot_pulses(const BlockDecoder& decoder);
