#include "decoder/loaders/other_timings.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "decoder/loaders/loader_table.h"
#include "decoder/tape_block.h"
#include "signal/sample_store.h"

namespace {

// Shorter silences between blocks are not looked at: no block fits.
constexpr std::int64_t MIN_STRETCH = SAMPLES_PER_SECOND / 10;
// The longest stretch decoded at once (about six minutes, longer than any
// block); a longer one is looked at in parts that overlap by OVERLAP
// samples.
constexpr std::int64_t MAX_STRETCH = std::int64_t{1} << 24;
constexpr std::int64_t OVERLAP = 10 * SAMPLES_PER_SECOND;
// The pulses of a stretch are found in pieces of PIECE samples at most
// (about three minutes: the memory of a piece is had at once), that overlap
// by PIECE_OVERLAP samples.
constexpr std::int64_t PIECE = std::int64_t{1} << 23;
constexpr std::int64_t PIECE_OVERLAP = 2 * SAMPLES_PER_SECOND;
// Samples whose memory is kept from one stretch to the next at most.
constexpr std::size_t KEPT_SAMPLES = std::size_t{1} << 21;
// The first pass's samples of a converted recording's start are kept for the
// first gap up to this many (about 43 seconds, 8 MiB).
constexpr std::size_t KEPT_START_SAMPLES = std::size_t{1} << 21;
// Read past a failed block's end, for the rest of a block in other timings.
constexpr std::int64_t MARGIN = SAMPLES_PER_SECOND;

// Samples over which the loudness of a stretch is taken: a few pilot pulses.
constexpr std::size_t LOUDNESS_WINDOW = 256;
// A stretch no louder than this share of the tape's blocks is silence (hiss, hum).
constexpr double QUIET_SHARE = 0.2;

// The ends of a stretch lying against a block: the first pass puts a
// block's start at its first pulse and its end at its last, so the edges of
// the pulses around may reach this far into the silence.
constexpr std::size_t BLOCK_EDGE = SAMPLES_PER_SECOND / 100;  // 10 ms

// A stretch of a converted recording is first looked at unconverted, at
// the file's own rate, and left alone when it is quiet by half the
// measure: a click that windows of other bounds split in two still shows.
constexpr double UNCONVERTED_QUIET_SHARE = QUIET_SHARE / 2;

// Whether no window of the stretch (`rate` samples a second) is loud enough
// for a block: the mean absolute deviation from each window's mean stays
// below `share` of `level`. The stretch's ends lie against blocks and are
// not looked at. Without a level known yet, nothing is quiet.
bool is_quiet(const std::vector<float>& samples, float level, int rate = SAMPLES_PER_SECOND,
              double share = QUIET_SHARE)
{
    if (!(level > 0.0f))
        return false;
    // The same spans of time at any rate.
    const auto scaled = [rate](std::size_t samples_48k) {
        const auto n = static_cast<std::int64_t>(samples_48k) * rate;
        return static_cast<std::size_t>(std::max<std::int64_t>(1, (n + SAMPLES_PER_SECOND - 1) / SAMPLES_PER_SECOND));
    };
    const std::size_t edge = scaled(BLOCK_EDGE);
    const std::size_t window = scaled(LOUDNESS_WINDOW);
    const double limit = share * level;
    const std::size_t stop = samples.size() > edge ? samples.size() - edge : 0;
    for (std::size_t first = edge; first < stop; first += window) {
        const std::size_t end = std::min(stop, first + window);
        double sum = 0.0;
        for (std::size_t k = first; k < end; ++k)
            sum += samples[k];
        const double mean = sum / static_cast<double>(end - first);
        double deviation = 0.0;
        for (std::size_t k = first; k < end; ++k)
            deviation += std::fabs(samples[k] - mean);
        if (deviation > limit * static_cast<double>(end - first))
            return false;
    }
    return true;
}

// Finds the pulses of the piece of `count` samples from `first` (at most
// PIECE) into the scratch; false when it cannot be read or is silence.
bool find_piece_pulses(OtherTimings& other, const SampleStore& store, std::int64_t first, std::int64_t count)
{
    PulseScratch& scratch = other.scratch;
    scratch.pulses.clear();
    scratch.samples.clear();
    std::string error;
    const float level = other.signal_level;
    int rate = 0;
    if (other.read_unconverted && level > 0.0f &&
        other.read_unconverted(first, static_cast<std::int32_t>(count), scratch.samples, rate, error) &&
        !scratch.samples.empty() && is_quiet(scratch.samples, level, rate, UNCONVERTED_QUIET_SHARE))
        return false;
    scratch.samples.reserve(static_cast<std::size_t>(count));
    if (!read_kept_start(store, first, static_cast<std::int32_t>(count), scratch.samples) &&
        !other.read_stretch(first, static_cast<std::int32_t>(count), scratch.samples, error))
        return false;
    if (is_quiet(scratch.samples, other.signal_level))
        return false;
    find_pulses(scratch, true);
    return true;
}

// Adds the pulses of a piece (`piece`, positions from its start, which lies
// `offset` samples into the stretch) to those of the pieces before it
// (`joined`): those of the pieces before up to the middle of their overlap,
// `join_at`, and this piece's from the same edge on.
void join_piece(std::vector<TapePulse>& joined, const std::vector<TapePulse>& piece, double offset, double join_at)
{
    const auto cut = std::lower_bound(joined.begin(), joined.end(), join_at,
                                      [](const TapePulse& p, double at) { return p.start < at; });
    joined.erase(cut, joined.end());
    const double edge = joined.empty() ? join_at : joined.back().start + joined.back().width;
    const auto from = std::lower_bound(piece.begin(), piece.end(), edge - offset - 0.5,
                                       [](const TapePulse& p, double at) { return p.start < at; });
    for (auto it = from; it != piece.end(); ++it) {
        TapePulse p = *it;
        p.start += offset;
        joined.push_back(p);
    }
}

// Finds the pulses of the stretch from `first` to `end` piece by piece,
// the first piece from `at`, and joins them to those found before it from
// `first` (`joined`, positions from `first`): the pulses near a piece's
// ends, with no signal beyond to go by, are measured less surely, so the
// pieces overlap by PIECE_OVERLAP and are joined in the middle of it, at an
// edge both found. False when none of it can be read or all of it is
// silence.
bool add_pieces(OtherTimings& other, const SampleStore& store, std::int64_t first, std::int64_t at, std::int64_t end,
                std::vector<TapePulse>& joined)
{
    bool found = false;
    for (;; at += PIECE - PIECE_OVERLAP) {
        const std::int64_t n = std::min(PIECE, end - at);
        if (find_piece_pulses(other, store, at, n)) {
            const auto offset = static_cast<double>(at - first);
            join_piece(joined, other.scratch.pulses, offset, at == first ? 0.0 : offset + PIECE_OVERLAP / 2.0);
            found = true;
        }
        if (at + n >= end)
            break;
    }
    return found;
}

// Decodes the stretch of `count` samples from `first`; none when it cannot
// be read or is silence. Its pulses stay in the scratch for the pieces of
// other signal in it.
void decode_stretch(OtherTimings& other, const SampleStore& store, std::int64_t first, std::int64_t count, std::vector<TurboBlock>& blocks)
{
    blocks.clear();
    PulseScratch& scratch = other.scratch;
    try {
        bool found = count <= PIECE;
        if (found) {
            found = find_piece_pulses(other, store, first, count);
        } else {
            std::vector<TapePulse> joined;
            found = add_pieces(other, store, first, first, first + count, joined);
            scratch.pulses = std::move(joined);
        }
        if (!found) {
            scratch.pulses.clear();
            return;
        }
        decode_loaders(scratch.pulses, blocks, static_cast<float>(QUIET_SHARE) * other.signal_level);
    } catch (const std::bad_alloc&) {
        blocks.clear();
        scratch.pulses.clear();
    }
}

// Decodes the stretch from `first`, whose first `count` samples were
// decoded last, again `longer` samples long: the pulses found are kept, and
// those of the rest found and joined to them.
void decode_further(OtherTimings& other, const SampleStore& store, std::int64_t first, std::int64_t count,
                    std::int64_t longer, std::vector<TurboBlock>& blocks)
{
    PulseScratch& scratch = other.scratch;
    if (count < 2 * PIECE_OVERLAP || scratch.pulses.empty()) {
        decode_stretch(other, store, first, longer, blocks);
        return;
    }
    blocks.clear();
    try {
        std::vector<TapePulse> joined = std::move(scratch.pulses);
        add_pieces(other, store, first, first + count - PIECE_OVERLAP, first + longer, joined);
        scratch.pulses = std::move(joined);
        decode_loaders(scratch.pulses, blocks, static_cast<float>(QUIET_SHARE) * other.signal_level);
    } catch (const std::bad_alloc&) {
        blocks.clear();
        scratch.pulses.clear();
    }
}

// The memory of a long stretch is not kept for the short ones after it.
void trim_scratch(OtherTimings& other)
{
    if (other.scratch.signal.smooth.capacity() > KEPT_SAMPLES)
        other.scratch = PulseScratch{};
}

std::uint8_t xor_of_block(const TurboBlock& b)
{
    return xor_of(b.bytes.data(), static_cast<std::int32_t>(b.bytes.size()));
}

// Whole bytes whose XOR is 0.
bool is_sound(const TurboBlock& b)
{
    return b.bit_count % 8 == 0 && xor_of_block(b) == 0;
}

// The block is the first pass's bytes and some bits of a last byte more.
// Where the next block's pilot follows without a pause, the first pass may
// have read on into it: its bytes then begin with the block's.
bool partial_of(const TurboBlock& b, const std::uint8_t* bytes, std::int32_t byte_count)
{
    const std::int64_t whole = b.bit_count / 8;
    return b.bit_count % 8 != 0 && (whole == byte_count || (b.ends_at_pilot && whole < byte_count)) &&
           std::equal(b.bytes.begin(), b.bytes.begin() + whole, bytes);
}

// Hands on a block found in the stretch from `origin`; the tape up to its
// end has been looked at.
void take_block(OtherTimings& other, const TurboBlock& b, std::int64_t origin, const OtherFindings& findings)
{
    findings.block(b, other.scratch.pulses, origin);
    const auto end = static_cast<std::int32_t>(origin + static_cast<std::int64_t>(b.end));
    other.other_until = std::max<std::int64_t>(other.other_until, end);
    other.examined_until = std::max<std::int64_t>(other.examined_until, end);
}

// Hands on a piece of other signal: its tone and its other pulses.
void take_piece(OtherTimings& other, const LoosePiece& piece, std::int64_t origin, const OtherFindings& findings)
{
    findings.piece(piece, origin);
    other.loose_until = std::max(other.loose_until, origin + static_cast<std::int64_t>(piece.end));
}

// Takes the blocks chosen from the stretch decoded at `origin`, and the other
// signal in it up to `limit` (samples into the stretch) outside them, in the
// order of the tape.
void take_in_order(OtherTimings& other, const std::vector<const TurboBlock*>& chosen, std::int64_t origin, double limit,
                   const OtherFindings& findings)
{
    OtherTimings& image = other;
    std::vector<std::pair<double, double>> covered;
    covered.reserve(chosen.size() + 2);
    // The stretch begins where the tape before it was taken, whose ragged
    // edge may reach into it, and the tape after `limit` is the next
    // block's. Nothing lies before the tape's first stretch: a click at the
    // very start of the recording is kept.
    if (findings.tape_begun())
        covered.emplace_back(-1.0e300, 0.0);
    for (const TurboBlock* b : chosen)
        covered.emplace_back(b->start, b->end);
    covered.emplace_back(limit, 1.0e300);
    // Loudness is judged against the tape's blocks: those the first pass
    // read or, before any, those in other timings here.
    float level = image.signal_level;
    for (const TurboBlock* b : chosen)
        level = image.signal_level > 0.0f ? level : std::max(level, b->level);
    std::vector<LoosePiece> pieces;
    find_loose_pieces(image.scratch.pulses, covered, 0.0, limit, level, pieces);
    std::size_t next_piece = 0;
    const auto pieces_before = [&](double at) {
        for (; next_piece < pieces.size() && pieces[next_piece].start < at; ++next_piece) {
            const LoosePiece& piece = pieces[next_piece];
            if (origin + static_cast<std::int64_t>(piece.start) >= std::max(image.other_until, image.loose_until))
                take_piece(other, piece, origin, findings);
        }
    };
    for (const TurboBlock* b : chosen) {
        pieces_before(b->start);
        take_block(other, *b, origin, findings);
    }
    pieces_before(limit);
}

bool can_examine(const OtherTimings& other)
{
    return other.enabled && other.read_stretch;
}

}  // namespace

namespace {

void examine_stretches(OtherTimings& other, const SampleStore& store, std::int64_t to, const OtherFindings& findings)
{
    OtherTimings& image = other;
    if (!can_examine(other))
        return;
    std::int64_t from = std::max(image.examined_until, image.other_until);
    if (to - from < MIN_STRETCH) {
        image.examined_until = std::max(image.examined_until, to);
        return;
    }
    std::vector<TurboBlock> blocks;
    while (from < to) {
        const std::int64_t count = std::min(to - from, MAX_STRETCH);
        const bool last = from + count >= to;
        decode_stretch(other, store, from, count, blocks);
        std::int64_t next = last ? to : from + count - OVERLAP;
        std::vector<const TurboBlock*> chosen;
        for (const TurboBlock& b : blocks) {
            const std::int64_t start = from + static_cast<std::int64_t>(b.start);
            if (start < image.other_until)
                continue;
            // A block cut off by the end of a part (or the leader of one) is
            // decoded whole in the next.
            if (b.runs_to_end && !last && start - from > SAMPLES_PER_SECOND) {
                next = std::min(next, start);
                break;
            }
            if (b.kind == TurboKind::ONLY_TONE)
                continue;
            // A block in the ROM's timing that the first pass could not read
            // is no block in other timings, unless it is sound.
            if (has_rom_timing(b) && !is_sound(b))
                continue;
            chosen.push_back(&b);
        }
        take_in_order(other, chosen, from, static_cast<double>(next - from), findings);
        from = std::max(next, from + 1);
    }
    trim_scratch(other);
    image.examined_until = std::max(image.examined_until, to);
}

}  // namespace

void keep_recording_start(SampleStore& store)
{
    store.start_limit = KEPT_START_SAMPLES;
}

void examine_gap(OtherTimings& other, SampleStore& store, std::int64_t to, const OtherFindings& findings)
{
    examine_stretches(other, store, to, findings);
    // The recording's start has been read again, or is not.
    release_kept_start(store);
}

void examine_rest(OtherTimings& other, SampleStore& store, const OtherFindings& findings)
{
    examine_gap(other, store, position_of_slot(store, store.data_end), findings);
}

bool take_failed_piece(OtherTimings& other, SampleStore& store, std::int32_t start, std::int32_t end,
                       const std::uint8_t* bytes, std::int32_t byte_count, const OtherFindings& findings)
{
    OtherTimings& image = other;
    if (!can_examine(other))
        return false;
    const std::int64_t from = std::min<std::int64_t>(std::max(image.examined_until, image.other_until), start);
    std::int64_t count = std::min<std::int64_t>(end - from + MARGIN, MAX_STRETCH);
    std::vector<TurboBlock> blocks;
    decode_stretch(other, store, from, count, blocks);
    for (;;) {
        // A block running on past what was read is read further; one that
        // begins after the failed block is for later.
        const bool cut_off = std::any_of(blocks.begin(), blocks.end(), [&](const TurboBlock& b) {
            return b.runs_to_end && from + static_cast<std::int64_t>(b.start) < end;
        });
        if (!cut_off || count >= MAX_STRETCH)
            break;
        const std::int64_t longer = std::min(2 * count, MAX_STRETCH);
        decode_further(other, store, from, count, longer, blocks);
        count = longer;
    }
    bool junk = false;
    std::vector<const TurboBlock*> chosen;
    double taken_until = 0.0;
    for (const TurboBlock& b : blocks) {
        const std::int64_t block_start = from + static_cast<std::int64_t>(b.start);
        const std::int64_t block_end = from + static_cast<std::int64_t>(b.end);
        // What begins after the failed block is for later.
        if (block_start >= end)
            break;
        if (b.kind == TurboKind::ONLY_TONE || block_start < image.other_until)
            continue;
        const bool overlaps = block_end > start;
        // The ROM's own blocks are the first pass's and the rescue's. A block
        // in the ROM's timing whose last byte is not whole is not the ROM's:
        // the first pass reads its whole bytes and fails on its checksum.
        if (has_rom_timing(b) && (overlaps || !is_sound(b)) && !(overlaps && partial_of(b, bytes, byte_count)))
            continue;
        chosen.push_back(&b);
        taken_until = b.end;
        junk = junk || overlaps;
    }
    // Other signal before the failed block is kept; the failed block itself
    // is written as it was read, unless a block in other timings stands there.
    take_in_order(other, chosen, from, junk ? taken_until : static_cast<double>(start - from), findings);
    trim_scratch(other);
    if (junk)
        ++image.dropped_pieces;
    else
        image.examined_until = std::max<std::int64_t>(image.examined_until, start);
    return junk;
}

bool inside_other_block(const OtherTimings& other, std::int32_t start)
{
    return other.enabled && start < other.other_until;
}
