// Golden runs: whole decodes whose TAP files, Log.txt and final canvas are
// kept under tests/golden/. Any change to the decoder, the log or the display
// that alters a byte or a pixel of these shows here; a change made on purpose
// is recorded by running the tests once with MORVANE_UPDATE_GOLDEN=1.
//
// The golden output is the first pass's, kept to the byte: the runs are made
// with --no-rescue. Where the first pass fails on no block, the rescue pass
// never runs, and a run with it must give the very same files.
#include <gtest/gtest.h>

#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <sstream>

#include "synth/tape_synth.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using test_support::ScratchDir;

const fs::path GOLDEN_DIR = fs::path(SOURCE_DIR) / "tests" / "golden";

std::vector<synth::Block> demo_blocks()
{
    std::vector<synth::Block> blocks;
    std::string error;
    EXPECT_TRUE(synth::read_tap(SOURCE_DIR "/demo/demo.tap", blocks, error)) << error;
    return blocks;
}

// Square waves of random widths: a tape torn to pieces, for the decoder's
// repair paths.
std::vector<std::int16_t> torn_samples()
{
    std::mt19937 generator(11);
    std::vector<std::int16_t> samples;
    int level = 1;
    while (samples.size() < 600000) {
        const double unit = 9 + generator() % 8;
        const int widths[] = {1, 2, 1, 2, 1, 3};
        const int pulses = 20 + static_cast<int>(generator() % 2000);
        for (int i = 0; i < pulses; ++i) {
            const auto shape = generator() % 6;
            const auto stretch = generator() % 30;
            const int width = static_cast<int>(unit * widths[shape] * (0.85 + stretch / 100.0));
            samples.insert(samples.end(), std::max(width, 1), static_cast<std::int16_t>(level * 12000));
            level = -level;
        }
        const auto noise = static_cast<std::int16_t>(generator() % 200 - 100);
        const auto gap = generator() % 3000;
        samples.insert(samples.end(), gap, noise);
    }
    return samples;
}

struct GoldenRun {
    const char* name;
    std::vector<std::int16_t> (*samples)();
};

std::vector<std::int16_t> clean_demo()
{
    return synth::synthesize_tap(demo_blocks(), synth::SynthOptions{});
}

std::vector<std::int16_t> worn_demo()
{
    synth::SynthOptions options;
    options.speed = 0.93;
    options.polarity = -1;
    options.dc_offset = 1500;
    options.noise_db = 24;
    options.noise_hz = 2000;
    options.smooth_hz = 4000;
    options.seed = 5;
    return synth::synthesize_tap(demo_blocks(), options);
}

std::vector<std::int16_t> back_to_back()
{
    // Blocks without pauses, one without any zero bits, at a fast speed.
    std::vector<synth::Block> blocks = demo_blocks();
    blocks.insert(blocks.begin() + 2, synth::make_block(0xFF, std::vector<std::uint8_t>(30, 0xFF)));
    synth::SynthOptions options;
    options.speed = 1.08;
    options.pause_ms = 0;
    options.pilot_header = 3000;
    options.pilot_data = 1500;
    options.noise_db = 30;
    return synth::synthesize_tap(blocks, options);
}

const GoldenRun RUNS[] = {
    {"clean_demo", clean_demo},
    {"worn_demo", worn_demo},
    {"back_to_back", back_to_back},
    {"torn_tape", torn_samples},
};

std::vector<png_byte> png_pixels(const std::string& path)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return {};
    image.format = PNG_FORMAT_RGB;
    std::vector<png_byte> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr))
        return {};
    return rgb;
}

// The files of a run but its TZX image, which has tests of its own: the
// golden runs guard what a run wrote before there was one.
std::vector<std::string> file_names(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() != ".tzx")
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A kept file as this system writes it: Log.txt is a text file, with CR LF
// line ends on Windows; the TAP files are the same bytes everywhere.
std::vector<std::uint8_t> golden_bytes(const fs::path& path)
{
    if (path.filename() != "Log.txt")
        return test_support::read_file(path.string());
    const std::string text = test_support::native_text(test_support::read_text(path.string()));
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

TEST(GoldenRuns, OutputStaysTheSame)
{
    const bool update = std::getenv("MORVANE_UPDATE_GOLDEN") != nullptr;
    for (const GoldenRun& run : RUNS) {
        SCOPED_TRACE(run.name);
        ScratchDir dir;
        std::string error;
        const std::string recording = std::string(run.name) + ".wav";
        ASSERT_TRUE(synth::write_wav(dir.file(recording), run.samples(), error)) << error;
        std::string output;
        ASSERT_EQ(test_support::run_program(MORVANE_BINARY,
                                            {"--headless", "--no-rescue", "--snapshot", "canvas.png", recording},
                                            dir.path, output),
                  0)
            << output;
        const fs::path produced = dir.path / run.name;
        fs::copy_file(dir.path / "canvas.png", produced / "canvas.png");
        const fs::path golden = GOLDEN_DIR / run.name;

        if (update) {
            fs::remove_all(golden);
            fs::create_directories(golden);
            for (const auto& name : file_names(produced))
                fs::copy_file(produced / name, golden / name);
            continue;
        }
        ASSERT_TRUE(fs::exists(golden)) << "no golden output; record it with MORVANE_UPDATE_GOLDEN=1";
        ASSERT_EQ(file_names(produced), file_names(golden));
        for (const auto& name : file_names(golden)) {
            if (name == "canvas.png") {
                const auto expected = png_pixels((golden / name).string());
                ASSERT_FALSE(expected.empty());
                EXPECT_TRUE(png_pixels((produced / name).string()) == expected) << "the final canvas differs";
            } else {
                EXPECT_EQ(test_support::read_file((produced / name).string()), golden_bytes(golden / name))
                    << name << " differs";
            }
        }

        // Without a picture nothing is drawn, and the files are the same;
        // with the rescue pass too, when no block failed; and with no TZX
        // image and no other decoder.
        const bool failures = test_support::read_text((golden / "Log.txt").string()).find("Checksum: Error") !=
                              std::string::npos;
        for (const char* options : {"--no-rescue", "", "--no-rescue --no-tzx"}) {
            if (failures && *options == '\0')
                continue;
            const fs::path quiet = dir.path / (*options ? std::string("quiet") + std::to_string(std::strlen(options)) : "rescue");
            fs::create_directories(quiet);
            fs::copy_file(dir.path / recording, quiet / recording);
            std::vector<std::string> arguments{"--headless"};
            std::istringstream words(options);
            for (std::string word; words >> word;)
                arguments.push_back(word);
            arguments.push_back(recording);
            ASSERT_EQ(test_support::run_program(MORVANE_BINARY, arguments, quiet, output), 0) << output;
            std::vector<std::string> files = file_names(golden);
            files.erase(std::remove(files.begin(), files.end(), "canvas.png"), files.end());
            ASSERT_EQ(file_names(quiet / run.name), files);
            for (const auto& name : files)
                EXPECT_EQ(test_support::read_file((quiet / run.name / name).string()), golden_bytes(golden / name))
                    << name << " differs without a picture (" << options << ")";
        }
    }
}

}  // namespace
