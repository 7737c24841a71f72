#include "output/tzx_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/files.h"

namespace {

constexpr std::uint8_t VERSION_MAJOR = 1;
constexpr std::uint8_t VERSION_MINOR = 20;
constexpr std::size_t MAX_PULSES = 255;

void put16(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void put24(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    put16(out, value);
    out.push_back(static_cast<std::uint8_t>(value >> 16));
}

void put_data(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& data)
{
    put24(out, static_cast<std::uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
}

void put_text(std::vector<std::uint8_t>& out, const std::string& text)
{
    const std::size_t length = std::min<std::size_t>(text.size(), 255);
    out.push_back(static_cast<std::uint8_t>(length));
    out.insert(out.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(length));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    put16(out, value);
    put16(out, value >> 16);
}

// Generalized data of one pulse per symbol, without the pilot part: the
// symbol table (each symbol an edge and its pulse length), then the stream.
void put_generalized(std::vector<std::uint8_t>& out, const TzxBlock& b)
{
    const std::uint32_t table = 3 * static_cast<std::uint32_t>(b.pulses.size());
    put32(out, 2 + 4 + 1 + 1 + 4 + 1 + 1 + table + static_cast<std::uint32_t>(b.data.size()));
    put16(out, b.pause_ms);
    put32(out, 0);  // no pilot or sync symbols
    out.push_back(0);
    out.push_back(0);
    put32(out, b.symbol_count);
    out.push_back(1);  // one pulse per symbol
    out.push_back(static_cast<std::uint8_t>(b.pulses.size()));  // 256 is written as 0
    for (const std::uint16_t pulse : b.pulses) {
        out.push_back(0);  // the symbol begins with an edge
        put16(out, pulse);
    }
    out.insert(out.end(), b.data.begin(), b.data.end());
}

void put_block(std::vector<std::uint8_t>& out, const TzxBlock& b)
{
    if (b.id == TZX_PULSES) {
        // One block holds at most 255 pulses.
        for (std::size_t first = 0; first < b.pulses.size(); first += MAX_PULSES) {
            const std::size_t n = std::min(MAX_PULSES, b.pulses.size() - first);
            out.push_back(TZX_PULSES);
            out.push_back(static_cast<std::uint8_t>(n));
            for (std::size_t k = 0; k < n; ++k)
                put16(out, b.pulses[first + k]);
        }
        return;
    }
    out.push_back(b.id);
    switch (b.id) {
    case TZX_STANDARD:
        put16(out, b.pause_ms);
        put16(out, static_cast<std::uint32_t>(b.data.size()));
        out.insert(out.end(), b.data.begin(), b.data.end());
        break;
    case TZX_TURBO:
        put16(out, b.pilot_pulse);
        put16(out, b.sync1);
        put16(out, b.sync2);
        put16(out, b.zero);
        put16(out, b.one);
        put16(out, b.pilot_count);
        out.push_back(b.used_bits);
        put16(out, b.pause_ms);
        put_data(out, b.data);
        break;
    case TZX_PURE_TONE:
        put16(out, b.pilot_pulse);
        put16(out, b.pilot_count);
        break;
    case TZX_PURE_DATA:
        put16(out, b.zero);
        put16(out, b.one);
        out.push_back(b.used_bits);
        put16(out, b.pause_ms);
        put_data(out, b.data);
        break;
    case TZX_DIRECT:
        put16(out, b.zero);
        put16(out, b.pause_ms);
        out.push_back(b.used_bits);
        put_data(out, b.data);
        break;
    case TZX_GENERALIZED:
        put_generalized(out, b);
        break;
    case TZX_PAUSE:
        put16(out, b.pause_ms);
        break;
    case TZX_GROUP_START:
    case TZX_TEXT:
        put_text(out, b.text);
        break;
    case TZX_GROUP_END:
        break;
    default:
        // Blocks Morvane does not write: left out.
        out.pop_back();
        break;
    }
}

}  // namespace

std::vector<std::uint8_t> serialise_tzx(const std::vector<TzxBlock>& blocks)
{
    std::vector<std::uint8_t> out{'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, VERSION_MAJOR, VERSION_MINOR};
    for (const TzxBlock& block : blocks)
        put_block(out, block);
    return out;
}

bool write_tzx_file(const std::string& path, const std::vector<TzxBlock>& blocks, std::string& error)
{
    const std::vector<std::uint8_t> bytes = serialise_tzx(blocks);
    const std::string temporary = path + ".incomplete";
    std::FILE* file = open_file(temporary, "wb");
    if (!file) {
        error = "cannot create " + temporary + ": " + std::strerror(errno);
        return false;
    }
    // The image is whole on disc before it takes the place of an earlier one.
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() && flush_to_disc(file);
    const int write_errno = errno;
    if (std::fclose(file) != 0 || !written) {
        error = "cannot write " + temporary + ": " + std::strerror(written ? errno : write_errno);
        remove_file(temporary);
        return false;
    }
    if (!replace_file(temporary, path)) {
        error = "cannot rename " + temporary + " to " + path + ": " + std::strerror(errno);
        remove_file(temporary);
        return false;
    }
    return true;
}
