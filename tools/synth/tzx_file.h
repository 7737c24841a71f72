// TZX tape images (version 1.20) as the synthesizer plays them.
//
// A TZX file is the signature "ZXTape!", the byte 0x1A, the major and minor
// version, then blocks, each an ID byte and its fields, little-endian. The
// blocks describe the tape's signal as pulses timed in T-states of the 3.5 MHz
// clock: standard and turbo speed data, pure tones, pulse sequences, pure
// data, direct recordings (one bit per sample), generalized data (any number
// of pulse patterns as symbols), pauses; the others only describe the tape
// (groups, texts, archive info, hardware) or steer the player (loops, jumps).
//
// Levels follow the format's rules. The tape starts low. Each pulse is played
// at the "current pulse level", which then flips, so the next pulse begins
// with an edge; a direct recording sets the level sample by sample and leaves
// it at the last one. A pause holds the current level for 1 ms, so that the
// last pulse ends with its edge, then falls silent, and the current level is
// low after it: the first pulse after a pause is played low. (The format's
// low level of a pause is silence in the recording, as on a cassette, and as
// between the blocks of a TAP file: a level held for seconds is no signal a
// tape gives.) A pause of 0 ms is no pause at all, and a pause block of 0 ms
// ("stop the tape") adds no time to the recording and leaves the level alone.
#pragma once

#include "synth/tape_synth.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace synth {

// A symbol of a generalized data block: its pulses (up to the first of
// length 0) and how its first pulse is placed against the level before it.
enum SymbolStart : uint8_t {
    SYMBOL_EDGE = 0,  // the opposite of the last level: an edge, as usual
    SYMBOL_SAME = 1,  // the last level again: the previous pulse goes on
    SYMBOL_LOW = 2,
    SYMBOL_HIGH = 3,
};

struct TzxSymbol {
    SymbolStart start = SYMBOL_EDGE;
    std::vector<uint16_t> pulses;
};

// One block of the file. Only the fields of its kind are set.
struct TzxBlock {
    uint8_t id = 0;
    size_t offset = 0;        // of its ID byte in the file
    uint16_t pause_ms = 0;    // 0x10, 0x11, 0x14, 0x15, 0x19, 0x20
    uint16_t pilot_pulse = 0; // 0x11, and 0x12's pulse
    uint32_t pilot_count = 0; // 0x11, and 0x12's number of pulses
    uint16_t sync1 = 0, sync2 = 0;
    uint16_t zero = 0, one = 0;  // bit pulses; 0x15: T-states per sample
    uint8_t used_bits = 8;       // bits played of the last data byte, from its top
    std::vector<uint8_t> data;   // 0x10, 0x11, 0x14, 0x15; 0x19's symbol stream
    std::vector<uint16_t> pulses;  // 0x13
    // 0x19: the pilot and sync as runs of (symbol, repetitions), then
    // data_symbols symbols of symbol_bits bits each, most significant first.
    std::vector<TzxSymbol> pilot_alphabet, data_alphabet;
    std::vector<std::pair<uint8_t, uint16_t>> pilot_runs;
    uint32_t data_symbols = 0;
    int symbol_bits = 0;
    int jump = 0;             // 0x23, relative to this block
    std::vector<int> calls;   // 0x26: the sequences called, relative to this block
    uint16_t repetitions = 0; // 0x24
    uint8_t level = 0;        // 0x2B: 0 low, 1 high
};

// Whether the bytes begin with the TZX signature.
bool is_tzx(const std::vector<uint8_t>& bytes);

// Reads the blocks of a TZX file. On failure returns false with the reason,
// worded for the user, in `error`.
bool parse_tzx(const std::vector<uint8_t>& bytes, std::vector<TzxBlock>& blocks, std::string& error);

// The tape as played so far: the square wave, whose `level` is the format's
// current pulse level (+1 high, -1 low), and the level last played.
struct TzxPlayer {
    PulseTrain train;
    int last_level = -1;  // the tape starts low
    double tstates = 0;   // played so far
};

// A tape that starts low, after `lead_in_ms` of silence (level 0) before it
// plays.
TzxPlayer start_tzx(double lead_in_ms);

// Plays the blocks in order, following loops, jumps and calls. Fails, with
// the reason in `error`, on a loop, jump or call that cannot be played or a
// tape too long to render.
bool play_tzx(TzxPlayer& player, const std::vector<TzxBlock>& blocks, std::string& error);

// The name of a block kind, for messages ("turbo speed data").
std::string tzx_block_name(uint8_t id);

// Silence for the lead-in, then the tape, rendered.
bool synthesize_tzx(const std::vector<TzxBlock>& blocks, const SynthOptions& options, std::vector<int16_t>& samples,
                    std::string& error);

}  // namespace synth
