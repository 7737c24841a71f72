// Block completion: whole bytes, trimming to the announced length, the
// checksum, header recognition, the naming of the TAP files, pause lines and
// block lines. Each test hands over bytes as the decoder would leave them and
// reads Log.txt and the TAP files that completion wrote.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>

#include "decoder_harness.h"
#include "synth/tape_synth.h"

namespace {

using harness::Harness;
using Bytes = std::vector<std::uint8_t>;

// A run whose output folder is the current directory.
struct Tape {
    Harness h;

    explicit Tape(const DecoderSettings& settings = {},
                  const std::vector<std::int16_t>& recording = std::vector<std::int16_t>(100, 0))
        : h(recording, settings)
    {
        h.enter_output_folder();
    }

    // Completes a block of these bytes (plus `extra_bits` of a last partial
    // byte) that the decoder found from `start` to `end`.
    void complete(const Bytes& bytes, std::int32_t start, std::int32_t end, EdgeKind end_reason = KIND_GAP,
                  std::int32_t extra_bits = 0, Phase phase = PHASE_DATA)
    {
        Morvane& m = h.m();
        std::copy(bytes.begin(), bytes.end(), m.bits.bit_buf.begin());
        m.bits.bit_count = static_cast<std::int32_t>(bytes.size()) * 8 + extra_bits;
        m.decoder.decoder_phase = phase;
        m.decoder.block_start = start;
        EdgeEvent& stop = current_event(m.detector);
        stop.kind = end_reason;
        stop.position = end;
        m.decoder.speed.unit_max = 23.4528f;  // 100 %
        m.decoder.speed.unit_min = 23.0f;     // 101 %
        complete_block(m, end_reason);
    }
    // Blocks back to back, one second each.
    void complete_all(const std::vector<Bytes>& blocks)
    {
        std::int32_t at = 48000;
        for (const Bytes& block : blocks) {
            complete(block, at, at + 40000);
            at += 48000;
        }
    }

    std::vector<std::string> log_lines()
    {
        h.close_outputs();
        std::vector<std::string> lines;
        std::istringstream in(h.log_text());
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line.back() == '\r')  // a Windows line end
                line.pop_back();
            lines.push_back(line);
        }
        return lines;
    }
    // The block lines only.
    std::vector<std::string> block_lines()
    {
        std::vector<std::string> lines;
        for (const std::string& line : log_lines())
            if (line.find(", Speed: ") != std::string::npos)
                lines.push_back(line);
        return lines;
    }
    // The TAP files in the output folder, by name, each as its records.
    std::map<std::string, std::vector<Bytes>> tap_files()
    {
        h.close_outputs();
        std::map<std::string, std::vector<Bytes>> files;
        for (const auto& entry : std::filesystem::directory_iterator(h.dir.path)) {
            const std::string name = entry.path().filename().string();
            if (entry.path().extension() != ".tap")
                continue;
            std::vector<synth::Block> records;
            std::string error;
            EXPECT_TRUE(synth::parse_tap(test_support::read_file(entry.path().string()), records, error))
                << name << ": " << error;
            files[name] = records;
        }
        return files;
    }
};

Bytes header(std::uint8_t type, const std::string& name, std::uint16_t length, std::uint16_t param1 = 0)
{
    return synth::make_header(type, name, length, param1, 0);
}

Bytes data_block(std::size_t payload, std::uint8_t seed = 1)
{
    Bytes bytes(payload);
    for (std::size_t i = 0; i < payload; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7 + seed);
    return synth::make_block(0xFF, bytes);
}

// Bytes the decoder read past the end of a block: they spoil its checksum.
Bytes with_junk(Bytes block, std::size_t junk)
{
    for (std::size_t i = 0; i < junk; ++i)
        block.push_back(i == 0 ? 0x11 : 0x00);
    return block;
}

struct Completion : ::testing::Test {
    Tape tape;
    Harness& h = tape.h;
    void complete(const Bytes& bytes, std::int32_t start, std::int32_t end, EdgeKind end_reason = KIND_GAP,
                  std::int32_t extra_bits = 0, Phase phase = PHASE_DATA)
    {
        tape.complete(bytes, start, end, end_reason, extra_bits, phase);
    }
    void complete_all(const std::vector<Bytes>& blocks) { tape.complete_all(blocks); }
    std::vector<std::string> log_lines() { return tape.log_lines(); }
    std::vector<std::string> block_lines() { return tape.block_lines(); }
    std::map<std::string, std::vector<Bytes>> tap_files() { return tape.tap_files(); }
};

TEST_F(Completion, FewerThanEightBitsMakeNoBlockButMoveTheEnd)
{
    complete({}, 0, 250000, KIND_GAP, 7);
    EXPECT_EQ(h.m().completion.prev_block_end, 250000);
    EXPECT_EQ(h.m().decoder.decoder_phase, PHASE_SEARCH);
    EXPECT_TRUE(log_lines().empty());
    EXPECT_TRUE(tap_files().empty());
}

TEST_F(Completion, OnlyWholeBytesAreKept)
{
    const Bytes loader = header(0, "loader", 345, 10);
    complete(loader, 48000, 96000, KIND_GAP, 7);  // 159 bits
    const auto files = tap_files();
    ASSERT_EQ(files.count("000_loader.tap"), 1u);
    EXPECT_EQ(files.at("000_loader.tap"), std::vector<Bytes>{loader});
    EXPECT_EQ(h.m().completion.prev_was_header, 1);
}

TEST_F(Completion, SingleZeroByteIsDataWithARightChecksum)
{
    complete({0x00}, 48000, 96000);
    const auto lines = block_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "00:01-00:02 <data>                            Len: 00001, Speed: 100-101%, Checksum: OK");
    EXPECT_EQ(tap_files().at("000_Noname.tap"), std::vector<Bytes>{Bytes{0x00}});
    EXPECT_EQ(h.m().completion.prev_was_header, 0);
}

TEST(CompletionTrimming, HeaderCutToNineteenWithinTheTolerance)
{
    // A Bytes header that ran on by 6 or 20 bytes (19 + 20 = 39 at most) is
    // cut back and recognised; by 21 it stays whole and is data.
    struct Case {
        std::size_t junk;
        const char* line;
        std::size_t kept;
    };
    const Case cases[] = {
        {6, "00:01-00:01 Code: prog          Start: 32768, Len: 00100, Speed: 100-101%, Checksum: OK, OverLen: 006", 19},
        {20, "00:01-00:01 Code: prog          Start: 32768, Len: 00100, Speed: 100-101%, Checksum: OK, OverLen: 020", 19},
        {21, "00:01-00:01 <data>                            Len: 00040, Speed: 100-101%, Checksum: Error", 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.junk);
        Tape tape;
        const Bytes block = with_junk(header(3, "prog", 100, 32768), c.junk);
        tape.complete(block, 48000, 48000 + 40000);
        EXPECT_EQ(tape.h.m().completion.prev_was_header, c.kept == 19 ? 1 : 0);
        const auto lines = tape.block_lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], c.line);
        const auto records = tape.tap_files().at("000_Noname.tap");
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0], Bytes(block.begin(), block.begin() + c.kept));
    }
}

TEST_F(Completion, DataAfterAHeaderIsTrimmedToTheAnnouncedLength)
{
    // After a Screen$ header (6912 data bytes) the block should be 6914 long.
    const Bytes screen = header(3, "screen", 6912, 16384);
    const Bytes data = data_block(6912);
    const Bytes other_header = header(3, "other", 6912, 16384);
    complete_all({screen, with_junk(data, 16), other_header, with_junk(data, 20), other_header,
                  with_junk(data, 21), other_header, Bytes(data.begin(), data.begin() + 6900)});
    const auto lines = block_lines();
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_NE(lines[1].find("Len: 06914, Speed: 100-101%, Checksum: OK, OverLen: 016"), std::string::npos) << lines[1];
    EXPECT_NE(lines[3].find("Len: 06914, Speed: 100-101%, Checksum: OK, OverLen: 020"), std::string::npos) << lines[3];
    EXPECT_NE(lines[5].find("Len: 06935, Speed: 100-101%, Checksum: Error"), std::string::npos) << lines[5];
    EXPECT_EQ(lines[5].find("OverLen"), std::string::npos) << lines[5];
    EXPECT_NE(lines[7].find("Len: 06900, Speed: 100-101%, Checksum: Error"), std::string::npos) << lines[7];
    EXPECT_EQ(lines[7].find("OverLen"), std::string::npos) << lines[7];

    // The records are what was kept.
    const auto records = tap_files().at("000_Noname.tap");
    ASSERT_EQ(records.size(), 8u);
    EXPECT_EQ(records[1], data);
    EXPECT_EQ(records[3], data);
    EXPECT_EQ(records[5].size(), 6935u);
    EXPECT_EQ(records[7].size(), 6900u);
}

TEST_F(Completion, OnlyTheBlockRightAfterAHeaderIsTrimmed)
{
    const Bytes data = data_block(6912);
    complete_all({header(3, "screen", 6912, 16384), data, with_junk(data, 16)});
    const auto lines = block_lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[2].find("Len: 06930, Speed: 100-101%, Checksum: Error"), std::string::npos) << lines[2];
    EXPECT_EQ(lines[2].find("OverLen"), std::string::npos) << lines[2];
}

TEST_F(Completion, HeaderWithAWrongChecksumStillNamesAndAnnounces)
{
    Bytes bad = header(0, "broken", 10, 1);
    bad[18] ^= 0x55;
    const Bytes data = data_block(10);
    complete_all({bad, with_junk(data, 3)});
    const auto lines = block_lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find(" Program: broken     Start: 00001, Len: 00010, Speed: 100-101%, Checksum: Error"),
              std::string::npos)
        << lines[0];
    EXPECT_NE(lines[1].find("Len: 00012, Speed: 100-101%, Checksum: OK, OverLen: 003"), std::string::npos) << lines[1];
    EXPECT_EQ(tap_files().at("000_broken.tap"), (std::vector<Bytes>{bad, data}));
}

TEST_F(Completion, BytesHeadersAreScreenOnlyForExactly6912)
{
    complete_all({header(3, "pic", 6912, 32768), header(3, "code", 6913, 16384), header(3, "short", 6911, 16384)});
    const auto lines = block_lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find(" Screen$: pic        Start: 32768, Len: 06912"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find(" Code: code          Start: 16384, Len: 06913"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find(" Code: short         Start: 16384, Len: 06911"), std::string::npos) << lines[2];
}

TEST_F(Completion, NineteenBytesOfFlagZeroAreAHeaderOnlyUpToTypeThree)
{
    Bytes odd = header(4, "odd", 5, 0);
    complete_all({odd});
    const auto lines = block_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(" <data>                            Len: 00019"), std::string::npos) << lines[0];
    EXPECT_EQ(h.m().completion.prev_was_header, 0);
}

TEST_F(Completion, PauseLineOnlyForMoreThanFourSeconds)
{
    // Block ends at 10 s; the next starts exactly 192000 samples later, then
    // one more.
    complete(data_block(4), 0, 480000);
    complete(data_block(4), 480000 + 192000, 700000);
    complete(data_block(4), 700000 + 192001, 900000);
    const auto lines = log_lines();
    std::vector<std::string> pauses;
    for (const auto& line : lines)
        if (line.find("Pause") != std::string::npos)
            pauses.push_back(line);
    EXPECT_EQ(pauses, std::vector<std::string>{"00:14-00:18 *** Pause - 00:04 ***"});
}

TEST_F(Completion, RecordingEndingInTheSearchGivesAClosingPauseLine)
{
    complete(data_block(4), 0, 48000);
    // The next pass met the end of the recording while searching: no block,
    // and the start is where the recording ended.
    complete({}, 48000 + 192001, 48000 + 192001, KIND_END, 0, PHASE_SEARCH);
    // A pass that found nothing but ended in a gap logs no pause.
    complete({}, 900000, 900000, KIND_GAP, 0, PHASE_SEARCH);
    const auto lines = log_lines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[lines.size() - 3], "");
    EXPECT_EQ(lines[lines.size() - 2], "00:01-00:05 *** Pause - 00:04 ***");
    EXPECT_EQ(lines[lines.size() - 1], "");
    EXPECT_EQ(block_lines().size(), 1u);
    EXPECT_EQ(h.m().completion.prev_block_end, 900000);
}

TEST(CompletionAtTheEnd, BlockCutOffByTheEndOfTheRecordingIsStillWritten)
{
    // A header whose recording stops 83 bits into it: ten whole bytes and
    // three bits of an eleventh.
    const Bytes loader = header(0, "loader", 345, 10);
    synth::PulseTrain train;
    synth::add_pause(train, 1000);
    synth::add_pilot(train, 400);
    synth::add_sync(train);
    synth::add_bytes(train, Bytes(loader.begin(), loader.begin() + 10));
    for (const bool bit : {false, true, true})
        synth::add_bit(train, bit);
    const auto samples = synth::render(train, synth::SynthOptions{});

    Tape tape({}, samples);
    Morvane& m = tape.h.m();
    ASSERT_EQ(decode_block(decoder_pass(m)), KIND_END);
    ASSERT_EQ(m.decoder.decoder_phase, PHASE_DATA);
    EXPECT_GE(m.bits.bit_count, 80);
    EXPECT_LT(m.bits.bit_count, 88);
    const std::int32_t start = m.decoder.block_start;
    const std::int32_t end = current_event(m.detector).position;
    EXPECT_EQ(end, static_cast<std::int32_t>(samples.size()));
    complete_block(m, KIND_END);

    const auto lines = tape.block_lines();
    ASSERT_EQ(lines.size(), 1u);
    // Both time stamps as the decoder left them; the speed is what was measured.
    const std::string head = time_stamp(start) + "-" + time_stamp(end) +
                             " <data>                            Len: 00010, Speed: ";
    EXPECT_EQ(lines[0].substr(0, head.size()), head);
    EXPECT_EQ(lines[0].substr(head.size() + 8), ", Checksum: Error");
    EXPECT_EQ(tape.tap_files().at("000_Noname.tap"), std::vector<Bytes>{Bytes(loader.begin(), loader.begin() + 10)});
}

TEST(CompletionNaming, EachModeStartsFilesAtItsBlocks)
{
    const Bytes first_data = data_block(3, 9);
    const Bytes loader = header(0, "loader", 5, 10);
    const Bytes loader_data = data_block(5, 1);
    const Bytes scr = header(3, "scr", 4, 16384);
    const Bytes scr_data = data_block(4, 2);
    const Bytes game = header(0, "game", 6, 1);
    const Bytes game_data = data_block(6, 3);
    const std::vector<Bytes> tape = {first_data, loader, loader_data, scr, scr_data, game, game_data};

    using Files = std::map<std::string, std::vector<Bytes>>;
    struct Case {
        std::int8_t mode;
        Files files;
    };
    const Case cases[] = {
        {0, {{"000_Noname.tap", tape}}},
        {-1, {{"000_Noname.tap", tape}}},
        {1,
         {{"000_Noname.tap", {first_data}},
          {"001_loader.tap", {loader, loader_data, scr, scr_data}},
          {"002_game.tap", {game, game_data}}}},
        {2,
         {{"000_Noname.tap", {first_data}},
          {"001_loader.tap", {loader, loader_data}},
          {"002_scr.tap", {scr, scr_data}},
          {"003_game.tap", {game, game_data}}}},
        {4,
         {{"000_Noname.tap", {first_data}},
          {"001_loader.tap", {loader, loader_data}},
          {"002_scr.tap", {scr, scr_data}},
          {"003_game.tap", {game, game_data}}}},
        {3,
         {{"000_Noname.tap", {first_data}},
          {"001_loader.tap", {loader}},
          {"002_Noname.tap", {loader_data}},
          {"003_scr.tap", {scr}},
          {"004_Noname.tap", {scr_data}},
          {"005_game.tap", {game}},
          {"006_Noname.tap", {game_data}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("naming mode " + std::to_string(c.mode));
        DecoderSettings settings;
        settings.naming_mode = c.mode;
        Tape run(settings);
        run.complete_all(tape);
        EXPECT_EQ(run.tap_files(), c.files);
    }
}

TEST_F(Completion, FilenameLineComesBeforeTheLineOfTheBlockThatOpenedTheFile)
{
    const Bytes loader = header(0, "loader", 5, 10);
    complete_all({loader, data_block(5), header(0, "loader", 5, 10)});
    const auto lines = log_lines();
    std::vector<std::string> kinds;
    for (const auto& line : lines) {
        if (line.rfind("Filename: ", 0) == 0)
            kinds.push_back(line);
        else if (line.find(", Speed: ") != std::string::npos)
            kinds.push_back(line.find("Program") != std::string::npos ? "program" : "data");
    }
    // The same name again still closes the file: the next one has the next number.
    EXPECT_EQ(kinds, (std::vector<std::string>{"Filename: 000_loader.tap", "program", "data",
                                               "Filename: 001_loader.tap", "program"}));
}

}  // namespace

namespace {

// A block whose checksum passes but which cannot be what it claims goes to
// the rescue pass, which is given `recording` to read again: a sound block
// there replaces it, the same bytes read again confirm it, and nothing found
// leaves it written but marked "Suspect", never "OK". Without the rescue it
// is written as the first pass made it.
TEST(CompletionDoubtfulBlocks, AreReadAgainAndNeverMarkedOkUnlessConfirmed)
{
    // A header that lost its flag byte's first bits reads as 18 bytes of
    // flag 0 whose XOR may still be 0.
    const Bytes header19 = header(0, "lost", 40, 10);
    Bytes header18(header19.begin() + 1, header19.end());
    header18[0] = 0x00;
    header18.back() = xor_of(header18.data(), 17);
    const Bytes short_data = data_block(20);
    const Bytes odd_block = synth::make_block(0x00, Bytes(60, 0x5A));  // flag 0, not a header
    const Bytes silence;
    // A header that noise carried on three bytes past its end: cut to 19
    // bytes, whose XOR is 0 though they may be another header than the tape's.
    Bytes read_on = header(3, "other", 500, 32768);
    read_on.insert(read_on.end(), {0x12, 0x34, 0x56});
    const Bytes other_header(read_on.begin(), read_on.begin() + 19);
    struct Case {
        const char* what;
        std::vector<Bytes> first_pass;         // the blocks as the first pass found them
        std::vector<Bytes> tape;               // what the rescue pass reads again
        bool rescue;
        const char* verdict;                   // of the last block line
        bool note;                             // a note says why it is suspect
    };
    const std::vector<Case> cases = {
        {"header of 18 bytes, nothing there", {header18}, {}, true, "Checksum: Suspect", true},
        {"header of 18 bytes, the tape holds the header", {header18}, {header19}, true, "Checksum: OK, Rescued",
         false},
        {"flag 0 block of 62 bytes read the same again", {odd_block}, {odd_block}, true, "Checksum: OK\n", false},
        {"data shorter than its header announced", {header19, short_data}, {}, true, "Checksum: Suspect", true},
        {"header of 18 bytes without the rescue", {header18}, {}, false, "Checksum: OK\n", false},
        {"header read on past its end, the tape holds another", {read_on}, {header19}, true,
         "Checksum: OK, Rescued", false},
        {"header read on past its end, read the same again", {read_on}, {other_header}, true,
         "Checksum: OK, OverLen: 003", false},
        {"header read on past its end, nothing there", {read_on}, {}, true, "Checksum: OK, OverLen: 003", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Tape tape;
        synth::SynthOptions options;
        options.pilot_header = 1500;
        options.lead_in_ms = 300;
        options.pause_ms = 300;
        const std::vector<std::int16_t> rendered =
            c.tape.empty() ? std::vector<std::int16_t>(48000 * 3, 0) : synth::synthesize_tap(c.tape, options);
        if (c.rescue)
            tape.h.m().completion.read_stretch = [&rendered](std::int64_t first, std::int32_t count,
                                                             std::vector<float>& samples, std::string&) {
                samples.clear();
                for (std::int64_t i = first; i < first + count; ++i)
                    samples.push_back(i >= 0 && i < static_cast<std::int64_t>(rendered.size())
                                          ? static_cast<float>(rendered[static_cast<std::size_t>(i)])
                                          : 0.0f);
                return true;
            };
        // The last block lies where the rendered one does; any before it, just before.
        const auto length = static_cast<std::int32_t>(rendered.size());
        for (std::size_t k = 0; k + 1 < c.first_pass.size(); ++k)
            tape.complete(c.first_pass[k], 10, 20);
        tape.complete(c.first_pass.back(), 100, length - 14400);
        const std::string log = (tape.h.close_outputs(), tape.h.log_text());
        const std::size_t last_line = log.rfind(", Speed: ");
        ASSERT_NE(last_line, std::string::npos) << log;
        EXPECT_NE(log.find(test_support::native_text(c.verdict), last_line), std::string::npos) << log;
        EXPECT_EQ(log.find("passes its checksum but cannot be right") != std::string::npos, c.note) << log;
        EXPECT_EQ(tape.h.m().completion.suspect_blocks, c.note ? 1 : 0);
    }
}

}  // namespace
