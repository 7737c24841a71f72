// Recordings and output folders whose names are not plain ASCII: on Windows
// they reach the program through the wide command line and are opened and
// created with the wide API.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "synth/tape_synth.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using test_support::ScratchDir;

fs::path utf8_path(const std::string& text)
{
    return fs::path(std::u8string(text.begin(), text.end()));
}

TEST(FileNames, RecordingAndOutputFolderNamedInAnyLanguageDecodeAsAnyOther)
{
    ScratchDir dir;
    const std::string folder = "Кассеты Ñandú";
    const std::string name = "Élite – сторона 1";
    const fs::path tapes = dir.path / utf8_path(folder);
    fs::create_directories(tapes);
    std::vector<synth::Block> blocks;
    std::string error;
    ASSERT_TRUE(synth::read_tap(SOURCE_DIR "/demo/demo.tap", blocks, error)) << error;
    const fs::path recording = tapes / utf8_path(name + ".wav");
    // The synthesizer takes the name as this system's file API does; the
    // scratch file is made under a plain name and given its real one after.
    ASSERT_TRUE(synth::write_wav(dir.file("plain.wav"), synth::synthesize_tap(blocks, synth::SynthOptions{}), error))
        << error;
    fs::rename(dir.path / "plain.wav", recording);

    const std::u8string recording_utf8 = recording.u8string();
    const std::string output_dir = "Ausgabe ölü";
    std::string output;
    ASSERT_EQ(test_support::run_program(MORVANE_BINARY,
                                        {"--headless", "-o", output_dir,
                                         std::string(recording_utf8.begin(), recording_utf8.end())},
                                        dir.path, output),
              0)
        << output;

    // The same files as the clean demo's golden run, under the recording's name.
    const fs::path produced = dir.path / utf8_path(output_dir) / utf8_path(name);
    const fs::path golden = fs::path(SOURCE_DIR) / "tests" / "golden" / "clean_demo";
    ASSERT_TRUE(fs::is_directory(produced)) << output;
    EXPECT_EQ(test_support::read_file((produced / "000_morvane.tap").string()),
              test_support::read_file((golden / "000_morvane.tap").string()));
    EXPECT_EQ(test_support::read_text((produced / "Log.txt").string()),
              test_support::native_text(test_support::read_text((golden / "Log.txt").string())));
    EXPECT_NE(output.find(name), std::string::npos) << output;
}

}  // namespace
