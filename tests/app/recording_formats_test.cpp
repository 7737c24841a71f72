// Recordings as people make them: one tape as WAV of every sample type and
// rate, FLAC, AIFF, Ogg, Opus and MP3 must give the same blocks; the 48 kHz mono
// 16-bit WAV is read as raw samples exactly as before; a damaged FLAC keeps
// the blocks before the damage; --channel picks one of two different tapes.
// The recordings are made with sox (and libsndfile, for what sox cannot
// write) from the synthesizer's output.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <filesystem>
#include <sstream>

#include "app/e2e_support.h"
#include "synth/tape_synth.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using synth::Block;
using test_support::ScratchDir;

struct RecordingFormats : ::testing::Test {
    ScratchDir dir;
    std::string output;

    void SetUp() override
    {
        if (!test_support::have_tool("sox"))
            GTEST_SKIP() << "no sox to make the recordings";
    }
    int morvane(const std::string& args)
    {
        return test_support::run_program(MORVANE_BINARY, test_support::words("--headless " + args), dir.path, output);
    }
    void sox(const std::string& args)
    {
        std::string sox_output;
        ASSERT_EQ(test_support::run_tool("sox", test_support::words("-G " + args), dir.path, sox_output), 0)
            << sox_output;
    }
    // A tape as a deck plays it: a little fast, with hiss and rounded edges.
    static synth::SynthOptions deck(std::uint64_t seed)
    {
        synth::SynthOptions options;
        options.speed = 1.02;
        options.noise_db = 30.0;
        options.noise_hz = 8000;
        options.smooth_hz = 7000;
        options.pause_ms = 600;
        options.seed = seed;
        return options;
    }
    void write_tape(const std::string& name, const std::vector<Block>& blocks, std::uint64_t seed = 1)
    {
        std::string error;
        ASSERT_TRUE(synth::write_wav(dir.file(name), synth::synthesize_tap(blocks, deck(seed)), error)) << error;
    }
    std::string log(const std::string& folder) { return test_support::read_text(dir.file(folder + "/Log.txt")); }
};

std::vector<Block> two_programs()
{
    return {synth::make_header(0, "loader", 300, 10, 300), synth::make_block(0xFF, test_support::random_bytes(300, 1)),
            synth::make_header(3, "code", 2000, 32768, 0), synth::make_block(0xFF, test_support::random_bytes(2000, 2)),
            synth::make_header(0, "game", 100, 1, 100), synth::make_block(0xFF, test_support::random_bytes(100, 3))};
}

// Re-encodes a recording with libsndfile into a format sox cannot write.
// Returns false when this libsndfile cannot write it.
bool transcode(const std::string& in, const std::string& out, int format)
{
    SF_INFO in_info{};
    SNDFILE* source = sf_open(in.c_str(), SFM_READ, &in_info);
    if (!source)
        return false;
    SF_INFO out_info{};
    out_info.samplerate = in_info.samplerate;
    out_info.channels = in_info.channels;
    out_info.format = format;
    SNDFILE* target = sf_format_check(&out_info) ? sf_open(out.c_str(), SFM_WRITE, &out_info) : nullptr;
    if (!target) {
        sf_close(source);
        return false;
    }
    if ((format & SF_FORMAT_SUBMASK) == SF_FORMAT_OPUS || (format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG) {
        double quality = 0.1;  // a high bit rate, as for an archive
        sf_command(target, SFC_SET_COMPRESSION_LEVEL, &quality, sizeof quality);
    }
    std::vector<float> frames(4096 * static_cast<std::size_t>(in_info.channels));
    sf_count_t n;
    bool ok = true;
    while ((n = sf_readf_float(source, frames.data(), 4096)) > 0)
        ok = ok && sf_writef_float(target, frames.data(), n) == n;
    sf_close(source);
    return sf_close(target) == 0 && ok;
}

TEST_F(RecordingFormats, EveryFormatGivesTheSameBlocks)
{
    const std::vector<Block> blocks = two_programs();
    write_tape("tape.wav", blocks);
    const std::vector<e2e::TapFile> expected = e2e::expected_tap_files(blocks);

    struct Case {
        const char* file;
        const char* sox_args;  // made from tape.wav with these, or by libsndfile when null
        const char* converted_from;  // the note in Log.txt
    };
    std::vector<Case> cases = {
        {"s44.wav", "-r 44100 -c 2", "44100 Hz stereo 16-bit WAV, channels mixed"},
        {"h96.wav", "-r 96000 -b 24", "96000 Hz mono 24-bit WAV"},
        {"l22.wav", "-r 22050 -b 8", "22050 Hz mono 8-bit WAV"},
        {"f48.wav", "-c 2 -e floating-point -b 32", "48000 Hz stereo 32-bit float WAV, channels mixed"},
        {"f44.flac", "-r 44100 -c 2", "44100 Hz stereo 16-bit FLAC, channels mixed"},
        {"a44.aiff", "-r 44100", "44100 Hz mono 16-bit AIFF"},
        {"v44.ogg", "-C 6 -r 44100 -c 2", "44100 Hz stereo Ogg Vorbis, channels mixed"},
        {"w48.w64", "", "48000 Hz mono 16-bit Wave64"},
    };
    for (const Case& c : cases)
        sox("tape.wav " + std::string(c.sox_args) + " " + c.file);
    // sox writes neither RF64, Opus nor (without its MP3 plug-in) MP3.
    if (transcode(dir.file("tape.wav"), dir.file("o48.opus"), SF_FORMAT_OGG | SF_FORMAT_OPUS))
        cases.push_back({"o48.opus", nullptr, "48000 Hz mono Ogg Opus"});
    ASSERT_TRUE(transcode(dir.file("s44.wav"), dir.file("r44.rf64"), SF_FORMAT_RF64 | SF_FORMAT_PCM_24));
    cases.push_back({"r44.rf64", nullptr, "44100 Hz stereo 24-bit RF64 WAV, channels mixed"});
    if (transcode(dir.file("s44.wav"), dir.file("m44.mp3"), SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III))
        cases.push_back({"m44.mp3", nullptr, "44100 Hz stereo MP3, channels mixed"});
    ASSERT_GE(cases.size(), 9u);

    // The same blocks, at the same times: the raw reading takes the WAV
    // header for 22 samples, so a time may be a second apart where a block
    // begins or ends right at a whole second.
    ASSERT_NO_FATAL_FAILURE(e2e::expect_decodes_to(dir.path, "tape.wav", expected));
    const auto block_seconds = [](const std::string& text) {
        std::istringstream lines(text);
        std::vector<int> seconds;
        for (std::string line; std::getline(lines, line);) {
            if (line.find("Checksum") == std::string::npos)
                continue;
            for (const std::size_t at : {std::size_t{0}, line.find('-') + 1})
                seconds.push_back(std::stoi(line.substr(at, 2)) * 60 + std::stoi(line.substr(at + 3, 2)));
        }
        return seconds;
    };
    const std::vector<int> native_seconds = block_seconds(log("tape"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_NO_FATAL_FAILURE(e2e::expect_decodes_to(dir.path, c.file, expected));
        const std::string folder = fs::path(c.file).stem().string();
        const std::string text = log(folder);
        EXPECT_EQ(text.rfind(test_support::native_text("\nRecording converted to 48000 Hz mono from " + std::string(c.converted_from) + "\n"), 0),
                  0u)
            << text;
        const std::vector<int> seconds = block_seconds(text);
        ASSERT_EQ(seconds.size(), native_seconds.size()) << text;
        for (std::size_t i = 0; i < seconds.size(); ++i)
            EXPECT_LE(std::abs(seconds[i] - native_seconds[i]), 1) << text;
    }
}

TEST_F(RecordingFormats, NativeWavIsReadAsRawSamplesByteForByte)
{
    const std::vector<Block> blocks = two_programs();
    write_tape("tape.wav", blocks);
    fs::create_directory(dir.path / "raw");
    // With and without --raw: the same TAP files, Log.txt and final canvas.
    ASSERT_EQ(morvane("--snapshot read.png tape.wav"), 0) << output;
    ASSERT_EQ(morvane("--raw -o raw --snapshot raw.png tape.wav"), 0) << output;
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path / "tape"))
        names.push_back(entry.path().filename().string());
    ASSERT_EQ(names.size(), 4u);  // two TAP files, Log.txt and the TZX image
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(test_support::read_file(dir.file("tape/" + name)), test_support::read_file(dir.file("raw/tape/" + name)));
    }
    EXPECT_EQ(test_support::read_file(dir.file("read.png")), test_support::read_file(dir.file("raw.png")));
    EXPECT_EQ(log("tape").find("converted"), std::string::npos);

    // Another format read raw on request decodes as raw samples do: here,
    // 16-bit samples at 44.1 kHz read at 48 kHz, too fast for any block.
    sox("tape.wav -r 44100 slow.wav");
    EXPECT_EQ(morvane("--raw slow.wav"), 0) << output;
    EXPECT_EQ(log("slow").find("converted"), std::string::npos);
}

TEST_F(RecordingFormats, DamagedFlacEndsInAReadErrorWithTheBlocksBeforeItKept)
{
    const std::vector<Block> blocks = two_programs();
    write_tape("tape.wav", blocks);
    sox("tape.wav -r 44100 -c 2 whole.flac");
    // Cut inside the last program's data.
    auto bytes = test_support::read_file(dir.file("whole.flac"));
    bytes.resize(bytes.size() * 92 / 100);
    test_support::write_file(dir.file("cut.flac"), bytes);

    EXPECT_EQ(morvane("cut.flac"), 1) << output;
    EXPECT_NE(output.find("read error in cut.flac: the audio data cannot be decoded after "), std::string::npos)
        << output;
    EXPECT_NE(output.find("cut short or damaged); the rest of the recording was not decoded"), std::string::npos)
        << output;
    const std::string text = log("cut");
    EXPECT_NE(text.find(test_support::native_text("\nRead error: the audio data cannot be decoded after ")), std::string::npos) << text;

    // The first program and the code are whole, in their file.
    std::vector<std::uint8_t> expected;
    std::string error;
    ASSERT_TRUE(synth::make_tap({blocks.begin(), blocks.begin() + 4}, expected, error)) << error;
    EXPECT_EQ(test_support::read_file(dir.file("cut/000_loader.tap")), expected);
}

TEST_F(RecordingFormats, ChannelPicksOneOfTwoDifferentTapes)
{
    const std::vector<Block> left = {synth::make_header(0, "left", 200, 1, 200),
                                     synth::make_block(0xFF, test_support::random_bytes(200, 4))};
    const std::vector<Block> right = {synth::make_header(3, "right", 700, 32768, 0),
                                      synth::make_block(0xFF, test_support::random_bytes(700, 5))};
    write_tape("left.wav", left, 2);
    write_tape("right.wav", right, 3);
    sox("-M left.wav right.wav -r 44100 both.flac");

    struct Case {
        const char* option;
        const std::vector<Block>* blocks;
    };
    for (const Case& c : {Case{"--channel left", &left}, Case{"--channel right", &right}, Case{"--channel 2", &right},
                          Case{"--channel 1", &left}}) {
        SCOPED_TRACE(c.option);
        fs::remove_all(dir.path / "both");
        ASSERT_EQ(morvane(std::string(c.option) + " both.flac"), 0) << output;
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir.path / "both"))
            names.push_back(entry.path().filename().string());
        const auto files = e2e::expected_tap_files(*c.blocks);
        ASSERT_EQ(names.size(), 3u) << log("both");  // the TAP file, Log.txt and the TZX image
        std::vector<std::uint8_t> expected;
        std::string error;
        ASSERT_TRUE(synth::make_tap(*c.blocks, expected, error)) << error;
        EXPECT_EQ(test_support::read_file(dir.file("both/" + files[0].name)), expected) << log("both");
    }
    EXPECT_NE(log("both").find("44100 Hz stereo 16-bit FLAC, left channel"), std::string::npos);

    // No third channel: nothing is decoded, nothing is created.
    fs::remove_all(dir.path / "both");
    EXPECT_EQ(morvane("--channel 3 both.flac"), 1);
    EXPECT_NE(output.find("System Error! Can't read the recording!\nboth.flac: it has 2 channels, so there is no "
                          "channel 3 to decode"),
              std::string::npos)
        << output;
    EXPECT_FALSE(fs::exists(dir.path / "both"));
}

// A stereo recording of a head out of line: the right channel weaker and a
// quarter of a millisecond late, so that the mix of both cancels the zero
// bits' short pulses. Without --channel the channels are judged and the
// left one decoded alone; --channel mix still mixes them, as asked.
TEST_F(RecordingFormats, MisalignedHeadDecodesTheBetterChannelAndSaysSo)
{
    const std::vector<Block> blocks = two_programs();
    write_tape("left.wav", blocks, 1);
    write_tape("right.wav", blocks, 2);
    sox("right.wav late.wav vol 0.6 delay 0.00025");
    sox("-M left.wav late.wav tape.wav");
    e2e::expect_decodes_to(dir.path, dir.file("tape.wav"), e2e::expected_tap_files(blocks));
    EXPECT_NE(log("tape").find("48000 Hz stereo 16-bit WAV, left channel (the channels disagree"), std::string::npos)
        << log("tape");

    fs::remove_all(dir.path / "tape");
    ASSERT_EQ(morvane("--channel mix tape.wav"), 0) << output;
    EXPECT_NE(log("tape").find(test_support::native_text("channels mixed\n")), std::string::npos) << log("tape");
}

// Both tracks hold the tape, and are mixed; the right one is lost for
// 300 ms in the middle of the long block under a crackle at full scale,
// far louder than the tape, which the mix keeps at half its strength. The
// rescue pass fails on the mix there, tries the left track alone and saves
// the block.
TEST_F(RecordingFormats, RescueTriesEachTrackOfAMixedRecording)
{
    const std::vector<Block> blocks = two_programs();
    write_tape("left.wav", blocks, 1);
    const synth::SynthOptions options = deck(2);
    std::vector<std::int16_t> right = synth::synthesize_tap(blocks, options);
    // Six seconds into the fourth block (its pilot lasts two).
    const std::size_t from = synth::synthesize_tap({blocks.begin(), blocks.begin() + 3}, options).size() + 6 * 48000;
    std::uint32_t state = 7;
    for (std::size_t i = from; i < from + 300 * 48; ++i) {
        state = state * 1664525u + 1013904223u;
        right[i] = static_cast<std::int16_t>((state >> 31) ? 32767 : -32767);
    }
    std::string error;
    ASSERT_TRUE(synth::write_wav(dir.file("right.wav"), right, error)) << error;
    sox("-M left.wav right.wav tape.wav");
    e2e::expect_decodes_to(dir.path, dir.file("tape.wav"), e2e::expected_tap_files(blocks));
    EXPECT_NE(log("tape").find(test_support::native_text("stereo 16-bit WAV, channels mixed\n")), std::string::npos) << log("tape");
    EXPECT_NE(log("tape").find("Len: 02002, Speed: "), std::string::npos) << log("tape");

    // The mix alone, as --channel mix asks, loses the block.
    fs::remove_all(dir.path / "tape");
    ASSERT_EQ(morvane("--channel mix tape.wav"), 0) << output;
    EXPECT_NE(log("tape").find("Checksum: Error"), std::string::npos) << log("tape");
}

// A head out of line, the left track decoded alone (as above); a dropout to
// 2 % for 250 ms in the middle of the long block on the left track only,
// longer than the rescue's bit clock runs on. The rescue fails on the left
// track there, finds the right one to be the same signal a little late,
// and saves the block from it. Where the right track holds another signal,
// it is not taken from: the block stays failed.
TEST_F(RecordingFormats, RescueTriesTheOtherTrackInLineWithTheOneDecoded)
{
    const std::vector<Block> blocks = two_programs();
    const synth::SynthOptions options = deck(1);
    std::vector<std::int16_t> left = synth::synthesize_tap(blocks, options);
    // Six seconds into the fourth block (its pilot lasts two).
    const std::size_t from = synth::synthesize_tap({blocks.begin(), blocks.begin() + 3}, options).size() + 6 * 48000;
    for (std::size_t i = from; i < from + 250 * 48; ++i)
        left[i] = static_cast<std::int16_t>(left[i] / 50);
    std::string error;
    ASSERT_TRUE(synth::write_wav(dir.file("left.wav"), left, error)) << error;
    write_tape("right.wav", blocks, 2);
    sox("right.wav late.wav vol 0.6 delay 0.00015");
    sox("-M left.wav late.wav tape.wav");
    e2e::expect_decodes_to(dir.path, dir.file("tape.wav"), e2e::expected_tap_files(blocks));
    EXPECT_NE(log("tape").find("48000 Hz stereo 16-bit WAV, left channel (the channels disagree"), std::string::npos)
        << log("tape");
    EXPECT_NE(log("tape").find("Len: 02002, Speed: 101-102%, Checksum: OK, Rescued"), std::string::npos)
        << log("tape");

    // Another recording of the tape on the right track, a little slower,
    // its long block holding other bytes of the same length: sound, and
    // where the failed block is, but not the same signal.
    std::vector<Block> other = blocks;
    other[3] = synth::make_block(0xFF, test_support::random_bytes(2000, 9));
    synth::SynthOptions slower = deck(3);
    slower.speed = 0.97;
    ASSERT_TRUE(synth::write_wav(dir.file("other.wav"), synth::synthesize_tap(other, slower), error)) << error;
    sox("other.wav quiet.wav vol 0.6");
    sox("-M left.wav quiet.wav mixed.wav");
    ASSERT_EQ(morvane("--no-tzx mixed.wav"), 0) << output;
    EXPECT_NE(log("mixed").find("left channel (the channels disagree"), std::string::npos) << log("mixed");
    EXPECT_NE(log("mixed").find("Checksum: Error"), std::string::npos) << log("mixed");
    EXPECT_EQ(log("mixed").find("Rescued"), std::string::npos) << log("mixed");
}

TEST_F(RecordingFormats, AudioThatCannotBeReadIsReadRawWithAWarning)
{
    // A WAV file of MPEG audio, which libsndfile does not read.
    const std::vector<Block> blocks = {synth::make_header(0, "game", 100, 1, 100),
                                       synth::make_block(0xFF, test_support::random_bytes(100, 3))};
    auto bytes = synth::wav_bytes(synth::synthesize_tap(blocks, synth::SynthOptions{}));
    bytes[20] = 0x55;
    test_support::write_file(dir.file("mpeg.wav"), bytes);

    // Read as raw samples, which here are the tape's.
    EXPECT_EQ(morvane("mpeg.wav"), 0) << output;
    EXPECT_NE(output.find("warning: mpeg.wav cannot be read as audio (Error in WAV/W64/RF64 file. Malformed 'fmt ' "
                          "chunk); it is read as raw mono 16-bit samples at 48000 per second. Convert it first"),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("sox IN -r 48000 -c 1 -b 16 OUT.wav"), std::string::npos) << output;
    EXPECT_EQ(log("mpeg").rfind(test_support::native_text("\nWarning: the recording cannot be read as audio ("), 0), 0u) << log("mpeg");
    std::vector<std::uint8_t> expected;
    std::string error;
    ASSERT_TRUE(synth::make_tap(blocks, expected, error)) << error;
    EXPECT_EQ(test_support::read_file(dir.file("mpeg/000_game.tap")), expected);
}

}  // namespace
