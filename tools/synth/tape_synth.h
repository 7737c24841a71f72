// Tape synthesizer: renders TAP blocks as a recording of the standard ZX Spectrum
// ROM tape encoding, the signal a Spectrum's SAVE puts on a cassette.
//
// The ROM times everything in T-states of the 3.5 MHz Z80 clock. Every pulse
// toggles the output level. A block is a pilot tone (many equal pulses), two
// short sync pulses of unequal length, then its bytes, most significant bit
// first, each bit two equal pulses: short for a 0, twice as long for a 1.
// Blocks are separated by silence.
//
// The recording is 48 kHz mono signed 16-bit. Each sample is the average of the
// square wave over its sample interval, so an edge that falls between two
// sample instants still shows where it was to a fraction of a sample; the
// optional low-pass, DC offset and noise then make it look more like a real
// cassette played back through a sound card.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace synth {

constexpr double CPU_HZ = 3'500'000.0;
constexpr int SAMPLE_RATE = 48'000;

// Pulse lengths of the ROM loader, in T-states.
constexpr double PILOT_PULSE = 2168;
constexpr double SYNC1_PULSE = 667;
constexpr double SYNC2_PULSE = 735;
constexpr double ZERO_PULSE = 855;
constexpr double ONE_PULSE = 1710;

// Pilot pulses the ROM saves before a header block (flag byte below 128) and
// before a data block (flag byte 128 and above).
constexpr int HEADER_PILOT_PULSES = 8063;
constexpr int DATA_PILOT_PULSES = 3223;

// One TAP block as it is saved: flag byte, payload, XOR checksum.
using Block = std::vector<uint8_t>;

struct SynthOptions {
    double speed = 1.0;         // above 1 the tape plays faster: every duration is divided by it
    double amplitude = 20000;   // peak sample value of the square wave
    int polarity = 1;           // +1 or -1: the sign of the whole signal
    double dc_offset = 0;       // added to every sample, in sample units
    std::optional<double> noise_db;  // Gaussian noise at this signal-to-noise ratio in dB; none if unset
    double noise_hz = 0;        // cutoff of a first-order low-pass on the noise, like tape hiss; 0 leaves it white
    double smooth_hz = 0;       // cutoff of a first-order low-pass on the edges; 0 leaves them sharp
    double pause_ms = 1000;     // silence after each block
    double lead_in_ms = 500;    // silence before the first block
    int pilot_header = HEADER_PILOT_PULSES;
    int pilot_data = DATA_PILOT_PULSES;
    uint64_t seed = 1;          // seed of the noise generator
};

// Checks that the options make a signal that can be rendered. On failure
// returns false and says which option is wrong in `error`.
bool check_options(const SynthOptions& options, std::string& error);

// The square wave as a list of constant stretches. `level` is +1, -1 or 0
// (silence), before polarity and amplitude are applied.
struct Segment {
    double tstates;
    int level;
};

struct PulseTrain {
    std::vector<Segment> segments;
    int level = 1;  // level of the next pulse, +1 or -1
};

// A pulse at the train's current level, which then flips.
void add_pulse(PulseTrain& train, double tstates);
// A pilot tone; its first pulse is always high.
void add_pilot(PulseTrain& train, int pulses);
void add_sync(PulseTrain& train);
void add_bit(PulseTrain& train, bool bit);
void add_bytes(PulseTrain& train, const std::vector<uint8_t>& bytes);
// Silence (level 0) of the given length in milliseconds.
void add_pause(PulseTrain& train, double ms);
// A whole block: pilot of the length its flag byte calls for, sync, the bytes,
// then the pause. An empty block has no flag byte and adds only the pause.
void add_block(PulseTrain& train, const Block& block, const SynthOptions& options);

// Samples the pulse train at 48 kHz. The options must pass check_options.
std::vector<int16_t> render(const PulseTrain& train, const SynthOptions& options);

// Lead-in silence, then every block with its pause, rendered.
std::vector<int16_t> synthesize_tap(const std::vector<Block>& blocks, const SynthOptions& options);

// A TAP file is a sequence of records, each a little-endian 16-bit length
// followed by that many bytes of block. On failure returns false with the
// reason in `error`; `blocks` then holds the records read before the fault.
bool parse_tap(const std::vector<uint8_t>& bytes, std::vector<Block>& blocks, std::string& error);
// The bytes of a file, read whole; on failure false with the reason in `error`.
bool read_file_bytes(const std::string& path, std::vector<uint8_t>& bytes, std::string& error);
// Reads and parses a TAP file from disk.
bool read_tap(const std::string& path, std::vector<Block>& blocks, std::string& error);
// The bytes of a TAP file holding the blocks. Fails if a block is too long
// for the 16-bit length of its record.
bool make_tap(const std::vector<Block>& blocks, std::vector<uint8_t>& tap, std::string& error);

// A block of the given flag byte and payload, closed by the XOR checksum of
// both, as the ROM saves it.
Block make_block(uint8_t flag, const std::vector<uint8_t>& payload);
// A standard 19-byte header block: flag 0x00, type (0 program, 1 number array,
// 2 character array, 3 bytes), name space-padded or cut to 10 characters,
// data length, then the two parameters (autostart line and program length
// for a program, start address for bytes), all little-endian, and checksum.
Block make_header(uint8_t type, std::string_view name, uint16_t data_length, uint16_t param1, uint16_t param2);

// A canonical 44-byte-header WAV file (PCM, mono, 48 kHz, 16-bit) holding the
// samples. The samples must fit the 32-bit sizes of the header.
std::vector<uint8_t> wav_bytes(const std::vector<int16_t>& samples);
bool write_wav(const std::string& path, const std::vector<int16_t>& samples, std::string& error);

}  // namespace synth
