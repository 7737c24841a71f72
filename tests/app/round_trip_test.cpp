// Round trips: known TAP blocks rendered by the synthesizer as a cassette
// recording, under the speed, polarity, offset, noise and edge rounding a real
// cassette deck gives, must decode back to byte-identical TAP files.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/e2e_support.h"
#include "synth/tape_synth.h"
#include "test_support.h"

namespace {

using e2e::TapFile;
using synth::Block;
using synth::make_block;
using synth::make_header;
using synth::SynthOptions;
using Bytes = std::vector<std::uint8_t>;

// A tokenised BASIC program: 10 CLEAR 24999: 20 LOAD ""CODE : 30 RANDOMIZE USR 25000.
Bytes basic_program()
{
    const Bytes lines[] = {
        {0xFD, '2', '4', '9', '9', '9', 0x0E, 0x00, 0x00, 0xA7, 0x61, 0x00, 0x0D},
        {0xEF, '"', '"', 0xAF, 0x0D},
        {0xF9, 0xC0, '2', '5', '0', '0', '0', 0x0E, 0x00, 0x00, 0xA8, 0x61, 0x00, 0x0D},
    };
    Bytes program;
    int number = 10;
    for (const Bytes& line : lines) {
        program.push_back(0);
        program.push_back(static_cast<std::uint8_t>(number));
        program.push_back(static_cast<std::uint8_t>(line.size()));
        program.push_back(0);
        program.insert(program.end(), line.begin(), line.end());
        number += 10;
    }
    return program;
}

// A 6912-byte screen in the Spectrum's memory layout: a filled disc, a frame
// and a dithered band over large blank areas, then coloured attributes. Long
// runs of 0x00 and 0xFF stand beside busy bytes, as in a real loading screen.
Bytes loading_screen()
{
    Bytes screen(6912, 0);
    for (int offset = 0; offset < 6144; ++offset) {
        const int y = (offset >> 11) * 64 + ((offset >> 5) & 7) * 8 + ((offset >> 8) & 7);
        const int column = offset & 31;
        std::uint8_t byte = 0;
        for (int bit = 0; bit < 8; ++bit) {
            const int x = column * 8 + bit;
            const int dx = x - 128, dy = y - 96;
            const bool disc = dx * dx + dy * dy < 60 * 60;
            const bool frame = x < 4 || x > 251 || y < 4 || y > 187;
            const bool band = y >= 160 && y < 176 && ((x + y) & 1);
            if (disc || frame || band)
                byte |= static_cast<std::uint8_t>(0x80 >> bit);
        }
        screen[offset] = byte;
    }
    for (int cell = 0; cell < 768; ++cell) {
        const int row = cell / 32, column = cell % 32;
        screen[6144 + cell] = static_cast<std::uint8_t>(row < 4 ? 0x47 : (row + column) % 7 == 0 ? 0x16 : 0x38);
    }
    return screen;
}

// Machine code stand-in: every byte value, in no order.
Bytes code_bytes(std::size_t size, std::uint32_t seed)
{
    Bytes code(size);
    for (std::uint8_t& byte : code) {
        seed = seed * 1664525u + 1013904223u;
        byte = static_cast<std::uint8_t>(seed >> 24);
    }
    return code;
}

Block header_for(std::uint8_t type, const char* name, const Bytes& data, std::uint16_t param1,
                 std::uint16_t param2 = 32768)
{
    return make_header(type, name, static_cast<std::uint16_t>(data.size()), param1, param2);
}

// One tape with every kind of standard header and its data block.
std::vector<Block> every_kind_of_block()
{
    const Bytes program = basic_program();
    const Bytes screen = loading_screen();
    // DIM a(4): one dimension of 4, then four small integers of five bytes each.
    const Bytes numbers = {1, 4, 0, 0, 0, 1, 0, 0, 0, 0, 2, 0, 0, 0, 0xFF, 0xFD, 0xFF, 0, 0, 0, 0x10, 0x27, 0};
    // DIM b$(2,5): two dimensions, then ten characters.
    const Bytes letters = {2, 2, 0, 5, 0, 'H', 'E', 'L', 'L', 'O', 'W', 'O', 'R', 'L', 'D'};
    const Bytes code = code_bytes(600, 7);
    return {
        header_for(0, "loader", program, 10, static_cast<std::uint16_t>(program.size())),
        make_block(0xFF, program),
        header_for(3, "screen", screen, 16384),
        make_block(0xFF, screen),
        header_for(1, "numbers", numbers, 0x8100),
        make_block(0xFF, numbers),
        header_for(2, "letters", letters, 0xC200),
        make_block(0xFF, letters),
        header_for(3, "code", code, 25000),
        make_block(0xFF, code),
    };
}

// Short silences and pilots keep the recordings short; the decoder needs far
// fewer pilot pulses than the ROM saves.
SynthOptions quick_options()
{
    SynthOptions options;
    options.pause_ms = 300;
    options.lead_in_ms = 100;
    options.pilot_header = 1000;
    options.pilot_data = 500;
    return options;
}

std::string describe(const SynthOptions& o)
{
    std::ostringstream out;
    out << "speed " << o.speed << ", polarity " << o.polarity << ", amplitude " << o.amplitude << ", dc "
        << o.dc_offset << ", noise " << (o.noise_db ? std::to_string(*o.noise_db) + " dB" : "none") << ", smooth "
        << o.smooth_hz << " Hz, seed " << o.seed;
    return out.str();
}

// Renders the blocks with the options, decodes the recording and checks the
// output against the expected files.
void expect_round_trip(const std::vector<Block>& blocks, const SynthOptions& options,
                       const std::vector<TapFile>& expected)
{
    SCOPED_TRACE(describe(options));
    test_support::ScratchDir dir;
    std::string error;
    ASSERT_TRUE(synth::check_options(options, error)) << error;
    ASSERT_TRUE(synth::write_wav(dir.file("tape.wav"), synth::synthesize_tap(blocks, options), error)) << error;
    e2e::expect_decodes_to(dir.path, "tape.wav", expected);
}

TEST(RoundTrip, EveryKindOfBlockAtEverySpeedAndPolarity)
{
    const std::vector<Block> blocks = every_kind_of_block();
    for (double speed : {0.9, 0.95, 1.0, 1.05, 1.1}) {
        for (int polarity : {1, -1}) {
            SynthOptions options = quick_options();
            options.speed = speed;
            options.polarity = polarity;
            expect_round_trip(blocks, options, {{"000_loader.tap", blocks}});
        }
    }
}

TEST(RoundTrip, SurvivesOffsetNoiseAndRoundedEdges)
{
    struct Impairment {
        double speed;
        int polarity;
        double dc_offset;
        std::optional<double> noise_db;
        double smooth_hz;
    };
    const Impairment impairments[] = {
        // Each alone.
        {1.0, 1, 3000, {}, 0},
        {1.0, -1, -3000, {}, 0},
        {1.0, 1, 0, 30.0, 0},
        {1.0, 1, 0, 20.0, 0},
        {1.0, 1, 0, {}, 5000},
        {1.0, -1, 0, {}, 3000},
        // Combined, at the speed extremes.
        {0.9, 1, 2500, 25.0, 4000},
        {0.9, -1, -2500, 22.0, 3000},
        {1.1, 1, -2500, 22.0, 3000},
        {1.1, -1, 2500, 25.0, 4000},
    };
    const std::vector<Block> blocks = every_kind_of_block();
    for (const Impairment& impairment : impairments) {
        SynthOptions options = quick_options();
        options.speed = impairment.speed;
        options.polarity = impairment.polarity;
        options.dc_offset = impairment.dc_offset;
        options.noise_db = impairment.noise_db;
        options.smooth_hz = impairment.smooth_hz;
        expect_round_trip(blocks, options, {{"000_loader.tap", blocks}});
    }
}

// Blocks whose bit patterns test the ends of the data decoder: long runs of
// one-bits (the pulses closest to the pilot's), long runs of zero-bits, a
// block ending on a zero checksum and one ending on 0xFF, blocks of one and no
// payload bytes, and flag bytes other than 0x00 and 0xFF. None is announced by
// a header, so none may be trimmed to a header's length.
TEST(RoundTrip, AwkwardPayloadsAtTheSpeedExtremes)
{
    // (tzxlist takes a .tap file whose bytes 8 to 11 are all 0xFF for a
    // Warajevo tape, so the run of 0xFF bytes does not come first.)
    const std::vector<Block> blocks = {
        make_block(0x42, code_bytes(40, 3)),  // low flag: header-length pilot
        make_block(0xFF, Bytes(301, 0xFF)),   // checksum 0x00
        make_block(0xFF, Bytes(300, 0x00)),   // checksum 0xFF
        make_block(0xFF, {0x5A}),
        make_block(0xFF, {}),
        make_block(0x80, code_bytes(40, 4)),
        make_block(0xFF, Bytes(200, 0xAA)),
    };
    struct Condition {
        double speed;
        int polarity;
        std::optional<double> noise_db;
        double smooth_hz;
    };
    const Condition conditions[] = {
        {0.9, 1, {}, 0},
        {1.1, -1, {}, 0},
        {0.9, -1, 25.0, 3000},
        {1.1, 1, 25.0, 3000},
    };
    for (const Condition& condition : conditions) {
        SynthOptions options = quick_options();
        options.speed = condition.speed;
        options.polarity = condition.polarity;
        options.noise_db = condition.noise_db;
        options.smooth_hz = condition.smooth_hz;
        expect_round_trip(blocks, options, {{"000_Noname.tap", blocks}});
    }
}

// A header-shaped block: flag 0, 19 bytes, with the given type byte.
Block header_with_name_bytes(std::uint8_t type, const Bytes& name)
{
    Bytes payload = {type};
    payload.insert(payload.end(), name.begin(), name.end());
    payload.insert(payload.end(), {10, 0, 0, 0, 10, 0});
    return make_block(0x00, payload);
}

TEST(RoundTrip, ProgramsGoToNumberedFilesNamedAfterThem)
{
    const Bytes program = basic_program();
    const Bytes code = code_bytes(120, 11);
    const Bytes small = code_bytes(10, 12);
    const auto program_header = [&](const char* name) {
        return header_for(0, name, program, 10, static_cast<std::uint16_t>(program.size()));
    };
    const Block program_data = make_block(0xFF, program);

    // Before any Program header.
    const std::vector<Block> before = {
        header_for(3, "pre", code, 32768), make_block(0xFF, code),
        make_block(0xFF, small),  // headerless
    };
    // Only a Program header begins a file: Bytes, arrays and a 19-byte block
    // of flag 0 with an unknown type stay with the program before them.
    const std::vector<Block> loader = {
        program_header("loader"), program_data,
        header_for(3, "screen", code, 16384), make_block(0xFF, code),
        header_with_name_bytes(5, {'n', 'o', 't', ' ', 'a', ' ', 'f', 'i', 'l', 'e'}), make_block(0xFF, small),
    };
    const std::vector<Block> game = {
        program_header("game"), program_data,
        header_for(1, "numbers", small, 0x8100), make_block(0xFF, small),
        header_for(2, "letters", small, 0xC200), make_block(0xFF, small),
    };
    // A header alone, with no data block.
    const std::vector<Block> lone = {program_header("lone")};
    // A name used twice gets a new number, not the old file.
    const std::vector<Block> loader_again = {program_header("loader"), program_data};
    // Characters a file name cannot hold, and bytes outside printable ASCII,
    // become '_'; trailing spaces go, inner and leading ones stay.
    const std::vector<Block> odd = {
        header_with_name_bytes(0, {'a', '"', 'b', '*', 'c', '/', 'd', ':', 'e', ' '}), program_data};
    const std::vector<Block> odder = {
        header_with_name_bytes(0, {' ', '<', '>', '?', '\\', '|', 0x06, 'x', 0x7F, 0xA5}), program_data};
    const std::vector<Block> spaced = {
        header_with_name_bytes(0, {'m', 'y', ' ', 'g', 'a', 'm', 'e', ' ', ' ', ' '}), program_data};

    std::vector<Block> blocks;
    for (const auto* part : {&before, &loader, &game, &lone, &loader_again, &odd, &odder, &spaced})
        blocks.insert(blocks.end(), part->begin(), part->end());

    const std::vector<TapFile> expected = {
        {"000_Noname.tap", before},  {"001_loader.tap", loader}, {"002_game.tap", game},
        {"003_lone.tap", lone},      {"004_loader.tap", loader_again}, {"005_a_b_c_d_e.tap", odd},
        {"006_ ______x__.tap", odder}, {"007_my game.tap", spaced},
    };
    // The grouping the real-tape tests compute follows the same rule.
    std::vector<std::string> names, computed;
    for (const TapFile& file : expected)
        names.push_back(file.name);
    for (const TapFile& file : e2e::expected_tap_files(blocks))
        computed.push_back(file.name);
    EXPECT_EQ(computed, names);

    expect_round_trip(blocks, quick_options(), expected);
}

}  // namespace
