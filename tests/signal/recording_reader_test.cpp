// The reader: which files are read raw and which converted, what the
// conversion gives (time kept, level in 16-bit units, one channel), read
// errors of damaged files, and stretches read again that agree with the
// first pass. Fixtures are made with sox from signals computed here.
#include "signal/recording_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>

#include "synth/tape_synth.h"
#include "test_support.h"

namespace {

using test_support::ScratchDir;

bool have_sox()
{
    return test_support::have_tool("sox");
}

// Runs sox on files of the scratch folder: "sox IN ARGS".
void sox(const ScratchDir& dir, const std::string& in, const std::string& args)
{
    std::string output;
    std::vector<std::string> arguments{"-G", in};
    for (const std::string& word : test_support::words(args))
        arguments.push_back(word);
    ASSERT_EQ(test_support::run_tool("sox", arguments, dir.path, output), 0) << output;
}

// Two tones, smooth enough to come through any resampler nearly unchanged.
std::vector<std::int16_t> tones(std::size_t count, double sign = 1.0)
{
    const double pi = 3.14159265358979323846;
    std::vector<std::int16_t> samples(count);
    for (std::size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / SAMPLES_PER_SECOND;
        samples[i] = static_cast<std::int16_t>(
            std::lround(sign * (9000.0 * std::sin(2 * pi * 1000.0 * t) + 5000.0 * std::sin(2 * pi * 2900.0 * t))));
    }
    return samples;
}

void write_wav(const std::string& path, const std::vector<std::int16_t>& samples)
{
    std::string error;
    ASSERT_TRUE(synth::write_wav(path, samples, error)) << error;
}

// A file read raw, as the store reads it: sample k is bytes 2k and 2k + 1.
std::vector<float> raw_samples(const std::string& path)
{
    const auto bytes = test_support::read_file(path);
    std::vector<float> samples;
    for (std::size_t i = 0; 2 * i + 1 < bytes.size(); ++i)
        samples.push_back(static_cast<std::int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8));
    return samples;
}

// The whole recording as the store gets it.
std::vector<float> read_all(RecordingReader& reader, std::string& error)
{
    std::vector<float> all;
    std::vector<float> block(5000);  // not a multiple of anything the reader uses
    for (;;) {
        const std::int64_t got = read_converted(reader, block.data(), static_cast<std::int64_t>(block.size()), error);
        all.insert(all.end(), block.begin(), block.begin() + got);
        if (got < static_cast<std::int64_t>(block.size()))
            return all;
    }
}

TEST(RecordingReader, DecidesHowEachFileIsRead)
{
    if (!have_sox())
        GTEST_SKIP() << "no sox to make the recordings";
    ScratchDir dir;
    const std::vector<std::int16_t> signal = tones(24000);
    write_wav(dir.file("native.wav"), signal);
    sox(dir, "native.wav", "-r 44100 -c 2 s44.wav");
    sox(dir, "native.wav", "-r 44100 -c 2 s44.flac");
    sox(dir, "native.wav", "-r 96000 -b 24 h96.wav");
    sox(dir, "native.wav", "-r 22050 -b 8 l22.wav");
    sox(dir, "native.wav", "-c 2 -e floating-point -b 32 f48.wav");
    sox(dir, "native.wav", "-r 44100 a44.aiff");
    sox(dir, "native.wav", "-C 6 -r 44100 -c 2 v44.ogg");
    sox(dir, "native.wav", "w64.w64");
    // Headerless recordings: one beginning with the quietest negative sample,
    // whose bytes look like the sync of an MPEG frame, and one whose
    // extension libsndfile takes for headerless mu-law.
    auto headerless = test_support::sample_bytes(std::vector<std::int16_t>(4800, -1));
    test_support::write_file(dir.file("minus.wav"), headerless);
    test_support::write_file(dir.file("tape.au"), headerless);
    test_support::write_file(dir.file("tape.raw"), test_support::random_bytes(9600, 3));
    // A WAV header naming an encoding libsndfile does not read (MPEG in WAV).
    auto mp3_in_wav = synth::wav_bytes(signal);
    mp3_in_wav[20] = 0x55;
    test_support::write_file(dir.file("mpeg.wav"), mp3_in_wav);
    // A header whose sample rate no tape survives.
    auto slow = synth::wav_bytes(signal);
    slow[24] = 1000 & 0xFF;
    slow[25] = 1000 >> 8;
    slow[26] = slow[27] = 0;
    test_support::write_file(dir.file("slow.wav"), slow);

    struct Case {
        const char* file;
        ReaderSettings settings;
        OpenOutcome outcome;
        const char* words;  // the conversion, the warning or the error
        int channels;
    };
    const ReaderSettings mix;
    const ReaderSettings raw{true, CHANNEL_MIX};
    const Case cases[] = {
        {"native.wav", mix, OpenOutcome::RAW, "", 1},
        {"native.wav", ReaderSettings{false, 1}, OpenOutcome::RAW, "", 1},
        {"tape.raw", mix, OpenOutcome::RAW, "", 1},
        {"minus.wav", mix, OpenOutcome::RAW, "", 1},
        {"tape.au", mix, OpenOutcome::RAW, "", 1},
        {"s44.wav", mix, OpenOutcome::CONVERTED, "44100 Hz stereo 16-bit WAV, channels mixed", 2},
        {"s44.flac", mix, OpenOutcome::CONVERTED, "44100 Hz stereo 16-bit FLAC, channels mixed", 2},
        {"s44.flac", ReaderSettings{false, 1}, OpenOutcome::CONVERTED, "44100 Hz stereo 16-bit FLAC, left channel", 2},
        {"s44.flac", raw, OpenOutcome::RAW, "", 1},
        {"h96.wav", mix, OpenOutcome::CONVERTED, "96000 Hz mono 24-bit WAV", 1},
        {"l22.wav", mix, OpenOutcome::CONVERTED, "22050 Hz mono 8-bit WAV", 1},
        {"f48.wav", ReaderSettings{false, 2}, OpenOutcome::CONVERTED, "48000 Hz stereo 32-bit float WAV, right channel",
         2},
        {"a44.aiff", mix, OpenOutcome::CONVERTED, "44100 Hz mono 16-bit AIFF", 1},
        {"v44.ogg", mix, OpenOutcome::CONVERTED, "44100 Hz stereo Ogg Vorbis, channels mixed", 2},
        {"w64.w64", mix, OpenOutcome::CONVERTED, "48000 Hz mono 16-bit Wave64", 1},
        {"mpeg.wav", mix, OpenOutcome::RAW, "Error in WAV/W64/RF64 file. Malformed 'fmt ' chunk", 1},
        {"slow.wav", mix, OpenOutcome::FAILED,
         "its header gives a sample rate of 1000 per second, outside the 4000 to 1536000 a tape can be decoded from", 1},
        {"s44.flac", ReaderSettings{false, 3}, OpenOutcome::FAILED,
         "it has 2 channels, so there is no channel 3 to decode", 2},
        {"native.wav", ReaderSettings{false, 2}, OpenOutcome::FAILED,
         "it has one channel, so there is no channel 2 to decode", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " channel " + std::to_string(c.settings.channel));
        RecordingReader reader;
        std::string message;
        int channels = 0;
        ASSERT_EQ(open_recording_reader(reader, dir.file(c.file), c.settings, message, &channels), c.outcome)
            << message;
        EXPECT_EQ(channels, c.channels);
        if (c.outcome == OpenOutcome::CONVERTED) {
            EXPECT_EQ(reader.conversion, c.words);
            EXPECT_EQ(message, "");
        } else {
            EXPECT_EQ(message, c.words);
            EXPECT_EQ(reader.kind, RecordingKind::RAW);
            EXPECT_EQ(reader.sound, nullptr);
        }
        close_recording_reader(reader);
    }
}

TEST(RecordingReader, ConversionKeepsTimeLevelAndTheChosenChannel)
{
    if (!have_sox())
        GTEST_SKIP() << "no sox to make the recordings";
    ScratchDir dir;
    const std::vector<std::int16_t> signal = tones(48000);
    const std::vector<std::int16_t> inverted = tones(48000, -1.0);
    write_wav(dir.file("left.wav"), signal);
    write_wav(dir.file("right.wav"), inverted);
    // Left and right in opposite phase: mixed they cancel.
    std::string output;
    ASSERT_EQ(test_support::run_tool("sox", test_support::words("-M left.wav right.wav -r 44100 -b 24 st.flac"), dir.path,
                                        output),
              0)
        << output;

    struct Case {
        int channel;
        double sign;  // of the signal expected; 0 for silence
    };
    for (const Case c : {Case{1, 1.0}, Case{2, -1.0}, Case{CHANNEL_MIX, 0.0}}) {
        SCOPED_TRACE(c.channel);
        RecordingReader reader;
        std::string message;
        // The mix as asked for (--channel mix), not as judged.
        ASSERT_EQ(open_recording_reader(reader, dir.file("st.flac"), ReaderSettings{false, c.channel, false}, message),
                  OpenOutcome::CONVERTED);
        EXPECT_EQ(converted_length(reader), 48000);
        std::string error;
        const std::vector<float> got = read_all(reader, error);
        close_recording_reader(reader);
        EXPECT_EQ(error, "");
        ASSERT_EQ(got.size(), signal.size());
        // Away from the ends, where the resampler sees the signal begin and end
        // abruptly, every sample is where and as large as it was.
        double worst = 0.0;
        for (std::size_t i = 200; i + 200 < got.size(); ++i)
            worst = std::max(worst, std::fabs(got[i] - c.sign * signal[i]));
        EXPECT_LT(worst, 8.0);
    }
}

TEST(RecordingReader, DamagedFileIsAReadErrorAfterTheSamplesBeforeTheDamage)
{
    if (!have_sox())
        GTEST_SKIP() << "no sox to make the recordings";
    ScratchDir dir;
    write_wav(dir.file("tones.wav"), tones(10 * 48000));
    sox(dir, "tones.wav", "-r 44100 -c 2 whole.flac");
    auto bytes = test_support::read_file(dir.file("whole.flac"));
    bytes.resize(bytes.size() * 6 / 10);
    test_support::write_file(dir.file("cut.flac"), bytes);

    RecordingReader reader;
    std::string message;
    ASSERT_EQ(open_recording_reader(reader, dir.file("cut.flac"), ReaderSettings{}, message), OpenOutcome::CONVERTED);
    std::string error;
    const std::vector<float> got = read_all(reader, error);
    close_recording_reader(reader);
    EXPECT_NE(error.find("the audio data cannot be decoded after "), std::string::npos) << error;
    EXPECT_NE(error.find("cut short or damaged"), std::string::npos) << error;
    // Most of what lies before the cut came through.
    EXPECT_GT(got.size(), 4u * 48000);
    EXPECT_LT(got.size(), 7u * 48000);
}

TEST(RecordingReader, StretchReadAgainAgreesWithTheFirstPass)
{
    if (!have_sox())
        GTEST_SKIP() << "no sox to make the recordings";
    ScratchDir dir;
    // A tape: the sharp edges of its pulses show any misalignment at once.
    const std::vector<synth::Block> blocks = {synth::make_header(0, "stretch", 500, 1, 500),
                                              synth::make_block(0xFF, test_support::random_bytes(500, 9))};
    const std::vector<std::int16_t> tape = synth::synthesize_tap(blocks, synth::SynthOptions{});
    write_wav(dir.file("native.wav"), tape);
    sox(dir, "native.wav", "-r 44100 -c 2 s44.flac");
    sox(dir, "native.wav", "-r 96000 -b 24 h96.wav");
    sox(dir, "native.wav", "-r 22050 l22.wav");
    sox(dir, "native.wav", "-c 2 -e floating-point -b 32 f48.wav");

    const std::int64_t length = static_cast<std::int64_t>(tape.size());
    for (const char* file : {"native.wav", "s44.flac", "h96.wav", "l22.wav", "f48.wav"}) {
        SCOPED_TRACE(file);
        // The first pass, as the store reads it.
        std::vector<float> first_pass;
        RecordingReader reader;
        std::string message;
        std::string error;
        const OpenOutcome outcome = open_recording_reader(reader, dir.file(file), ReaderSettings{}, message);
        if (outcome == OpenOutcome::RAW) {
            first_pass = raw_samples(dir.file(file));
        } else {
            ASSERT_EQ(outcome, OpenOutcome::CONVERTED) << message;
            first_pass = read_all(reader, error);
            ASSERT_EQ(error, "");
        }
        close_recording_reader(reader);
        const auto total = static_cast<std::int64_t>(first_pass.size());

        struct Stretch {
            std::int64_t first;
            std::int32_t count;
        };
        const Stretch stretches[] = {
            {0, 3000}, {1, 777}, {100003, 4000}, {length / 2 + 11, 20000}, {total - 500, 2000}, {-40, 100},
            {total + 10, 50},
        };
        // Each stretch from the file opened for it alone, and all of them,
        // in this order (back and forth), from one source kept open.
        StretchSource kept(dir.file(file), ReaderSettings{});
        for (const bool reuse : {false, true}) {
            for (const Stretch s : stretches) {
                SCOPED_TRACE("first " + std::to_string(s.first) + " count " + std::to_string(s.count) +
                             (reuse ? ", kept open" : ""));
                std::vector<float> again;
                ASSERT_TRUE(reuse ? read_stretch(kept, s.first, s.count, again, error)
                                  : read_stretch(dir.file(file), ReaderSettings{}, s.first, s.count, again, error))
                    << error;
                const std::int64_t end = std::min<std::int64_t>(s.first + s.count, total);
                ASSERT_EQ(static_cast<std::int64_t>(again.size()), std::max<std::int64_t>(end - s.first, 0));
                double worst = 0.0;
                for (std::int64_t p = s.first; p < end; ++p) {
                    const float expected = p < 0 ? 0.0f : first_pass[static_cast<std::size_t>(p)];
                    worst = std::max(worst, static_cast<double>(std::fabs(again[static_cast<std::size_t>(p - s.first)] -
                                                                          expected)));
                }
                // The pulses are thousands high: a stretch one sample off would
                // differ by that much at every edge.
                EXPECT_LT(worst, 1.0);
            }
        }
    }

    std::vector<float> out;
    std::string error;
    EXPECT_FALSE(read_stretch(dir.file("missing.wav"), ReaderSettings{}, 0, 10, out, error));
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;
}

TEST(RecordingReader, StretchReadUnconvertedIsTheFilesOwnFramesAtTheirPlace)
{
    if (!have_sox())
        GTEST_SKIP() << "no sox to make the recordings";
    ScratchDir dir;
    const std::vector<std::int16_t> tape = synth::synthesize_tap(
        {synth::make_block(0xFF, test_support::random_bytes(300, 12))}, synth::SynthOptions{});
    write_wav(dir.file("native.wav"), tape);
    sox(dir, "native.wav", "-r 44100 -c 2 s44.flac");
    sox(dir, "native.wav", "-r 22050 l22.wav");
    const auto length = static_cast<std::int64_t>(tape.size());
    for (const auto& [file, rate] : {std::pair{"native.wav", 48000}, std::pair{"s44.flac", 44100}, std::pair{"l22.wav", 22050}}) {
        SCOPED_TRACE(file);
        // Every frame of the file, one channel, unconverted.
        std::vector<float> frames;
        std::string message;
        std::string error;
        RecordingReader reader;
        const OpenOutcome outcome = open_recording_reader(reader, dir.file(file), ReaderSettings{}, message);
        if (outcome == OpenOutcome::RAW) {
            frames = raw_samples(dir.file(file));
        } else {
            std::vector<float> block(3000);
            for (std::int64_t got = 1; got > 0;) {
                got = read_unconverted(reader, block.data(), static_cast<std::int64_t>(block.size()), error);
                frames.insert(frames.end(), block.begin(), block.begin() + got);
            }
            ASSERT_EQ(error, "");
        }
        close_recording_reader(reader);

        // Back and forth from one source kept open, the converted stretches between.
        StretchSource source(dir.file(file), ReaderSettings{});
        for (const std::int64_t first : {std::int64_t{100003}, std::int64_t{7}, length / 2 + 11, length - 300}) {
            SCOPED_TRACE(first);
            std::vector<float> got;
            int got_rate = 0;
            ASSERT_TRUE(read_stretch(source, first, 500, got, error)) << error;
            ASSERT_TRUE(read_stretch_unconverted(source, first, 5000, got, got_rate, error)) << error;
            EXPECT_EQ(got_rate, rate);
            const std::int64_t from = first * rate / 48000;
            const std::int64_t wanted = std::min<std::int64_t>((5000 * std::int64_t{rate} + 47999) / 48000,
                                                               static_cast<std::int64_t>(frames.size()) - from);
            ASSERT_EQ(static_cast<std::int64_t>(got.size()), wanted);
            for (std::int64_t k = 0; k < wanted; ++k)
                ASSERT_EQ(got[static_cast<std::size_t>(k)], frames[static_cast<std::size_t>(from + k)]) << k;
        }
    }
}

}  // namespace
