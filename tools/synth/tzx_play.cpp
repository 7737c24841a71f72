// Playing the blocks of a TZX file as a square wave.
#include "synth/tzx_file.h"

namespace synth {

namespace {

constexpr double TSTATES_PER_MS = CPU_HZ / 1000.0;
constexpr int LOW = -1;
constexpr int HIGH = 1;
constexpr int SILENT = 0;
// The longest tape rendered: the samples of two hours take 690 MB already.
constexpr double MAX_TSTATES = 2.0 * 3600.0 * CPU_HZ;
constexpr size_t MAX_SEGMENTS = 64'000'000;

bool too_long(const TzxPlayer& player)
{
    return player.tstates > MAX_TSTATES || player.train.segments.size() > MAX_SEGMENTS;
}

// The signal at `level` for a while. Adjacent stretches of one level make one
// segment, as they make no edge; a stretch of no length adds nothing.
void hold(TzxPlayer& player, double tstates, int level)
{
    if (tstates <= 0 || too_long(player))
        return;
    std::vector<Segment>& segments = player.train.segments;
    if (!segments.empty() && segments.back().level == level)
        segments.back().tstates += tstates;
    else
        segments.push_back({tstates, level});
    player.tstates += tstates;
}

// A pulse at the current pulse level, which then flips.
void pulse(TzxPlayer& player, double tstates)
{
    const int level = player.train.level;
    hold(player, tstates, level);
    player.last_level = level;
    player.train.level = -level;
}

// The pause after a block: 1 ms at the current level to finish the last
// pulse, then silence. The next pulse is played low.
void pause(TzxPlayer& player, uint16_t ms)
{
    if (ms == 0)
        return;
    hold(player, TSTATES_PER_MS, player.train.level);
    hold(player, (ms - 1) * TSTATES_PER_MS, SILENT);
    player.last_level = LOW;
    player.train.level = LOW;
}

void tone(TzxPlayer& player, double length, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
        pulse(player, length);
}

// Data bits, most significant first, each two pulses; only the top
// `used_bits` of the last byte are played.
void data_bits(TzxPlayer& player, const std::vector<uint8_t>& data, int used_bits, double zero, double one)
{
    for (size_t i = 0; i < data.size(); ++i) {
        const int bits = i + 1 == data.size() ? used_bits : 8;
        for (int bit = 7; bit > 7 - bits; --bit) {
            const double length = (data[i] >> bit) & 1 ? one : zero;
            pulse(player, length);
            pulse(player, length);
        }
    }
}

// One sample a bit: 1 high, 0 low. The level stays at the last sample.
void direct_recording(TzxPlayer& player, const TzxBlock& block)
{
    for (size_t i = 0; i < block.data.size(); ++i) {
        const int bits = i + 1 == block.data.size() ? block.used_bits : 8;
        for (int bit = 7; bit > 7 - bits; --bit) {
            const int level = (block.data[i] >> bit) & 1 ? HIGH : LOW;
            hold(player, block.zero, level);
            player.last_level = level;
            player.train.level = level;
        }
    }
}

void symbol(TzxPlayer& player, const TzxSymbol& symbol)
{
    if (symbol.pulses.empty())
        return;
    int level = LOW;
    switch (symbol.start) {
    case SYMBOL_EDGE: level = -player.last_level; break;
    case SYMBOL_SAME: level = player.last_level; break;
    case SYMBOL_LOW: level = LOW; break;
    case SYMBOL_HIGH: level = HIGH; break;
    }
    for (uint16_t length : symbol.pulses) {
        hold(player, length, level);
        player.last_level = level;
        level = -level;
    }
    player.train.level = -player.last_level;
}

void generalized_data(TzxPlayer& player, const TzxBlock& block)
{
    for (const auto& [index, repetitions] : block.pilot_runs) {
        for (uint32_t k = 0; k < repetitions && !too_long(player); ++k)
            symbol(player, block.pilot_alphabet[index]);
    }
    const int bits = block.symbol_bits;
    for (uint64_t k = 0; k < block.data_symbols && !too_long(player); ++k) {
        uint32_t index = 0;
        if (bits > 0) {
            const uint64_t bit = k * static_cast<uint64_t>(bits);
            uint32_t window = static_cast<uint32_t>(block.data[bit / 8]) << 8;
            if (bit / 8 + 1 < block.data.size())
                window |= block.data[bit / 8 + 1];
            index = (window >> (16 - bits - bit % 8)) & ((1u << bits) - 1);
        }
        symbol(player, block.data_alphabet[index]);
    }
}

// The signal of one block that makes one; the others add nothing.
void play_block(TzxPlayer& player, const TzxBlock& block)
{
    switch (block.id) {
    case 0x10: {
        const bool header = !block.data.empty() && block.data[0] < 128;
        tone(player, PILOT_PULSE, header ? HEADER_PILOT_PULSES : DATA_PILOT_PULSES);
        pulse(player, SYNC1_PULSE);
        pulse(player, SYNC2_PULSE);
        data_bits(player, block.data, 8, ZERO_PULSE, ONE_PULSE);
        pause(player, block.pause_ms);
        break;
    }
    case 0x11:
        tone(player, block.pilot_pulse, block.pilot_count);
        pulse(player, block.sync1);
        pulse(player, block.sync2);
        data_bits(player, block.data, block.used_bits, block.zero, block.one);
        pause(player, block.pause_ms);
        break;
    case 0x12:
        tone(player, block.pilot_pulse, block.pilot_count);
        break;
    case 0x13:
        for (uint16_t length : block.pulses)
            pulse(player, length);
        break;
    case 0x14:
        data_bits(player, block.data, block.used_bits, block.zero, block.one);
        pause(player, block.pause_ms);
        break;
    case 0x15:
        direct_recording(player, block);
        pause(player, block.pause_ms);
        break;
    case 0x19:
        generalized_data(player, block);
        pause(player, block.pause_ms);
        break;
    case 0x20:
        // 0 ms stops the tape: nothing is recorded while it stands.
        pause(player, block.pause_ms);
        break;
    case 0x2B:
        player.last_level = block.level ? HIGH : LOW;
        player.train.level = player.last_level;
        break;
    default:
        break;
    }
}

std::string block_label(const std::vector<TzxBlock>& blocks, size_t index)
{
    return "block " + std::to_string(index + 1) + " (" + tzx_block_name(blocks[index].id) + ")";
}

}  // namespace

TzxPlayer start_tzx(double lead_in_ms)
{
    TzxPlayer player;
    player.train.level = LOW;
    // Before the tape plays, the recording is silent.
    hold(player, lead_in_ms * TSTATES_PER_MS, SILENT);
    return player;
}

bool play_tzx(TzxPlayer& player, const std::vector<TzxBlock>& blocks, std::string& error)
{
    bool in_loop = false;
    size_t loop_start = 0;  // the loop start block
    uint32_t rounds_left = 0;
    bool in_call = false;
    size_t call_block = 0;  // the call sequence block
    size_t next_call = 0;   // of its calls, the one under way
    size_t i = 0;
    while (i < blocks.size()) {
        const TzxBlock& block = blocks[i];
        if (block.id == 0x26) {
            if (in_call) {
                error = block_label(blocks, i) + " calls from inside the sequence called by block " +
                        std::to_string(call_block + 1) + "; calls cannot be nested";
                return false;
            }
            for (int call : block.calls) {
                const long long target = static_cast<long long>(i) + call;
                if (call == 0 || target < 0 || target >= static_cast<long long>(blocks.size())) {
                    error = block_label(blocks, i) + " calls a sequence " + (call == 0 ? "at itself" : "outside the tape");
                    return false;
                }
            }
            if (block.calls.empty()) {
                ++i;
                continue;
            }
            in_call = true;
            call_block = i;
            next_call = 0;
            i = static_cast<size_t>(static_cast<long long>(i) + block.calls[0]);
            continue;
        }
        if (block.id == 0x27) {
            if (!in_call) {
                error = block_label(blocks, i) + " returns from a sequence that was never called";
                return false;
            }
            const std::vector<int>& calls = blocks[call_block].calls;
            if (++next_call < calls.size()) {
                i = static_cast<size_t>(static_cast<long long>(call_block) + calls[next_call]);
            } else {
                in_call = false;
                i = call_block + 1;
            }
            continue;
        }
        if (block.id == 0x23) {
            const long long target = static_cast<long long>(i) + block.jump;
            if (block.jump <= 0) {
                error = block_label(blocks, i) + " jumps " + (block.jump == 0 ? "to itself" : "back") +
                        ": the tape would never end";
                return false;
            }
            if (target > static_cast<long long>(blocks.size())) {
                error = block_label(blocks, i) + " jumps past the end of the tape";
                return false;
            }
            i = static_cast<size_t>(target);
            continue;
        }
        if (block.id == 0x24) {
            if (in_loop) {
                error = block_label(blocks, i) + " starts a loop inside the loop of block " +
                        std::to_string(loop_start + 1) + "; loops cannot be nested";
                return false;
            }
            if (block.repetitions == 0) {
                error = block_label(blocks, i) + " repeats its loop 0 times";
                return false;
            }
            in_loop = true;
            loop_start = i;
            rounds_left = block.repetitions;
        } else if (block.id == 0x25) {
            if (!in_loop) {
                error = block_label(blocks, i) + " ends a loop that was never started";
                return false;
            }
            if (--rounds_left > 0) {
                i = loop_start + 1;
                continue;
            }
            in_loop = false;
        }
        play_block(player, block);
        if (too_long(player)) {
            error = "the tape is too long to render: more than 2 hours or 64 million pulses by " +
                    block_label(blocks, i);
            return false;
        }
        ++i;
    }
    if (in_loop) {
        error = block_label(blocks, loop_start) + " starts a loop that has no end";
        return false;
    }
    return true;
}

bool synthesize_tzx(const std::vector<TzxBlock>& blocks, const SynthOptions& options, std::vector<int16_t>& samples,
                    std::string& error)
{
    TzxPlayer player = start_tzx(options.lead_in_ms);
    if (!play_tzx(player, blocks, error))
        return false;
    samples = render(player.train, options);
    return true;
}

}  // namespace synth
