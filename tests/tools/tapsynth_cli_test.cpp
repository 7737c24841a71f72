// The tapsynth command line.
#include "synth/tape_synth.h"
#include "synth/tzx_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

namespace fs = std::filesystem;

struct RunResult {
    int status;
    std::string output;  // stdout and stderr together
};

class TapsynthCli : public testing::Test {
protected:
    void SetUp() override
    {
        dir = scratch.path;
        blocks = {synth::make_header(3, "CODE", 3, 32768, 32768), synth::make_block(0xFF, {1, 2, 3})};
        std::string error;
        std::vector<uint8_t> tap;
        ASSERT_TRUE(synth::make_tap(blocks, tap, error)) << error;
        tap_path = write_file("in.tap", tap);
    }

    std::string write_file(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        fs::path path = dir / name;
        std::FILE* file = std::fopen(path.string().c_str(), "wb");
        if (!bytes.empty())
            std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
        return path.string();
    }

    std::vector<uint8_t> read_file(const std::string& name)
    {
        std::vector<uint8_t> bytes;
        if (std::FILE* file = std::fopen((dir / name).string().c_str(), "rb")) {
            int c;
            while ((c = std::fgetc(file)) != EOF)
                bytes.push_back(static_cast<uint8_t>(c));
            std::fclose(file);
        }
        return bytes;
    }

    RunResult run(const std::vector<std::string>& arguments)
    {
        RunResult result;
        result.status = test_support::run_program(TAPSYNTH_BINARY, arguments, dir, result.output);
        return result;
    }
    // The options given, then the TAP file and the WAV file.
    std::vector<std::string> with_files(const std::string& options) const
    {
        std::vector<std::string> arguments = test_support::words(options);
        arguments.push_back(tap_path);
        arguments.push_back(out_path());
        return arguments;
    }

    std::string out_path() const { return (dir / "out.wav").string(); }

    test_support::ScratchDir scratch;
    fs::path dir;
    std::vector<synth::Block> blocks;
    std::string tap_path;
};

// The program writes exactly what the library renders for the same options.
TEST_F(TapsynthCli, WritesTheRenderedTape)
{
    RunResult result = run(with_files("--speed 1.05 --amplitude 12000 --invert --dc -300 --noise-db 30 --smooth-hz 9000 "
                                      "--pause-ms 200 --lead-ms 100 --pilot-header 500 --pilot-data 300 --seed 42"));
    ASSERT_EQ(result.status, 0) << result.output;

    synth::SynthOptions options;
    options.speed = 1.05;
    options.amplitude = 12000;
    options.polarity = -1;
    options.dc_offset = -300;
    options.noise_db = 30;
    options.smooth_hz = 9000;
    options.pause_ms = 200;
    options.lead_in_ms = 100;
    options.pilot_header = 500;
    options.pilot_data = 300;
    options.seed = 42;
    std::vector<int16_t> samples = synth::synthesize_tap(blocks, options);
    std::vector<uint8_t> wav = read_file("out.wav");
    EXPECT_EQ(wav.size(), 44 + 2 * samples.size());
    EXPECT_EQ(wav, synth::wav_bytes(samples));
}

TEST_F(TapsynthCli, DefaultsMatchTheLibrary)
{
    RunResult result = run(with_files(""));
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(read_file("out.wav"), synth::wav_bytes(synth::synthesize_tap(blocks, synth::SynthOptions{})));
}

TEST_F(TapsynthCli, RejectsBadUsage)
{
    std::vector<std::vector<std::string>> cases = {
        with_files("--bogus 1"), with_files("--speed fast"), with_files("--speed 0"),
        with_files("--pilot-data -3"), with_files("--seed 1.5"), with_files(""), {tap_path}, with_files(""),
    };
    cases[5].push_back("--amplitude");
    cases[7].push_back("extra.wav");
    for (const std::vector<std::string>& arguments : cases) {
        RunResult result = run(arguments);
        EXPECT_EQ(result.status, 2) << arguments.front() << "\n" << result.output;
        EXPECT_NE(result.output.find("tapsynth: "), std::string::npos) << arguments.front();
    }
    EXPECT_FALSE(fs::exists(out_path()));

    RunResult help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.output.find("Usage: tapsynth"), std::string::npos) << help.output;
}

TEST_F(TapsynthCli, ReportsFileErrors)
{
    std::string truncated = write_file("short.tap", {0x13, 0x00, 0x00, 0x03});
    std::string empty = write_file("empty.tap", {});
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{(dir / "missing.tap").string(), out_path()}, "missing.tap"},
        {{truncated, out_path()}, "truncated"},
        {{empty, out_path()}, "no blocks"},
        {{tap_path, (dir / "no" / "such" / "out.wav").string()}, "out.wav"},
    };
    for (const Case& c : cases) {
        RunResult result = run(c.arguments);
        EXPECT_EQ(result.status, 1) << c.arguments.front() << "\n" << result.output;
        EXPECT_NE(result.output.find(c.message), std::string::npos) << result.output;
    }
}

// A TZX file is told by its signature, whatever its name; a file named .tzx
// without one is refused rather than read as TAP records of nonsense. TZX
// files give their own timing, so the options of TAP timing are refused too.
TEST_F(TapsynthCli, ReadsTzxFilesByTheirSignature)
{
    const std::vector<uint8_t> tzx{'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 20, 0x12, 0xE8, 0x03, 0x10, 0x00};
    std::string disguised = write_file("tone.tap", tzx);
    RunResult result = run({"--lead-ms", "20", "--speed", "1.1", disguised, out_path()});
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("1 block,"), std::string::npos) << result.output;
    std::vector<synth::TzxBlock> tzx_blocks;
    std::string error;
    ASSERT_TRUE(synth::parse_tzx(tzx, tzx_blocks, error)) << error;
    synth::SynthOptions options;
    options.lead_in_ms = 20;
    options.speed = 1.1;
    std::vector<int16_t> samples;
    ASSERT_TRUE(synth::synthesize_tzx(tzx_blocks, options, samples, error)) << error;
    EXPECT_EQ(read_file("out.wav"), synth::wav_bytes(samples));

    struct Case {
        std::vector<std::string> arguments;  // the WAV file follows them
        int status;
        std::string message;
    };
    std::vector<uint8_t> tap;
    ASSERT_TRUE(synth::make_tap(blocks, tap, error)) << error;
    std::string misnamed = write_file("game.TZX", tap);
    std::string truncated = write_file("short.tzx", {tzx.begin(), tzx.end() - 1});
    std::string empty = write_file("empty.tzx", {tzx.begin(), tzx.begin() + 10});
    const std::vector<Case> cases = {
        {{misnamed}, 1, "game.TZX: not a TZX file: it does not begin with the signature \"ZXTape!\""},
        {{truncated}, 1, "short.tzx: the TZX file is truncated"},
        {{empty}, 1, "empty.tzx: the TZX file holds no blocks"},
        {{"--pilot-header", "100", disguised}, 2, "option '--pilot-header' applies to TAP files only"},
        {{"--pause-ms", "100", disguised}, 2, "option '--pause-ms' applies to TAP files only"},
    };
    for (const Case& c : cases) {
        fs::remove(out_path());
        std::vector<std::string> arguments = c.arguments;
        arguments.push_back(out_path());
        RunResult failed = run(arguments);
        EXPECT_EQ(failed.status, c.status) << c.arguments.front() << "\n" << failed.output;
        EXPECT_NE(failed.output.find(c.message), std::string::npos) << failed.output;
        EXPECT_FALSE(fs::exists(out_path()));
    }
}

}  // namespace
