// Loaders whose leader clicks. Their pilot is not one tone but many runs of
// pulses of one width (about 220 to 245 pulses of 2,080 to 2,165 T-states
// each), every run cut off by a click: a few pulses of other lengths. The
// runs repeat, up to a hundred times and more, so the leader lasts many
// seconds. After the last run come a sync and the data, bits of two equal
// pulses at about twice the ROM's speed (560/1,120 T-states), with no
// checksum of the ROM's kind, often a last byte of a few bits, and the data
// often run straight on into the next block's leader with no pause.
//
// The signature: at least LEADER_RUNS runs of RUN_MIN pulses or more, each
// within SAME_PILOT of the width of the run before it, most of them about as
// long as the others (the clicks come at even intervals), each separated from the next by a click of at most
// CLICK_PULSES pulses that are not pilot pulses (with, at most, short bits of
// pilot among them), none longer than CLICK_PULSE times the pilot's. After
// the last run come the sync (or other pulses) and data, read as the generic
// turbo decoder reads them, their pulses shorter or longer than the pilot's: the data end where the pulses stop being bits,
// or where the next leader begins.
//
// The leader goes into the tape image as it is: a tone for each run and the
// click after it as its pulses; the last run is the block's own pilot. The
// block is kept whatever its XOR.
#include <algorithm>
#include <cmath>

#include "decoder/loaders/loader_families.h"
#include "signal/sample_time.h"

namespace {

constexpr const char* NAME = "clicking leader";

constexpr double SAMPLES_PER_TSTATE = SAMPLES_PER_SECOND / 3500000.0;
constexpr double PILOT_MIN = 400 * SAMPLES_PER_TSTATE;
constexpr double PILOT_MAX = 3500 * SAMPLES_PER_TSTATE;
// A pilot pulse lies this near the mean of its run.
constexpr double RUN_TOLERANCE = 0.15;
// A run has this many pulses at least; a shorter piece of pilot between two
// clicks (noise may cut a run there) is part of the click.
constexpr std::size_t RUN_MIN = 32;
// The mean of a run lies this near the mean of the run before it.
constexpr double SAME_PILOT = 0.1;
// A click has this many pulses at most, each at most this many times the
// pilot's: a longer pulse is silence, more pulses are data.
constexpr std::size_t CLICK_PULSES = 8;
constexpr double CLICK_PULSE = 4.0;
// Runs of a leader, the block's own pilot run included: a pilot that a
// crackle or two broke is one tone with noise on it, no clicking leader.
constexpr std::size_t LEADER_RUNS = 8;
// The clicks come at even intervals: of the runs before the last, this share
// at least is within EVEN of their median length. (Noise breaks a tone
// anywhere.)
constexpr double EVEN_SHARE = 0.75;
constexpr double EVEN = 0.25;
// The pilot's pulse is no data pulse: it differs this much from both widths
// of the bits. (Runs of 0 bits in data, broken by 1 bits, are no leader.)
constexpr double OTHER_THAN_BITS = 0.2;
// A pilot pulse is this loud against the run's level at least.
constexpr double RUN_FAINT = 0.5;
// The faintest pilot against the stretch's loudest pulses.
constexpr float FAINTEST_PILOT = 0.05f;
// The first pulses of a leader come out of the silence before it: the
// leader's pulse is measured after them.
constexpr std::size_t RISING_PULSES = 4;

struct Run {
    std::size_t first = 0;  // its first pulse
    std::size_t end = 0;    // the pulse after its last
    double pulse = 0.0;     // mean pulse, samples
    double level = 0.0;     // mean level
    std::size_t count() const { return end - first; }
};

bool near(double width, double target, double tolerance)
{
    return std::fabs(width - target) <= tolerance * target;
}

// The run of pulses of one width from pulse `first`, as near `width` as a
// pilot's pulses are to their mean (the mean followed as it goes), each as
// loud as RUN_FAINT of the run's level.
Run run_from(const std::vector<TapePulse>& pulses, std::size_t first, double width, double level)
{
    Run run;
    run.first = first;
    run.end = first;
    double mean = width;
    double loud = level;
    double sum = 0.0;
    while (run.end < pulses.size() && near(pulses[run.end].width, mean, RUN_TOLERANCE) &&
           pulses[run.end].level > RUN_FAINT * loud) {
        const auto n = static_cast<double>(std::min<std::size_t>(run.count() + 1, 64));
        mean += (pulses[run.end].width - mean) / n;
        loud += (pulses[run.end].level - loud) / n;
        sum += pulses[run.end].width;
        ++run.end;
    }
    run.pulse = run.count() > 0 ? sum / static_cast<double>(run.count()) : width;
    run.level = loud;
    return run;
}

// The run after the click that begins at pulse `from`, after a run of
// `previous` pulse: false where no click of a few pulses leads to one, with
// `cut_off` set where the stretch ended first.
bool run_after_click(const std::vector<TapePulse>& pulses, std::size_t from, const Run& previous, Run& next,
                     bool& cut_off)
{
    std::size_t click_pulses = 0;
    std::size_t k = from;
    bool faint = false;  // a pulse of the click as faint as silence: the stretch may end in silence
    cut_off = false;
    while (k < pulses.size()) {
        const TapePulse& p = pulses[k];
        if (near(p.width, previous.pulse, RUN_TOLERANCE) && p.level > RUN_FAINT * previous.level) {
            const Run run = run_from(pulses, k, previous.pulse, previous.level);
            if (run.count() >= RUN_MIN && near(run.pulse, previous.pulse, SAME_PILOT)) {
                if (run.end >= pulses.size())
                    cut_off = true;
                next = run;
                return click_pulses > 0;
            }
            k = run.end;  // a short piece of pilot, part of the click
            continue;
        }
        if (p.width > CLICK_PULSE * previous.pulse || ++click_pulses > CLICK_PULSES)
            return false;
        faint = faint || p.level < RUN_FAINT * previous.level;
        ++k;
    }
    cut_off = !faint;
    return false;
}

// Whether the runs before the last come at even intervals.
bool evenly_broken(const std::vector<Run>& runs)
{
    std::vector<std::size_t> counts;
    for (std::size_t k = 0; k + 1 < runs.size(); ++k)
        counts.push_back(runs[k].count());
    std::vector<std::size_t> sorted = counts;
    const auto middle = sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2);
    std::nth_element(sorted.begin(), middle, sorted.end());
    const auto median = static_cast<double>(*middle);
    const auto even = std::count_if(counts.begin(), counts.end(), [median](std::size_t n) {
        return near(static_cast<double>(n), median, EVEN);
    });
    return static_cast<double>(even) >= EVEN_SHARE * static_cast<double>(counts.size());
}

// The leader's runs before the last, each a tone and the click after it.
std::vector<LoosePiece> leader_pieces(const std::vector<TapePulse>& pulses, const std::vector<Run>& runs)
{
    std::vector<LoosePiece> pieces;
    for (std::size_t k = 0; k + 1 < runs.size(); ++k) {
        const Run& run = runs[k];
        LoosePiece piece;
        piece.start = pulses[run.first].start;
        piece.end = pulses[runs[k + 1].first].start;
        piece.tone_pulse = run.pulse;
        piece.tone_count = static_cast<std::int32_t>(run.count());
        for (std::size_t i = run.end; i < runs[k + 1].first; ++i)
            piece.pulses.push_back(pulses[i].width);
        pieces.push_back(std::move(piece));
    }
    return pieces;
}

// Whether the pulses after the run `last` to the end of the stretch could be
// the start of a click: a few, none of them silence.
bool click_to_stretch_end(const std::vector<TapePulse>& pulses, const Run& last)
{
    if (pulses.size() - last.end > CLICK_PULSES)
        return false;
    return std::none_of(pulses.begin() + static_cast<std::ptrdiff_t>(last.end), pulses.end(), [&](const TapePulse& p) {
        return p.width > CLICK_PULSE * last.pulse || p.level < RUN_FAINT * last.level;
    });
}

// The runs of a clicking leader from `first` (a run already measured), and
// where the stretch cut it off.
std::vector<Run> leader_runs(const std::vector<TapePulse>& pulses, const Run& first, bool& cut_off)
{
    std::vector<Run> runs{first};
    cut_off = first.end >= pulses.size();
    Run next;
    while (!cut_off && run_after_click(pulses, runs.back().end, runs.back(), next, cut_off))
        runs.push_back(next);
    return runs;
}

}  // namespace

void decode_clicking_leader(const std::vector<TapePulse>& pulses, float quiet, std::vector<TurboBlock>& blocks)
{
    blocks.clear();
    float loudest = 0.0f;
    for (const TapePulse& p : pulses)
        loudest = std::max(loudest, p.level);
    const float faintest = std::max({quiet, FAINTEST_PILOT * loudest, SILENCE_LEVEL});
    std::size_t i = 0;
    while (i < pulses.size()) {
        const TapePulse& p = pulses[i];
        if (p.width < PILOT_MIN || p.width > PILOT_MAX || p.level < faintest) {
            ++i;
            continue;
        }
        Run first = run_from(pulses, i, p.width, p.level);
        if (first.count() < RUN_MIN) {
            i = std::max(i + 1, first.end);
            continue;
        }
        // The leader's pulse over the steady part of its first run.
        double sum = 0.0;
        for (std::size_t k = first.first + RISING_PULSES; k < first.end; ++k)
            sum += pulses[k].width;
        first.pulse = sum / static_cast<double>(first.count() - RISING_PULSES);
        bool cut_off = false;
        std::vector<Run> runs = leader_runs(pulses, first, cut_off);
        if (runs.size() < LEADER_RUNS || !evenly_broken(runs)) {
            i = first.end;
            continue;
        }
        const Run& last = runs.back();
        TurboBlock block;
        const std::size_t next =
            cut_off ? pulses.size() : read_turbo_block(pulses, last.first, last.end, last.pulse, last.level, block);
        if (cut_off || (block.kind == TurboKind::ONLY_TONE && click_to_stretch_end(pulses, last))) {
            // The stretch ends in the leader: the whole block is read from a
            // longer one.
            block.kind = TurboKind::ONLY_TONE;
            block.loader = NAME;
            block.start = pulses[first.first].start;
            block.data_start = block.end = pulses.back().start + pulses.back().width;
            block.runs_to_end = true;
            blocks.push_back(std::move(block));
            return;
        }
        if (block.kind == TurboKind::ONLY_TONE || block.bit_count < 8 || near(last.pulse, block.zero, OTHER_THAN_BITS) ||
            near(last.pulse, block.one, OTHER_THAN_BITS)) {
            // No data after the leader that can be read: its pulses stay as they are.
            i = last.end;
            continue;
        }
        block.loader = NAME;
        block.start = pulses[first.first].start;
        block.pilot_pulse_index = first.first;
        block.leader = leader_pieces(pulses, runs);
        blocks.push_back(std::move(block));
        i = std::max(next, last.end);
    }
}
