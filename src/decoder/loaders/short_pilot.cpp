// Loaders that save many small blocks (tens of bytes each) after a pilot of
// only a few pulses. Their signature:
//
//   pilot  1 to 24 equal pulses, longer than the data's 1 pulse, rising out
//          of silence or following right on the block before (the generic
//          decoder takes pilots of 64 pulses and more). The first pulse may
//          have the level of the pause before it and be lost in it, so that
//          a pilot of two shows one;
//   sync   none, one or two pulses shorter than the pilot's that are no
//          pilot (most often two);
//   bits   in the ROM's manner, each bit two equal pulses, a 1 pulse about
//          twice a 0 pulse;
//   end    a pause or, with no pause, the next block's pilot: pulses longer
//          than a 1 pulse, which cannot be data (see clean_bits.h).
//
// A pilot of a few pulses tells nothing of the data's widths, and a block
// of a few bytes little: the widths are those of the stretch as a whole
// (stretch_bit_widths.h), since a loader saves every block the same way. A
// block is kept only where every bit is clean, it ends cleanly and its bits
// make whole bytes (a loader saves bytes); anything else stays as the
// pulses it is. Where the sync could pass for a 0 bit, the reading that
// gives whole bytes (and then a flag and XOR that check) is the block; no
// checksum is needed where every bit is clean.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "decoder/loaders/clean_bits.h"
#include "decoder/loaders/loader_families.h"
#include "decoder/loaders/stretch_bit_widths.h"
#include "signal/sample_time.h"

namespace {

constexpr const char* NAME = "short pilot";

constexpr std::int32_t SHORT_PILOT_MAX = 24;
// The first pulse out of silence may be this much shorter or longer than
// the pilot's: a muffled recording rounds the step out of silence.
constexpr double FIRST_PILOT_SHORTEST = 0.6;
constexpr double FIRST_PILOT_LONGEST = 1.6;
// A pilot is this loud against the loudest pulses of its stretch at least.
constexpr float FAINTEST_PILOT = 0.05f;
// A pulse before a pilot at most this share of its level, or longer than
// any loader's pulse (4,000 T-states), is silence.
constexpr float SILENCE_SHARE = 0.5f;
constexpr double LONGEST_PULSE = 4000.0 * SAMPLES_PER_SECOND / 3500000.0;
// Fewer bytes make no block.
constexpr std::size_t MIN_BYTES = 2;
// The pairs of bit widths looked for in a stretch, and the pulses each of
// their peaks holds at least.
constexpr std::size_t TIMINGS = 3;
constexpr double PEAK_PULSES = 8.0;

bool near(double width, double target, double tolerance)
{
    return std::fabs(width - target) <= tolerance * target;
}

// Whether the pulse before pulse `i` is silence: the silence before a step
// out of it, a pulse longer than any loader's (LONGEST_PULSE), or one at
// most SILENCE_SHARE as loud as the pulses from `i`. (Where the drift
// filter meets a pilot after a pause, the pause's last stretch comes out as
// a pulse of a third of the pilot's level.)
bool silence_before(const std::vector<TapePulse>& pulses, std::size_t i)
{
    const TapePulse& before = pulses[i - 1];
    float level = pulses[i].level;
    if (i + 1 < pulses.size())
        level = std::max(level, pulses[i + 1].level);
    return before.quiet || before.level < SILENCE_SHARE * level || before.width > LONGEST_PULSE;
}

// A pilot beginning at some pulse: the pulse after it, its mean width and level.
struct Pilot {
    std::size_t end = 0;
    double width = 0.0;
    double level = 0.0;
};

// The run of equal pulses from `from`, of a pilot that begins at `i`.
Pilot pilot_run(const std::vector<TapePulse>& pulses, std::size_t i, std::size_t from)
{
    Pilot p{from + 1, pulses[from].width, pulses[from].level};
    double sum = pulses[from].width;
    while (p.end < pulses.size() && near(pulses[p.end].width, p.width, CLEAN_PILOT_NEAR) &&
           pulses[p.end].level > 0.5 * p.level && p.end - i <= static_cast<std::size_t>(SHORT_PILOT_MAX)) {
        sum += pulses[p.end].width;
        ++p.end;
        const auto n = static_cast<double>(p.end - from);
        p.width = sum / n;
        p.level += (pulses[p.end - 1].level - p.level) / n;
    }
    return p;
}

// Whether the first pulse out of silence came out rounded longer or shorter
// than the one after it: within FIRST_PILOT_SHORTEST to FIRST_PILOT_LONGEST
// of it, and about as loud.
bool rounded_first(const std::vector<TapePulse>& pulses, std::size_t i)
{
    if (i + 1 >= pulses.size())
        return false;
    const TapePulse& first = pulses[i];
    const TapePulse& second = pulses[i + 1];
    return !near(first.width, second.width, CLEAN_PILOT_NEAR) && first.width >= FIRST_PILOT_SHORTEST * second.width &&
           first.width <= FIRST_PILOT_LONGEST * second.width && first.level >= SILENCE_SHARE * second.level;
}

// How good a reading is: none (-1) but whole bytes, MIN_BYTES of them at
// least (a loader saves bytes: a bit more or less is a sync read as data,
// or data that went on), those with a flag and XOR that check first. Data
// cut off by the end of the stretch are a block only where they check:
// they may go on.
int merit(const CleanBits& read)
{
    if (read.bits.size() % 8 != 0 || read.bits.size() < 8 * MIN_BYTES)
        return -1;
    std::uint8_t x = 0;
    for (std::size_t k = 0; k < read.bits.size(); ++k)
        x ^= static_cast<std::uint8_t>(read.bits[k] << (7 - k % 8));
    if (read.how == DataEnd::STRETCH_END)
        return x == 0 ? 1 : -1;
    return x == 0 ? 1 : 0;
}

struct Found {
    TurboBlock block;
    std::size_t end = 0;  // the pulse after its data
    bool needs_next = false;  // it ends where the next block must begin
};

void fill_block(const std::vector<TapePulse>& pulses, std::size_t i, const Pilot& pilot, std::size_t data,
                const CleanBits& read, const BitWidths& w, TurboBlock& block)
{
    const std::size_t j = pilot.end;
    block = TurboBlock{};
    block.loader = NAME;
    block.kind = data - j == 2 ? TurboKind::SYNCED : TurboKind::TONE;
    block.start = pulses[i].start;
    block.data_start = pulses[data].start;
    const TapePulse& last = pulses[read.end - 1];
    block.end = last.start + last.width;
    block.pilot_pulse = pilot.width;
    block.level = static_cast<float>(pilot.level);
    block.pilot_count = static_cast<std::int32_t>(j - i);
    for (std::size_t k = j; k < data; ++k)
        block.lead_pulses.push_back(pulses[k].width);
    for (std::size_t k = 0; k < 2 && j + k < pulses.size(); ++k)
        block.after_pilot[k] = pulses[j + k].width;
    block.zero = read.zero > 0.0 ? read.zero : w.zero;
    block.one = read.one > 0.0 ? read.one : w.one;
    block.zero_min = read.zero_min;
    block.zero_max = read.zero_max;
    block.bit_count = static_cast<std::int64_t>(read.bits.size());
    block.bytes.assign(read.bits.size() / 8, 0);
    for (std::size_t k = 0; k < read.bits.size(); ++k)
        block.bytes[k / 8] |= static_cast<std::uint8_t>(read.bits[k] << (7 - k % 8));
    block.ends_at_pilot = read.how == DataEnd::PILOT || read.how == DataEnd::ONE_PULSE;
    block.runs_to_end = read.how == DataEnd::STRETCH_END;
    block.pilot_pulse_index = i;
    block.data_pulse_index = data;
}

// The block whose pilot begins at pulse `i`, read with the widths `w`;
// false where there is none. `after_block`: the pulse follows right on the
// block before.
bool block_at(const std::vector<TapePulse>& pulses, std::size_t i, bool after_block, const BitWidths& w,
              Found& found)
{
    // A pilot rises out of silence, or follows right on the block before.
    const bool after_silence = i == 0 || silence_before(pulses, i);
    if (!after_silence && !after_block)
        return false;
    // The pilot is the run from its first pulse or, where that pulse was
    // rounded by the step out of silence, from its second.
    Pilot pilots[2];
    std::size_t pilot_count = 0;
    pilots[pilot_count++] = pilot_run(pulses, i, i);
    if (after_silence && rounded_first(pulses, i))
        pilots[pilot_count++] = pilot_run(pulses, i, i + 1);

    CleanBits best;
    const Pilot* pilot = nullptr;
    std::size_t data = 0;
    int best_merit = -1;
    for (std::size_t n = 0; n < pilot_count; ++n) {
        const Pilot& run = pilots[n];
        const std::size_t j = run.end;
        if (j - i > static_cast<std::size_t>(SHORT_PILOT_MAX) || j >= pulses.size() ||
            run.width < CLEAN_LONGER * w.one || run.width > CLEAN_LONGEST * w.one)
            continue;
        // The usual sync of two pulses first; where two pulses of a 0 bit
        // could be that sync, whole bytes tell.
        for (const std::size_t lead : {std::size_t{2}, std::size_t{0}, std::size_t{1}}) {
            bool lead_ok = j + lead < pulses.size() && !(lead == 2 && pilot_pair_at(pulses, j, w, run.level));
            for (std::size_t k = j; lead_ok && k < j + lead; ++k)
                lead_ok = pulses[k].level >= CLEAN_FAINT * run.level &&
                          pulses[k].width < (1.0 - CLEAN_PILOT_NEAR) * run.width;
            CleanBits read;
            if (!lead_ok || !read_clean_bits(pulses, j + lead, w, run.level, read))
                continue;
            const int m = merit(read);
            if (m > best_merit) {
                best = std::move(read);
                pilot = &run;
                data = j + lead;
                best_merit = m;
            }
        }
    }
    if (best_merit < 0)
        return false;
    fill_block(pulses, i, *pilot, data, best, w, found.block);
    found.end = best.end;
    found.needs_next = best.how == DataEnd::ONE_PULSE;
    return true;
}

}  // namespace

void decode_short_pilot(const std::vector<TapePulse>& pulses, float quiet, std::vector<TurboBlock>& blocks)
{
    blocks.clear();
    float loudest = 0.0f;
    for (const TapePulse& p : pulses)
        loudest = std::max(loudest, p.level);
    const float faintest = std::max({quiet, FAINTEST_PILOT * loudest, SILENCE_LEVEL});
    std::vector<BitWidths> timings;
    stretch_bit_widths(pulses, faintest, TIMINGS, PEAK_PULSES, timings);
    if (timings.empty())
        return;
    double shortest_one = timings[0].one;
    double longest_one = timings[0].one;
    for (const BitWidths& w : timings) {
        shortest_one = std::min(shortest_one, w.one);
        longest_one = std::max(longest_one, w.one);
    }
    const auto find_at = [&](std::size_t i, bool after_block, Found& found) {
        return std::any_of(timings.begin(), timings.end(),
                           [&](const BitWidths& w) { return block_at(pulses, i, after_block, w, found); });
    };
    std::size_t i = 0;
    bool any = false;
    std::size_t resume = 0;  // where the latest block ended
    Found found;
    Found next;
    while (i + 1 < pulses.size()) {
        const TapePulse& p = pulses[i];
        const bool after_block = any && i == resume;
        // A loud pulse of about a pilot's width, out of silence or right
        // after a block.
        if (p.quiet || p.level < faintest || p.width < FIRST_PILOT_SHORTEST * CLEAN_LONGER * shortest_one ||
            p.width > FIRST_PILOT_LONGEST * CLEAN_LONGEST * longest_one ||
            (i > 0 && !after_block && !silence_before(pulses, i)) || !find_at(i, after_block, found)) {
            ++i;
            continue;
        }
        // Data that end at a single pulse longer than data end there only
        // where the next block begins with it.
        if (found.needs_next && !find_at(found.end, true, next)) {
            ++i;
            continue;
        }
        i = found.end;
        resume = i;
        any = true;
        blocks.push_back(std::move(found.block));
    }
}
