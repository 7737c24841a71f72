// Recordings that hold no tape, or a tape torn to pieces, end normally with
// whatever blocks they held.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "test_support.h"

namespace {

using test_support::ScratchDir;

// Square waves of random widths and levels, pilot-like and data-like
// stretches, silence and clipping, mixed at random.
std::vector<std::int16_t> torn_tape(std::size_t count, unsigned seed)
{
    std::mt19937 generator(seed);
    auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(generator); };
    std::vector<std::int16_t> samples;
    int level = 1;
    auto pulse = [&](double width, int amplitude) {
        for (int i = 0; i < std::max(1, static_cast<int>(width)); ++i)
            samples.push_back(static_cast<std::int16_t>(level * amplitude));
        level = -level;
    };
    while (samples.size() < count) {
        const double mode = uniform(0, 1);
        if (mode < 0.3) {
            const double width = uniform(20, 45);
            for (int n = static_cast<int>(uniform(10, 400)); n > 0; --n)
                pulse(width + uniform(-2, 2), static_cast<int>(uniform(1000, 32767)));
        } else if (mode < 0.8) {
            const double unit = uniform(8, 16);
            const double factors[] = {1, 2, 1, 2, 0.5, 3, 0.3};
            for (int n = static_cast<int>(uniform(10, 3000)); n > 0; --n)
                pulse(unit * factors[generator() % 7], static_cast<int>(uniform(0, 32767)));
        } else if (mode < 0.9) {
            for (int n = static_cast<int>(uniform(10, 20000)); n > 0; --n)
                samples.push_back(static_cast<std::int16_t>(uniform(-50, 50)));
        } else {
            for (int n = static_cast<int>(uniform(10, 5000)); n > 0; --n)
                samples.push_back(generator() % 2 ? 32767 : -32768);
        }
    }
    return samples;
}

TEST(IrregularInput, EndsNormally)
{
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}});
    cases.push_back({"one byte", {0x80}});
    cases.push_back({"three bytes", {0x00, 0x80, 0x7F}});
    cases.push_back({"silence", std::vector<std::uint8_t>(2'000'000, 0)});
    cases.push_back({"random bytes", test_support::random_bytes(3'000'001, 1)});
    std::vector<std::int16_t> noise(1'000'000);
    std::mt19937 generator(2);
    std::normal_distribution<double> gauss(0, 3000);
    for (auto& s : noise)
        s = static_cast<std::int16_t>(std::clamp(gauss(generator), -32768.0, 32767.0));
    cases.push_back({"noise", test_support::sample_bytes(noise)});
    cases.push_back({"torn tape", test_support::sample_bytes(torn_tape(2'000'000, 3))});
    cases.push_back({"torn tape 2", test_support::sample_bytes(torn_tape(2'000'000, 4))});

    for (const Case& c : cases) {
        ScratchDir dir;
        test_support::write_file(dir.file("rec.raw"), c.bytes);
        std::string output;
        EXPECT_EQ(test_support::run_program(MORVANE_BINARY, {"--headless", "rec.raw"}, dir.path, output), 0) << c.name << ": " << output;
        EXPECT_TRUE(std::filesystem::exists(dir.file("rec/Log.txt"))) << c.name;
    }
}

}  // namespace
