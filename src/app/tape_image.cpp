#include "app/tape_image.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <new>
#include <string>

#include "app/morvane.h"
#include "app/rom_block_timing.h"
#include "output/tzx_writer.h"

namespace {

// A tape deck runs up to this much fast or slow: a block read further from
// the ROM's speed was saved in timing of its own, in the ROM's proportions.
constexpr double DECK_SPEED_ERROR = 0.13;

std::uint16_t scaled(std::uint16_t tstates, double speed)
{
    return static_cast<std::uint16_t>(std::min(65535.0, std::floor(tstates / speed + 0.5)));
}

// How far before a block the recording is read for the start of its pilot,
// and on into the part counted, so that the pulses counted by their length
// lie clear of the stretch's end, where the drift filter has no signal after
// them to go by and their level comes out too low.
constexpr std::int64_t PILOT_LOOK_BACK = 2 * SAMPLES_PER_SECOND;
constexpr std::int64_t PILOT_LOOK_ON = SAMPLES_PER_SECOND / 50;
// Pilot pulses are at most this much longer than the pilot's, and at least
// this loud against the block.
constexpr double PILOT_STRETCH = 1.3;
constexpr float PILOT_FAINT = 0.5f;

// The first pass counts a pilot from where its search locked on, which noise
// may put well into the pilot. The pilot before that is measured on the
// recording by its length, so that a pulse noise split counts as the one it
// was, back to the silence before it: returns its pulses of `pilot` samples
// and moves `start` back to its first edge.
std::int32_t pilot_before(Morvane& run, double pilot, std::int32_t& start)
{
    TapeImage& image = run.tape_image;
    const std::int64_t count = std::min<std::int64_t>(PILOT_LOOK_BACK, start);
    if (!image.read_stretch || count <= 0 || !(pilot > 0.0))
        return 0;
    PulseScratch& scratch = image.scratch;
    scratch.samples.clear();
    std::string error;
    try {
        if (!image.read_stretch(start - count, static_cast<std::int32_t>(count + PILOT_LOOK_ON), scratch.samples,
                                error))
            return 0;
        find_pulses(scratch);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    const float level = run.detector.pair_level > 0.0f ? run.detector.pair_level : run.detector.last_level;
    const float faint = std::max(PILOT_FAINT * level, SILENCE_LEVEL);
    double first = static_cast<double>(count);
    for (auto k = scratch.pulses.size(); k-- > 0;) {
        const TapePulse& p = scratch.pulses[k];
        if (p.start + p.width > static_cast<double>(count))
            continue;  // it runs on into the part the first pass counted
        if (p.width > PILOT_STRETCH * pilot || p.level < faint)
            break;
        first = p.start;
    }
    const double length = static_cast<double>(count) - first;
    start -= static_cast<std::int32_t>(length);
    return static_cast<std::int32_t>(std::floor(length / pilot + 0.5));
}

}  // namespace

void keep_rom_block(Morvane& run, const std::uint8_t* bytes, std::int32_t byte_count, const RomBlockSpan& span,
                    const BlockTail& tail)
{
    TapeImage& image = run.tape_image;
    if (!image.enabled)
        return;
    TzxBlock block;
    block.id = TZX_STANDARD;
    block.data.assign(bytes, bytes + byte_count);
    const double unit = (static_cast<double>(tail.unit_min) + tail.unit_max) / 2;
    const double speed = unit > 0.0 ? run.settings.nominal_unit / unit : 1.0;
    if (std::fabs(speed - 1.0) > DECK_SPEED_ERROR) {
        block.id = TZX_TURBO;
        block.pilot_pulse = scaled(ROM_PILOT, speed);
        block.sync1 = scaled(ROM_SYNC1, speed);
        block.sync2 = scaled(ROM_SYNC2, speed);
        block.zero = scaled(ROM_ZERO, speed);
        block.one = scaled(ROM_ONE, speed);
        block.pilot_count = byte_count > 0 && bytes[0] < 128 ? ROM_PILOT_HEADER : ROM_PILOT_DATA;
        std::int32_t start = span.start;
        if (span.pilot_pulses > 0) {
            const std::int32_t before =
                span.pilot_from_lock ? pilot_before(run, unit * ROM_PILOT / ROM_ONE, start) : 0;
            block.pilot_count = static_cast<std::uint16_t>(std::min(span.pilot_pulses + before, 65535));
        }
        measure_rom_block_timing(run, start, span.end, block);
        add_tape_block(image.tape, std::move(block), start, span.end);
    } else {
        add_tape_block(image.tape, std::move(block), span.start, span.end);
    }
    ++image.tape.rom_blocks;
    // The level of the block's zero pairs, inside its data; the last edge's
    // may be that of a pulse fading into the silence after the block.
    const float level = run.detector.pair_level > 0.0f ? run.detector.pair_level : run.detector.last_level;
    if (level > 0.0f)
        image.signal_level = level;
    image.examined_until = std::max<std::int64_t>(image.examined_until, span.end);
}

std::string tape_image_name(const std::string& folder)
{
    std::string name = std::filesystem::path(folder).filename().string();
    if (name.empty())
        name = "tape";
    return name + ".tzx";
}

bool write_tape_image(Morvane& run, const std::string& folder, std::int64_t end)
{
    TapeImage& image = run.tape_image;
    // A recording without a single block gives no image, as it gives no TAP file.
    if (!image.enabled || image.tape.rom_blocks + image.tape.other_blocks == 0)
        return true;
    end_tape(image.tape, end);
    return write_tzx_file(tape_image_name(folder), image.tape.blocks, image.write_error);
}
