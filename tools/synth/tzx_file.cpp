// Reading the blocks of a TZX file.
#include "synth/tzx_file.h"

#include <cstdio>
#include <cstring>

namespace synth {

namespace {

constexpr char SIGNATURE[] = "ZXTape!";
constexpr size_t SIGNATURE_LENGTH = 7;
constexpr uint8_t END_OF_TEXT = 0x1A;
constexpr size_t HEADER_LENGTH = 10;
constexpr uint8_t MAJOR_VERSION = 1;

std::string hex_id(uint8_t id)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", id);
    return text;
}

// Reads fields of one block, remembering which block it is for messages.
struct BlockReader {
    const std::vector<uint8_t>& bytes;
    size_t position;     // next byte to read
    size_t number;       // of the block, from 1
    size_t start;        // of its ID byte
    uint8_t id;
    std::string& error;

    std::string what() const
    {
        return "block " + std::to_string(number) + " (" + tzx_block_name(id) + ", ID " + hex_id(id) + ") at offset " +
               std::to_string(start);
    }

    bool need(size_t count)
    {
        if (bytes.size() - position >= count)
            return true;
        error = "the TZX file is truncated: " + what() + " needs " + std::to_string(count) + " more bytes at offset " +
                std::to_string(position) + " but only " + std::to_string(bytes.size() - position) + " remain";
        return false;
    }

    bool fail(const std::string& reason)
    {
        error = what() + " " + reason;
        return false;
    }

    uint32_t take(int width)
    {
        uint32_t value = 0;
        for (int i = 0; i < width; ++i)
            value |= static_cast<uint32_t>(bytes[position++]) << (8 * i);
        return value;
    }

    bool u8(uint8_t& value) { return need(1) && (value = static_cast<uint8_t>(take(1)), true); }
    bool u16(uint16_t& value) { return need(2) && (value = static_cast<uint16_t>(take(2)), true); }
    bool u24(uint32_t& value) { return need(3) && (value = take(3), true); }
    bool u32(uint32_t& value) { return need(4) && (value = take(4), true); }

    bool skip(size_t count)
    {
        if (!need(count))
            return false;
        position += count;
        return true;
    }

    bool bytes_into(std::vector<uint8_t>& out, size_t count)
    {
        if (!need(count))
            return false;
        out.assign(bytes.begin() + static_cast<std::ptrdiff_t>(position),
                   bytes.begin() + static_cast<std::ptrdiff_t>(position + count));
        position += count;
        return true;
    }

    // A text or other body preceded by its length in `width` bytes.
    bool skip_counted(int width)
    {
        if (!need(static_cast<size_t>(width)))
            return false;
        return skip(take(width));
    }
};

bool read_used_bits(BlockReader& in, uint8_t& used_bits)
{
    if (!in.u8(used_bits))
        return false;
    if (used_bits > 8)
        return in.fail("plays " + std::to_string(used_bits) + " bits of its last byte; a byte has 8");
    return true;
}

bool read_data(BlockReader& in, TzxBlock& block, int length_width)
{
    uint32_t length = 0;
    if (length_width == 2) {
        uint16_t short_length = 0;
        if (!in.u16(short_length))
            return false;
        length = short_length;
    } else if (!in.u24(length)) {
        return false;
    }
    return in.bytes_into(block.data, length);
}

// A table of `count` symbols of `max_pulses` pulse lengths each, after a flag
// byte; a symbol ends at its first pulse of length 0.
bool read_alphabet(BlockReader& in, std::vector<TzxSymbol>& alphabet, int count, int max_pulses)
{
    alphabet.resize(static_cast<size_t>(count));
    for (TzxSymbol& symbol : alphabet) {
        uint8_t flags = 0;
        if (!in.u8(flags))
            return false;
        symbol.start = static_cast<SymbolStart>(flags & 3);
        bool ended = false;
        for (int i = 0; i < max_pulses; ++i) {
            uint16_t pulse = 0;
            if (!in.u16(pulse))
                return false;
            ended = ended || pulse == 0;
            if (!ended)
                symbol.pulses.push_back(pulse);
        }
    }
    return true;
}

int bits_for(int symbols)
{
    int bits = 0;
    while ((1 << bits) < symbols)
        ++bits;
    return bits;
}

bool read_generalized(BlockReader& in, TzxBlock& block)
{
    uint32_t length = 0;
    if (!in.u32(length) || !in.need(length))
        return false;
    const size_t end = in.position + length;
    uint32_t pilot_symbols = 0;
    uint8_t pilot_pulses = 0, pilot_alphabet = 0, data_pulses = 0, data_alphabet = 0;
    if (!in.u16(block.pause_ms) || !in.u32(pilot_symbols) || !in.u8(pilot_pulses) || !in.u8(pilot_alphabet) ||
        !in.u32(block.data_symbols) || !in.u8(data_pulses) || !in.u8(data_alphabet))
        return false;
    // An alphabet of 0 symbols stands for 256.
    const int pilot_size = pilot_alphabet == 0 ? 256 : pilot_alphabet;
    const int data_size = data_alphabet == 0 ? 256 : data_alphabet;
    if (pilot_symbols > 0) {
        if (!read_alphabet(in, block.pilot_alphabet, pilot_size, pilot_pulses))
            return false;
        if (!in.need(3ull * pilot_symbols))
            return false;
        block.pilot_runs.resize(pilot_symbols);
        for (auto& [symbol, repetitions] : block.pilot_runs) {
            if (!in.u8(symbol) || !in.u16(repetitions))
                return false;
            if (symbol >= pilot_size)
                return in.fail("plays pilot symbol " + std::to_string(symbol) + " of an alphabet of " +
                               std::to_string(pilot_size));
        }
    }
    if (block.data_symbols > 0) {
        if (!read_alphabet(in, block.data_alphabet, data_size, data_pulses))
            return false;
        block.symbol_bits = bits_for(data_size);
        const uint64_t stream_bytes = (static_cast<uint64_t>(block.symbol_bits) * block.data_symbols + 7) / 8;
        if (!in.bytes_into(block.data, static_cast<size_t>(stream_bytes)))
            return false;
        if (block.symbol_bits > 0) {
            for (uint64_t k = 0; k < block.data_symbols; ++k) {
                const uint64_t bit = k * static_cast<uint64_t>(block.symbol_bits);
                // Symbols are at most 8 bits: two bytes hold any one of them.
                uint32_t window = static_cast<uint32_t>(block.data[bit / 8]) << 8;
                if (bit / 8 + 1 < block.data.size())
                    window |= block.data[bit / 8 + 1];
                const uint32_t symbol = (window >> (16 - block.symbol_bits - bit % 8)) & ((1u << block.symbol_bits) - 1);
                if (symbol >= static_cast<uint32_t>(data_size))
                    return in.fail("plays data symbol " + std::to_string(symbol) + " of an alphabet of " +
                                   std::to_string(data_size));
            }
        }
    }
    if (in.position > end)
        return in.fail("is longer than the " + std::to_string(length) + " bytes its length field gives");
    in.position = end;
    return true;
}

bool read_block(BlockReader& in, TzxBlock& block)
{
    switch (in.id) {
    case 0x10:  // standard speed data
        return in.u16(block.pause_ms) && read_data(in, block, 2);
    case 0x11: {  // turbo speed data
        uint16_t count = 0;
        if (!in.u16(block.pilot_pulse) || !in.u16(block.sync1) || !in.u16(block.sync2) || !in.u16(block.zero) ||
            !in.u16(block.one) || !in.u16(count) || !read_used_bits(in, block.used_bits) || !in.u16(block.pause_ms))
            return false;
        block.pilot_count = count;
        return read_data(in, block, 3);
    }
    case 0x12: {  // pure tone
        uint16_t count = 0;
        if (!in.u16(block.pilot_pulse) || !in.u16(count))
            return false;
        block.pilot_count = count;
        return true;
    }
    case 0x13: {  // pulse sequence
        uint8_t count = 0;
        if (!in.u8(count))
            return false;
        block.pulses.resize(count);
        for (uint16_t& pulse : block.pulses) {
            if (!in.u16(pulse))
                return false;
        }
        return true;
    }
    case 0x14:  // pure data
        return in.u16(block.zero) && in.u16(block.one) && read_used_bits(in, block.used_bits) &&
               in.u16(block.pause_ms) && read_data(in, block, 3);
    case 0x15:  // direct recording
        if (!in.u16(block.zero) || !in.u16(block.pause_ms) || !read_used_bits(in, block.used_bits))
            return false;
        if (block.zero == 0)
            return in.fail("gives 0 T-states per sample");
        return read_data(in, block, 3);
    case 0x19:
        return read_generalized(in, block);
    case 0x20:  // pause, or stop the tape
        return in.u16(block.pause_ms);
    case 0x23: {  // jump
        uint16_t jump = 0;
        if (!in.u16(jump))
            return false;
        block.jump = static_cast<int16_t>(jump);
        return true;
    }
    case 0x24:  // loop start
        return in.u16(block.repetitions);
    case 0x26: {  // call sequence
        uint16_t count = 0;
        if (!in.u16(count))
            return false;
        for (uint16_t k = 0; k < count; ++k) {
            uint16_t call = 0;
            if (!in.u16(call))
                return false;
            block.calls.push_back(static_cast<int16_t>(call));
        }
        return true;
    }
    case 0x22:  // group end
    case 0x25:  // loop end
    case 0x27:  // return from sequence
        return true;
    case 0x2B: {  // set signal level
        uint32_t length = 0;
        if (!in.u32(length) || !in.need(length))
            return false;
        if (length < 1)
            return in.fail("holds no level");
        block.level = in.bytes[in.position] ? 1 : 0;
        return in.skip(length);
    }
    case 0x21:  // group start
    case 0x30:  // text description
        return in.skip_counted(1);
    case 0x31:  // message: display time, then text
        return in.skip(1) && in.skip_counted(1);
    case 0x32:  // archive info
        return in.skip_counted(2);
    case 0x33: {  // hardware type: 3 bytes an entry
        uint8_t count = 0;
        return in.u8(count) && in.skip(3u * count);
    }
    case 0x34:  // emulation info
        return in.skip(8);
    case 0x35:  // custom info: 10-character name, then its body
        return in.skip(10) && in.skip_counted(4);
    case 0x28:  // select block: a menu for an emulator, played straight through
    case 0x2A:  // stop the tape on a 48K machine
        return in.skip_counted(4);
    case 0x40:  // snapshot: type, then its body
        return in.skip(1) && in.skip_counted(3);
    case 0x5A:  // glue: the header of a file appended to this one
        return in.skip(9);
    case 0x16:
    case 0x17:
    case 0x18:
        return in.fail("cannot be played by tapsynth");
    default:
        in.error = "the TZX file has a block of unknown ID " + hex_id(in.id) + " (block " + std::to_string(in.number) +
                   ", at offset " + std::to_string(in.start) + ")";
        return false;
    }
}

}  // namespace

std::string tzx_block_name(uint8_t id)
{
    switch (id) {
    case 0x10: return "standard speed data";
    case 0x11: return "turbo speed data";
    case 0x12: return "pure tone";
    case 0x13: return "pulse sequence";
    case 0x14: return "pure data";
    case 0x15: return "direct recording";
    case 0x16: return "C64 ROM type data";
    case 0x17: return "C64 turbo tape data";
    case 0x18: return "CSW recording";
    case 0x19: return "generalized data";
    case 0x20: return "pause";
    case 0x21: return "group start";
    case 0x22: return "group end";
    case 0x23: return "jump";
    case 0x24: return "loop start";
    case 0x25: return "loop end";
    case 0x26: return "call sequence";
    case 0x27: return "return from sequence";
    case 0x28: return "select block";
    case 0x2A: return "stop the tape if in 48K mode";
    case 0x2B: return "set signal level";
    case 0x30: return "text description";
    case 0x31: return "message";
    case 0x32: return "archive info";
    case 0x33: return "hardware type";
    case 0x34: return "emulation info";
    case 0x35: return "custom info";
    case 0x40: return "snapshot";
    case 0x5A: return "glue";
    default: return "unknown";
    }
}

bool is_tzx(const std::vector<uint8_t>& bytes)
{
    return bytes.size() >= SIGNATURE_LENGTH && std::memcmp(bytes.data(), SIGNATURE, SIGNATURE_LENGTH) == 0;
}

bool parse_tzx(const std::vector<uint8_t>& bytes, std::vector<TzxBlock>& blocks, std::string& error)
{
    blocks.clear();
    if (!is_tzx(bytes)) {
        error = "not a TZX file: it does not begin with the signature \"ZXTape!\"";
        return false;
    }
    if (bytes.size() < HEADER_LENGTH) {
        error = "the TZX file is truncated: it ends inside its " + std::to_string(HEADER_LENGTH) + "-byte header";
        return false;
    }
    if (bytes[7] != END_OF_TEXT) {
        error = "bad TZX header: the signature \"ZXTape!\" is followed by " + hex_id(bytes[7]) + ", not 0x1A";
        return false;
    }
    if (bytes[8] != MAJOR_VERSION) {
        char version[16];
        std::snprintf(version, sizeof version, "%u.%02u", bytes[8], bytes[9]);
        error = "the TZX file is of version " + std::string(version) + "; tapsynth plays version 1 files";
        return false;
    }
    size_t position = HEADER_LENGTH;
    while (position < bytes.size()) {
        TzxBlock block;
        block.offset = position;
        block.id = bytes[position];
        BlockReader in{bytes, position + 1, blocks.size() + 1, position, block.id, error};
        if (!read_block(in, block))
            return false;
        position = in.position;
        blocks.push_back(std::move(block));
    }
    return true;
}

}  // namespace synth
