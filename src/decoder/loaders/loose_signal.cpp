#include "decoder/loaders/loose_signal.h"

#include <algorithm>
#include <cmath>

#include "signal/sample_time.h"

namespace {

// A pulse this loud against the blocks' level is signal; hiss and hum stay below.
constexpr double LOUD_SHARE = 0.35;
// Without a block's level: this many times the quietest tenth of the stretch's
// pulses (hiss peaks reach about five times it).
constexpr double NOISE_FACTOR = 10.0;
// A piece of fewer pulses is a click only when it is this much louder: a
// lone pulse of hiss may come near the limit.
constexpr std::size_t FEW_PULSES = 3;
constexpr double FEW_FACTOR = 2.0;
// A longer pulse is silence with a step in it, not part of a piece (10 ms).
constexpr double LONGEST_PULSE = SAMPLES_PER_SECOND / 100.0;
// A piece lying this close to a decoded block is the ragged edge of that block.
constexpr double BLOCK_EDGE = SAMPLES_PER_SECOND / 500.0;  // 2 ms
// A tone at the start of a piece: this many pulses at least, each this near the mean.
constexpr std::size_t TONE_MIN = 32;
constexpr double TONE_TOLERANCE = 0.1;

double loud_level(const std::vector<TapePulse>& pulses, float level)
{
    if (level > 0.0f)
        return std::max(LOUD_SHARE * level, static_cast<double>(SILENCE_LEVEL));
    std::vector<float> levels;
    levels.reserve(pulses.size());
    for (const TapePulse& p : pulses)
        levels.push_back(p.level);
    if (levels.empty())
        return 0.0;
    const auto tenth = levels.begin() + static_cast<std::ptrdiff_t>(levels.size() / 10);
    std::nth_element(levels.begin(), tenth, levels.end());
    return std::max(NOISE_FACTOR * *tenth, static_cast<double>(SILENCE_LEVEL));
}

// The tone a piece's pulses begin with: how many pulses stay near the
// median of its first ones. The very first pulse comes out of the silence
// before and may be cut short or drawn out: it counts as the tone's.
std::size_t tone_length(const std::vector<double>& widths)
{
    if (widths.size() < TONE_MIN)
        return 0;
    std::vector<double> first(widths.begin() + 1, widths.begin() + static_cast<std::ptrdiff_t>(TONE_MIN));
    const auto middle = first.begin() + static_cast<std::ptrdiff_t>(first.size() / 2);
    std::nth_element(first.begin(), middle, first.end());
    const double median = *middle;
    std::size_t n = 1;
    while (n < widths.size() && std::fabs(widths[n] - median) <= TONE_TOLERANCE * median)
        ++n;
    return n;
}

void close_piece(std::vector<double>& widths, double start, float peak, double loud, std::vector<LoosePiece>& pieces)
{
    if (widths.empty() || (widths.size() < FEW_PULSES && peak < FEW_FACTOR * loud)) {
        widths.clear();
        return;
    }
    pieces.push_back(piece_of(widths, start));
    widths.clear();
}

}  // namespace

LoosePiece piece_of(const std::vector<double>& widths, double start)
{
    LoosePiece piece;
    piece.start = start;
    piece.end = start;
    for (const double w : widths)
        piece.end += w;
    const std::size_t tone = tone_length(widths);
    std::size_t first = 0;
    if (tone >= TONE_MIN) {
        double sum = 0.0;
        for (std::size_t k = 0; k < tone; ++k)
            sum += widths[k];
        piece.tone_pulse = sum / static_cast<double>(tone);
        piece.tone_count = static_cast<std::int32_t>(tone);
        first = tone;
    }
    piece.pulses.assign(widths.begin() + static_cast<std::ptrdiff_t>(first), widths.end());
    return piece;
}

void find_loose_pieces(const std::vector<TapePulse>& pulses, const std::vector<std::pair<double, double>>& covered,
                       double from, double to, float level, std::vector<LoosePiece>& pieces)
{
    pieces.clear();
    const double loud = loud_level(pulses, level);
    std::size_t block = 0;  // the first covered span not yet passed
    std::vector<double> widths;
    double start = 0.0;
    float peak = 0.0f;  // the loudest pulse of the piece
    for (const TapePulse& p : pulses) {
        const double end = p.start + p.width;
        while (block < covered.size() && covered[block].second + BLOCK_EDGE <= p.start)
            ++block;
        const bool near_block = block < covered.size() && covered[block].first - BLOCK_EDGE < end;
        const bool faint = p.level < loud || p.quiet || p.held;
        const bool signal = p.start >= from && end <= to && p.width <= LONGEST_PULSE && !faint && !near_block;
        if (!signal) {
            // A piece that runs into a block is that block's ragged edge.
            if (near_block)
                widths.clear();
            // Where the tape falls silent its last edge is followed by no
            // other: the pulse after it lasts until the recording's level
            // has died away, and a tape image's pause plays that edge and
            // the level after it by itself. (A silence that holds the last
            // level is that level: the pulse before it is the tape's.)
            if (faint && !widths.empty() && !p.held)
                widths.pop_back();
            close_piece(widths, start, peak, loud, pieces);
            continue;
        }
        if (widths.empty()) {
            start = p.start;
            peak = 0.0f;
        }
        peak = std::max(peak, p.level);
        widths.push_back(p.width);
    }
    close_piece(widths, start, peak, loud, pieces);
}
