#include "signal/analyser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "signal/sample_store.h"

namespace {

// A store whose buffer is all zero, with the cursor in the middle of it.
struct AnalyserFixture : ::testing::Test {
    SampleStore store;
    Analyser analyser;
    static constexpr std::int32_t C = 1000;

    void SetUp() override
    {
        store.sample_buf.assign(SAMPLE_CAPACITY, 0.0f);
        store.cursor = C;
    }
    void fill(std::int32_t from, std::int32_t to, float value)
    {
        for (std::int32_t s = from; s <= to; ++s)
            store.sample_buf[s] = value;
    }
    void step_at(std::int32_t cursor, std::int32_t window)
    {
        ++store.generation;  // the test has written into the buffer
        store.cursor = cursor;
        analyser.window_len = window;
        analyse_step(analyser, store);
    }
};

TEST_F(AnalyserFixture, FallingStepCentredOnTheCursor)
{
    // The worked case: 15 samples of +1000 before the cursor, 15 of -1000 from it.
    fill(C - 15, C - 1, 1000.0f);
    fill(C, C + 14, -1000.0f);
    step_at(C, 30);
    EXPECT_EQ(analyser.window_mean, 0.0f);
    EXPECT_NEAR(analyser.shape, 53.91473f, 1e-5f);
    // 30000 times the single-precision reciprocal of 30, rounded to single precision.
    EXPECT_EQ(analyser.level, 1000.00006f);
    EXPECT_EQ(analyser.level, static_cast<float>(30000.0 * static_cast<double>(1.0f / 30.0f)));
    EXPECT_EQ(store.cursor, C + 1);

    // A rising step gives the opposite shape.
    fill(C - 15, C - 1, -1000.0f);
    fill(C, C + 14, 1000.0f);
    step_at(C, 30);
    EXPECT_NEAR(analyser.shape, -53.91473f, 1e-5f);
}

TEST_F(AnalyserFixture, ConstantWindowHasNoShapeAndATinyLevel)
{
    for (float value : {0.0f, 1234.0f, -32768.0f}) {
        fill(C - 60, C + 60, value);
        step_at(C, 30);
        EXPECT_EQ(analyser.window_mean, value);
        EXPECT_EQ(analyser.shape, 0.0f);
        // The deviation is held at 1e-30 rather than 0, so the level is not 0.
        EXPECT_EQ(analyser.level, static_cast<float>(static_cast<double>(1e-30f) *
                                                     static_cast<double>(1.0f / 30.0f)));
        EXPECT_NEAR(analyser.level, 3.3e-32f, 0.1e-32f);
    }
}

TEST_F(AnalyserFixture, WindowExtentForOddAndEvenLengths)
{
    // Which samples a window covers is seen from a single spike: inside the
    // window it raises the level, outside the window leaves it constant.
    struct Case {
        std::int32_t window;
        std::int32_t spike_offset;
        bool inside;
    };
    const Case cases[] = {
        {30, -15, true}, {30, 14, true}, {30, 15, false}, {30, -16, false},
        {31, -15, true}, {31, 15, true}, {31, 16, false}, {31, -16, false},
        {7, -3, true},   {7, 3, true},   {8, -4, true},   {8, 4, false},
    };
    for (const Case& c : cases) {
        fill(C - 200, C + 200, 0.0f);
        store.sample_buf[C + c.spike_offset] = 500.0f;
        step_at(C, c.window);
        EXPECT_EQ(analyser.level > 1.0f, c.inside)
            << "window " << c.window << ", spike at cursor " << c.spike_offset;
    }
}

TEST_F(AnalyserFixture, SinePeriodOfTheWindowAndRepeatability)
{
    // One period of a sine starting at phase 0 at the window's first sample.
    const std::int32_t n = 30;
    for (std::int32_t k = 0; k < n; ++k)
        store.sample_buf[C - 15 + k] = static_cast<float>(10000.0 * std::sin(2.0 * std::numbers::pi * k / n));
    step_at(C, n);
    EXPECT_NEAR(analyser.shape, 67.0f, 0.05f);
    const Analyser first = analyser;

    // The same cursor and window give bit-identical results, whether the
    // window is analysed on its own or as the second of a run of windows.
    step_at(C, n);
    EXPECT_EQ(analyser.shape, first.shape);
    step_at(C - 1, n);
    analyse_step(analyser, store);
    EXPECT_EQ(analyser.shape, first.shape);
    EXPECT_EQ(analyser.level, first.level);
    EXPECT_EQ(analyser.window_mean, first.window_mean);

    // A constant offset moves the mean, not the shape.
    for (std::int32_t k = 0; k < n; ++k)
        store.sample_buf[C - 15 + k] += 3000.0f;
    step_at(C, n);
    EXPECT_NEAR(analyser.shape, first.shape, 1e-3f);
    EXPECT_NEAR(analyser.window_mean, first.window_mean + 3000.0f, 1e-2f);
}

TEST_F(AnalyserFixture, StepSizeTrackedForEvenWindowOf24)
{
    fill(C - 12, C - 1, 700.0f);
    fill(C, C + 11, -700.0f);
    step_at(C, 24);
    EXPECT_NEAR(analyser.shape, 53.8f, 0.05f);
    EXPECT_NEAR(analyser.level, 700.0f, 1e-3f);
}

}  // namespace
