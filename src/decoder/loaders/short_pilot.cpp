// Loaders that save many small blocks (tens of bytes each) after a pilot of
// only a few pulses. Their signature:
//
//   pilot  2 to 24 equal pulses, longer than the data's 1 pulse, rising out
//          of silence or following right on the block before (the generic
//          decoder takes pilots of 64 pulses and more);
//   sync   none, one or two pulses that are not the pilot's;
//   bits   in the ROM's manner, each bit two equal pulses, a 1 pulse about
//          twice a 0 pulse;
//   end    a pause (silence of a millisecond or more) or, with no pause, the
//          next block's pilot: pulses longer than a 1 pulse, which cannot
//          be data.
//
// A pilot of a few pulses tells nothing of the data's widths, and a block
// of a few bytes little: the widths are those of the stretch as a whole
// (stretch_bit_widths.h), since a loader saves every block the same way. A
// block is kept only where every bit is clean (two pulses of one of the two
// widths), it ends cleanly and its bits make whole bytes; anything else
// stays as the pulses it is. Where the sync could pass for a 0 bit, the
// reading that gives whole bytes (and then a flag and XOR that check) is
// the block; no checksum is needed where every bit is clean.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "decoder/loaders/loader_families.h"
#include "decoder/loaders/stretch_bit_widths.h"
#include "decoder/tape_block.h"
#include "signal/sample_time.h"

namespace {

constexpr const char* NAME = "short pilot";

// A pilot of two pulses at least (of one where it rises out of silence:
// its first pulse may have the level of the pause before it, and be lost
// in it), and of a few: SHORT_PILOT_MAX at most.
constexpr std::int32_t PILOT_MIN = 2;
constexpr std::int32_t SHORT_PILOT_MAX = 24;
// A pilot pulse may differ this much from the run's mean.
constexpr double PILOT_TOLERANCE = 0.15;
// The first pulse out of silence may be this much shorter or longer than
// the pilot's: a muffled recording rounds the step out of silence.
constexpr double FIRST_PILOT_SHORTEST = 0.6;
constexpr double FIRST_PILOT_LONGEST = 1.6;
// A pilot pulse is this much longer than a 1 pulse at least, and this many
// 1 pulses long at most.
constexpr double LONGER = 1.15;
constexpr double PILOT_LONGEST = 4.0;
// A pilot is this loud against the loudest pulses of its stretch at least.
constexpr float FAINTEST_PILOT = 0.05f;
// A data pulse is this loud against the pilot's level at least.
constexpr double FAINT = 0.3;
// A pulse before a pilot at most this share of its level is silence.
constexpr double SILENCE_SHARE = 0.5;
// A pulse this many 1 pulses long is silence; silence of this many samples
// (0.75 ms) is a pause.
constexpr double SILENCE_ONES = 2.5;
constexpr double PAUSE_MIN = 0.75 * SAMPLES_PER_SECOND / 1000.0;
// Fewer bits make no block.
constexpr std::int64_t MIN_BITS = 16;
// The pairs of bit widths looked for in a stretch, and the pulses each of
// their peaks holds at least.
constexpr std::size_t TIMINGS = 3;
constexpr double PEAK_PULSES = 8.0;
// A clean bit: the two pulses' sum within this share of two pulses of its
// width, each pulse within the wider share (the low-pass of a muffled head
// shifts the edge between two pulses, so that one grows as the other
// shrinks).
constexpr double ZERO_SUM = 0.2;
constexpr double ZERO_PULSE = 0.4;
constexpr double ONE_SUM_LOW = 0.85;
constexpr double ONE_SUM_HIGH = 1.14;
constexpr double ONE_PULSE_LOW = 0.75;
constexpr double ONE_PULSE_HIGH = 1.3;
// Share of a bit's measured speed taken into the two widths.
constexpr double SPEED_GAIN = 0.05;

bool near(double width, double target, double tolerance)
{
    return std::fabs(width - target) <= tolerance * target;
}

bool loud(const TapePulse& pulse, double level)
{
    return pulse.level >= FAINT * level;
}

// A 0 or 1 pulse by itself; -1 for neither.
int pulse_bit(const TapePulse& pulse, const BitWidths& w, double level)
{
    if (!loud(pulse, level))
        return -1;
    if (near(pulse.width, w.zero, ZERO_PULSE))
        return 0;
    if (pulse.width >= ONE_PULSE_LOW * w.one && pulse.width <= ONE_PULSE_HIGH * w.one)
        return 1;
    return -1;
}

// The bit of two pulses, where they are a clean one; -1 otherwise.
int clean_bit(const TapePulse& a, const TapePulse& b, const BitWidths& w, double level)
{
    const int bit = pulse_bit(a, w, level);
    if (bit < 0 || pulse_bit(b, w, level) != bit)
        return -1;
    const double sum = a.width + b.width;
    if (bit == 0)
        return near(sum, 2 * w.zero, ZERO_SUM) ? 0 : -1;
    return sum >= 2 * ONE_SUM_LOW * w.one && sum <= 2 * ONE_SUM_HIGH * w.one ? 1 : -1;
}

bool silent(const TapePulse& pulse, const BitWidths& w, double level)
{
    return !loud(pulse, level) || pulse.width >= SILENCE_ONES * w.one;
}

// Whether the pulse before pulse `i` is silence: the silence before a step
// out of it, a pulse SILENCE_ONES 1 pulses long, or one at most
// SILENCE_SHARE as loud as the pulses from `i`. (Where the drift filter
// meets a pilot after a pause, the pause's last stretch comes out as a
// pulse of a third of the pilot's level.)
bool silence_before(const std::vector<TapePulse>& pulses, std::size_t i, double one)
{
    const TapePulse& before = pulses[i - 1];
    float level = pulses[i].level;
    if (i + 1 < pulses.size())
        level = std::max(level, pulses[i + 1].level);
    return before.quiet || before.level < SILENCE_SHARE * level || before.width >= SILENCE_ONES * one;
}

// Whether a pause begins at pulse `k`: faint or overlong pulses, PAUSE_MIN
// long at least.
bool pause_at(const std::vector<TapePulse>& pulses, std::size_t k, const BitWidths& w, double level)
{
    double length = 0.0;
    for (; k < pulses.size() && silent(pulses[k], w, level); ++k) {
        length += pulses[k].width;
        if (length >= PAUSE_MIN)
            return true;
    }
    return false;
}

// Whether pulses `k` and `k + 1` are a pilot: loud, equal, longer than a 1 pulse.
bool pilot_at(const std::vector<TapePulse>& pulses, std::size_t k, const BitWidths& w, double level)
{
    if (k + 1 >= pulses.size())
        return false;
    const TapePulse& a = pulses[k];
    const TapePulse& b = pulses[k + 1];
    const auto long_pulse = [&](const TapePulse& p) {
        return loud(p, level) && p.width >= LONGER * w.one && p.width <= PILOT_LONGEST * w.one;
    };
    return long_pulse(a) && long_pulse(b) && near(b.width, a.width, PILOT_TOLERANCE);
}

// The bits from pulse `first` to the block's clean end.
struct Reading {
    std::vector<std::uint8_t> bits;
    std::size_t end = 0;  // the pulse after the data
    bool ends_at_pilot = false;
    double sum[2] = {0.0, 0.0};  // the widths of the bits' pulses
    double count[2] = {0.0, 0.0};
    double zero_min = 0.0;
    double zero_max = 0.0;
};

// Reads bits from pulse `first` with the widths `w` (followed as the speed
// moves); false where a bit is not clean or the data do not end cleanly.
bool read_bits(const std::vector<TapePulse>& pulses, std::size_t first, BitWidths w, double level, Reading& r)
{
    r = Reading{};
    r.zero_min = r.zero_max = w.zero;
    std::size_t k = first;
    for (;;) {
        if (k >= pulses.size())
            return false;  // cut off by the stretch's end: not known to end
        if (pilot_at(pulses, k, w, level)) {
            r.ends_at_pilot = true;
            break;
        }
        if (pause_at(pulses, k, w, level))
            break;
        if (k + 1 >= pulses.size())
            return false;
        const TapePulse& a = pulses[k];
        const TapePulse& b = pulses[k + 1];
        const int bit = clean_bit(a, b, w, level);
        if (bit < 0) {
            // The last bit's second pulse runs on into the silence after
            // the block: its first pulse alone tells.
            const int last = pulse_bit(a, w, level);
            if (last < 0 || !pause_at(pulses, k + 1, w, level))
                return false;
            r.bits.push_back(static_cast<std::uint8_t>(last));
            ++k;
            break;
        }
        r.bits.push_back(static_cast<std::uint8_t>(bit));
        r.sum[bit] += a.width + b.width;
        r.count[bit] += 2.0;
        const double wanted = bit ? w.one : w.zero;
        const double ratio = std::clamp((a.width + b.width) / (2 * wanted), 0.8, 1.25);
        const double factor = 1.0 + SPEED_GAIN * (ratio - 1.0);
        w.zero *= factor;
        w.one *= factor;
        r.zero_min = std::min(r.zero_min, w.zero);
        r.zero_max = std::max(r.zero_max, w.zero);
        k += 2;
    }
    r.end = k;
    return static_cast<std::int64_t>(r.bits.size()) >= MIN_BITS;
}

std::uint8_t xor_of_bits(const std::vector<std::uint8_t>& bits)
{
    std::uint8_t x = 0;
    for (std::size_t i = 0; i < bits.size(); ++i)
        x ^= static_cast<std::uint8_t>(bits[i] << (7 - i % 8));
    return x;
}

// How good a reading is: none but whole bytes (a loader saves bytes: a bit
// more or less is a sync read as data, or data that went on), those with a
// flag and XOR that check first.
int merit(const Reading& r)
{
    if (r.bits.size() % 8 != 0)
        return -1;
    return xor_of_bits(r.bits) == 0 ? 1 : 0;
}

// The pilot that begins at pulse `i`: its end, its mean width and level.
struct Pilot {
    std::size_t end = 0;
    double width = 0.0;
    double level = 0.0;
};

// The run of equal pulses from `from`, the pilot beginning at `i`.
Pilot pilot_run(const std::vector<TapePulse>& pulses, std::size_t i, std::size_t from)
{
    Pilot p{from + 1, pulses[from].width, pulses[from].level};
    double sum = pulses[from].width;
    while (p.end < pulses.size() && near(pulses[p.end].width, p.width, PILOT_TOLERANCE) &&
           pulses[p.end].level > 0.5 * p.level && p.end - i <= static_cast<std::size_t>(SHORT_PILOT_MAX)) {
        sum += pulses[p.end].width;
        ++p.end;
        const auto n = static_cast<double>(p.end - from);
        p.width = sum / n;
        p.level += (pulses[p.end - 1].level - p.level) / n;
    }
    return p;
}

// Out of silence, the first pulse may come out rounded longer or shorter
// than the rest of the pilot: within FIRST_PILOT_SHORTEST to
// FIRST_PILOT_LONGEST of the second, and about as loud.
bool rounded_first(const std::vector<TapePulse>& pulses, std::size_t i)
{
    if (i + 1 >= pulses.size())
        return false;
    const TapePulse& first = pulses[i];
    const TapePulse& second = pulses[i + 1];
    return !near(first.width, second.width, PILOT_TOLERANCE) && first.width >= FIRST_PILOT_SHORTEST * second.width &&
           first.width <= FIRST_PILOT_LONGEST * second.width && first.level >= SILENCE_SHARE * second.level;
}

// The block whose pilot begins at pulse `i`, read with the widths `w`;
// false where there is none. `after_block`: the pulse follows right on the
// block before.
bool block_at(const std::vector<TapePulse>& pulses, std::size_t i, bool after_block, const BitWidths& w,
              TurboBlock& block)
{
    // A pilot rises out of silence, or follows right on the block before.
    const bool after_silence = i == 0 || silence_before(pulses, i, w.one);
    if (!after_silence && !after_block)
        return false;
    // The pilot is the run from its first pulse or, where that pulse was
    // rounded by the step out of silence, from its second.
    Pilot pilots[2];
    std::size_t pilot_count = 0;
    pilots[pilot_count++] = pilot_run(pulses, i, i);
    if (after_silence && rounded_first(pulses, i))
        pilots[pilot_count++] = pilot_run(pulses, i, i + 1);

    Reading best;
    Pilot pilot;
    std::size_t best_lead = 0;
    int best_merit = -1;
    for (std::size_t n = 0; n < pilot_count; ++n) {
        const Pilot& run = pilots[n];
        const std::size_t j = run.end;
        const auto count = static_cast<std::int32_t>(j - i);
        if (count < (after_silence ? 1 : PILOT_MIN) || count > SHORT_PILOT_MAX || j >= pulses.size() ||
            run.width < LONGER * w.one || run.width > PILOT_LONGEST * w.one)
            continue;
        // The usual sync of two pulses first; where two pulses of a 0 bit
        // could be that sync, whole bytes tell.
        for (const std::size_t lead : {std::size_t{2}, std::size_t{0}, std::size_t{1}}) {
            // The sync is neither pilot nor data: shorter than the pilot's
            // pulses, and no pair of pulses longer than a 1 pulse.
            bool lead_ok = j + lead < pulses.size() && !(lead == 2 && pilot_at(pulses, j, w, run.level));
            for (std::size_t k = j; lead_ok && k < j + lead; ++k)
                lead_ok = loud(pulses[k], run.level) && pulses[k].width < (1.0 - PILOT_TOLERANCE) * run.width;
            Reading r;
            if (!lead_ok || !read_bits(pulses, j + lead, w, run.level, r))
                continue;
            const int m = merit(r);
            if (m > best_merit) {
                best = std::move(r);
                pilot = run;
                best_lead = lead;
                best_merit = m;
            }
        }
    }
    if (best_merit < 0)
        return false;

    const std::size_t j = pilot.end;
    const auto count = static_cast<std::int32_t>(j - i);
    const std::size_t data = j + best_lead;
    block = TurboBlock{};
    block.loader = NAME;
    block.kind = best_lead == 2 ? TurboKind::SYNCED : TurboKind::TONE;
    block.start = pulses[i].start;
    block.data_start = pulses[data].start;
    const TapePulse& last = pulses[best.end - 1];
    block.end = last.start + last.width;
    block.pilot_pulse = pilot.width;
    block.level = static_cast<float>(pilot.level);
    block.pilot_count = count;
    for (std::size_t k = j; k < data; ++k)
        block.lead_pulses.push_back(pulses[k].width);
    for (std::size_t k = 0; k < 2 && j + k < pulses.size(); ++k)
        block.after_pilot[k] = pulses[j + k].width;
    block.zero = best.count[0] > 0.0 ? best.sum[0] / best.count[0] : w.zero;
    block.one = best.count[1] > 0.0 ? best.sum[1] / best.count[1] : w.one;
    block.zero_min = best.zero_min;
    block.zero_max = best.zero_max;
    block.bit_count = static_cast<std::int64_t>(best.bits.size());
    block.bytes.assign(static_cast<std::size_t>((block.bit_count + 7) / 8), 0);
    for (std::size_t k = 0; k < best.bits.size(); ++k)
        block.bytes[k / 8] |= static_cast<std::uint8_t>(best.bits[k] << (7 - k % 8));
    block.ends_at_pilot = best.ends_at_pilot;
    block.pilot_pulse_index = i;
    block.data_pulse_index = data;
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
    double shortest_pilot = LONGER * timings[0].one;
    double longest_pilot = PILOT_LONGEST * timings[0].one;
    for (const BitWidths& w : timings) {
        shortest_one = std::min(shortest_one, w.one);
        shortest_pilot = std::min(shortest_pilot, LONGER * w.one);
        longest_pilot = std::max(longest_pilot, PILOT_LONGEST * w.one);
    }
    std::size_t i = 0;
    std::size_t resume = 0;  // where the latest block ended
    bool any = false;
    while (i + 1 < pulses.size()) {
        const TapePulse& p = pulses[i];
        const bool after_block = any && i == resume;
        // A loud pulse out of silence (or right after a block), of about a
        // pilot's width.
        if (p.quiet || p.level < faintest || p.width < FIRST_PILOT_SHORTEST * shortest_pilot ||
            p.width > FIRST_PILOT_LONGEST * longest_pilot ||
            (i > 0 && !after_block && !silence_before(pulses, i, shortest_one))) {
            ++i;
            continue;
        }
        TurboBlock block;
        bool found = false;
        for (const BitWidths& w : timings)
            if (block_at(pulses, i, after_block, w, block)) {
                found = true;
                break;
            }
        if (!found) {
            ++i;
            continue;
        }
        i = block.data_pulse_index + static_cast<std::size_t>(2 * block.bit_count);
        // A last bit of one pulse: the pulse after it is the silence.
        i = std::min(i, pulses.size());
        while (i > 0 && pulses[i - 1].start >= block.end)
            --i;
        resume = i;
        any = true;
        blocks.push_back(std::move(block));
    }
}
