#include "app/options.h"

#include <gtest/gtest.h>

#include "app/output_folder.h"

namespace {

TEST(Options, ParsesTheCommandLine)
{
    struct Case {
        std::vector<std::string> args;
        bool ok;
        bool headless;
        std::string snapshot;
        std::string recording;
    };
    const Case cases[] = {
        {{"rec.wav"}, true, false, "", "rec.wav"},
        {{"--headless", "rec.wav"}, true, true, "", "rec.wav"},
        {{"--snapshot", "s.png", "rec.wav"}, true, false, "s.png", "rec.wav"},
        {{}, true, false, "", ""},  // no recording: as a cancelled dialog
        {{"--", "-odd.wav"}, true, false, "", "-odd.wav"},
        {{"--snapshot"}, false, false, "", ""},
        {{"--bogus", "rec.wav"}, false, false, "", ""},
        {{"a.wav", "b.wav"}, false, false, "", ""},
    };
    for (const Case& c : cases) {
        Options options;
        std::string error;
        EXPECT_EQ(parse_options(c.args, options, error), c.ok) << ::testing::PrintToString(c.args);
        if (c.ok) {
            EXPECT_EQ(options.headless, c.headless);
            EXPECT_EQ(options.snapshot, c.snapshot);
            EXPECT_EQ(options.recording, c.recording);
        } else {
            EXPECT_FALSE(error.empty());
        }
    }
    Options options;
    std::string error;
    ASSERT_TRUE(parse_options({"--help"}, options, error));
    EXPECT_TRUE(options.help);
}

TEST(OutputFolder, IsTheBaseNameWithoutTheLastExtension)
{
    struct Case {
        std::string recording;
        bool ok;
        std::string folder;
    };
    const Case cases[] = {
        {"/tapes/game.side1.wav", true, "game.side1"},
        {"game.wav", true, "game"},
        {"relative/dir/x.WAV", true, "x"},
        {"/my.dir/tape", false, ""},  // the only dot is in a folder's name
        {"tape", false, ""},
        {"/tapes/.wav", true, ""},
    };
    for (const Case& c : cases) {
        std::string folder;
        EXPECT_EQ(output_folder_name(c.recording, folder), c.ok) << c.recording;
        if (c.ok) {
            EXPECT_EQ(folder, c.folder) << c.recording;
        }
    }
}

}  // namespace
