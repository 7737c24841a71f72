/*
 * Checks how a list of arguments becomes options, and how a recording's path becomes the name of
 * its output folder. Each test runs a table of rows through the function it checks, with fresh
 * variables for every row, so no row depends on one before it. The folder name takes two steps:
 * output_folder_name cuts the directories and the last extension off the path, then
 * folder_of_its_own compares that name with those already taken and adds to it on a clash.
 */
#include "app/options.h"

#include <gtest/gtest.h>

#include "app/output_folder.h"

namespace {

TEST(Options, ParsesTheCommandLine)
{
    using Names = std::vector<std::string>;
    struct Case {
        std::vector<std::string> args;
        bool ok;
        bool headless;
        std::string snapshot;
        Names recordings;
        // The fields from here on have defaults, so a row may stop early. A row that sets only the
        // channel must still spell out the two before it, as in "", false, 1.
        std::string output_dir = "";
        bool raw = false;
        int channel = CHANNEL_MIX;
    };
    // After "--" even "--raw" is a recording, so raw stays false in that row. When an option is
    // repeated the last one wins: "3" then "mix" gives CHANNEL_MIX. Channels count from 1, with
    // left as 1 and right as 2, so "0" and "-1" are refused.
    const Case cases[] = {
        {{"rec.wav"}, true, false, "", {"rec.wav"}},
        {{"--headless", "rec.wav"}, true, true, "", {"rec.wav"}},
        {{"--snapshot", "s.png", "rec.wav"}, true, false, "s.png", {"rec.wav"}},
        {{}, true, false, "", {}},  // no recording: the dialog asks
        {{"--", "-odd.wav", "--raw"}, true, false, "", {"-odd.wav", "--raw"}},
        {{"a.wav", "-o", "out", "b.flac"}, true, false, "", {"a.wav", "b.flac"}, "out"},
        {{"--output-dir", "/x", "a.wav"}, true, false, "", {"a.wav"}, "/x"},
        {{"--raw", "--channel", "right", "a.wav"}, true, false, "", {"a.wav"}, "", true, 2},
        {{"--channel", "left", "a.wav"}, true, false, "", {"a.wav"}, "", false, 1},
        {{"--channel", "3", "--channel", "mix", "a.wav"}, true, false, "", {"a.wav"}, "", false, CHANNEL_MIX},
        {{"--channel", "4", "a.wav"}, true, false, "", {"a.wav"}, "", false, 4},
        {{"--snapshot"}, false, false, "", {}},
        {{"-o"}, false, false, "", {}},
        {{"-o", "", "a.wav"}, false, false, "", {}},
        {{"--channel", "0", "a.wav"}, false, false, "", {}},
        {{"--channel", "centre", "a.wav"}, false, false, "", {}},
        {{"--channel", "-1", "a.wav"}, false, false, "", {}},
        {{"--bogus", "rec.wav"}, false, false, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        Options options;
        std::string error;
        EXPECT_EQ(parse_options(c.args, options, error), c.ok);
        if (c.ok) {
            EXPECT_EQ(options.headless, c.headless);
            EXPECT_EQ(options.snapshot, c.snapshot);
            EXPECT_EQ(options.recordings, c.recordings);
            EXPECT_EQ(options.output_dir, c.output_dir);
            EXPECT_EQ(options.reader.raw, c.raw);
            EXPECT_EQ(options.reader.channel, c.channel);
        } else {
            // A refused command line must leave a message; what options holds by then is not
            // checked.
            EXPECT_FALSE(error.empty());
        }
    }
    // Help has no column in the table. It must parse without any recording.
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
    // Only a dot after the last folder separator starts an extension. In "/tapes/.wav" that dot is
    // the name's first character, so the call succeeds with an empty name.
    const Case cases[] = {
        {"/tapes/game.side1.wav", true, "game.side1"},
        {"game.wav", true, "game"},
        {"relative/dir/x.WAV", true, "x"},
        {"/my.dir/tape", false, ""},  // the only dot is in a folder's name
        {"tape", false, ""},
        {"/tapes/.wav", true, ""},
#ifdef _WIN32
        // Drive letters, backslashes and UNC paths end folders too.
        {"C:\\tapes\\game.side1.wav", true, "game.side1"},
        {"C:game.wav", true, "game"},
        {"\\\\server\\share\\my.dir\\tape.flac", true, "tape"},
        {"D:\\my.dir\\tape", false, ""},
#else
        // A backslash is a character of a Linux file name like any other.
        {"/tapes/C:\\tapes\\game.wav", true, "C:\\tapes\\game"},
#endif
    };
    for (const Case& c : cases) {
        std::string folder;
        EXPECT_EQ(output_folder_name(c.recording, folder), c.ok) << c.recording;
        if (c.ok) {
            EXPECT_EQ(folder, c.folder) << c.recording;
        }
    }
}

TEST(OutputFolder, RecordingOfANameAlreadyUsedInTheCommandGetsAFolderOfItsOwn)
{
    struct Case {
        std::string recording;
        std::vector<std::string> taken;
        std::string folder;
    };
    // Names are compared whole: "side1.flac" in the list does not take "side1". On a clash the
    // extension goes in brackets, then a number counting from 2 until the name is free. "side1."
    // has an empty extension, so the number stands alone.
    const Case cases[] = {
        {"side1.wav", {}, "side1"},
        {"side1.wav", {"side2", "side1.flac"}, "side1"},
        {"tapes/side1.flac", {"side1"}, "side1 (flac)"},
        {"side1.flac", {"SIDE1"}, "side1 (flac)"},  // one folder where case is not told apart
        {"b/side1.flac", {"side1", "side1 (flac)"}, "side1 (flac 2)"},
        {"c/side1.flac", {"side1", "side1 (flac)", "side1 (flac 2)"}, "side1 (flac 3)"},
        {"side1.", {"side1"}, "side1 (2)"},
        {"a.b/side1.", {"side1", "side1 (2)"}, "side1 (3)"},
    };
    for (const Case& c : cases) {
        std::string folder;
        // Stops the test on failure, since the next call builds on this folder name.
        ASSERT_TRUE(output_folder_name(c.recording, folder)) << c.recording;
        EXPECT_EQ(folder_of_its_own(folder, c.recording, c.taken), c.folder) << c.recording;
    }
}

}  // namespace
