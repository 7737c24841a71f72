#include "app/e2e_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <sstream>

#include "test_support.h"

namespace e2e {

namespace {

bool is_program_header(const synth::Block& block)
{
    return block.size() == 19 && block[0] == 0x00 && block[1] == 0x00;
}

std::string base_name_of(const synth::Block& header)
{
    std::string base;
    for (int i = 2; i < 12; ++i) {
        const std::uint8_t c = header[i];
        const bool forbidden = c < 0x20 || c > 0x7E || std::strchr("\"*/:<>?\\|", c) != nullptr;
        base += forbidden ? '_' : static_cast<char>(c);
    }
    while (!base.empty() && base.back() == ' ')
        base.pop_back();
    return base;
}

std::string numbered(std::size_t number, const std::string& base)
{
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "%03zu_", number);
    return prefix + base + ".tap";
}

std::size_t count_of(const std::string& text, const std::string& word)
{
    std::size_t count = 0;
    for (auto at = text.find(word); at != std::string::npos; at = text.find(word, at + word.size()))
        ++count;
    return count;
}

// Where two lists of blocks part: the first block that differs, its sizes and
// the first byte that differs in it.
std::string describe_difference(const std::vector<synth::Block>& expected, const std::vector<synth::Block>& got)
{
    std::ostringstream out;
    out << "expected " << expected.size() << " blocks, got " << got.size() << ".";
    for (std::size_t i = 0; i < std::min(expected.size(), got.size()); ++i) {
        if (expected[i] == got[i])
            continue;
        out << " First differing block #" << i << " (flag " << int(expected[i][0]) << "): expected "
            << expected[i].size() << " bytes, got " << got[i].size() << " bytes";
        const auto mismatch =
            std::mismatch(expected[i].begin(), expected[i].end(), got[i].begin(), got[i].end());
        if (mismatch.first != expected[i].end() && mismatch.second != got[i].end())
            out << "; first differing byte at offset " << (mismatch.first - expected[i].begin()) << ": expected "
                << int(*mismatch.first) << ", got " << int(*mismatch.second);
        out << ".";
        break;
    }
    return out.str();
}

}  // namespace

std::vector<TapFile> expected_tap_files(const std::vector<synth::Block>& blocks)
{
    std::vector<TapFile> files;
    for (const synth::Block& block : blocks) {
        if (is_program_header(block))
            files.push_back({numbered(files.size(), base_name_of(block)), {}});
        else if (files.empty())
            files.push_back({numbered(0, "Noname"), {}});
        files.back().blocks.push_back(block);
    }
    return files;
}

void expect_decodes_to(const std::filesystem::path& dir, const std::string& recording,
                       const std::vector<TapFile>& expected)
{
    std::string output;
    ASSERT_EQ(test_support::run_program(MORVANE_BINARY, {"--headless", recording}, dir, output), 0) << output;

    const std::filesystem::path folder = dir / std::filesystem::path(recording).stem();
    const std::string image = std::filesystem::path(recording).stem().string() + ".tzx";
    std::set<std::string> want{"Log.txt", image};
    std::size_t block_count = 0;
    for (const TapFile& file : expected) {
        want.insert(file.name);
        block_count += file.blocks.size();
    }
    std::set<std::string> got;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        got.insert(entry.path().filename().string());
    const std::string log = test_support::read_text((folder / "Log.txt").string());
    EXPECT_EQ(got, want) << "Log.txt:\n" << log;

    const bool list_with_tzxlist = test_support::have_tool("tzxlist");
    for (const TapFile& file : expected) {
        const std::string path = (folder / file.name).string();
        if (!got.count(file.name))
            continue;
        std::vector<std::uint8_t> want_bytes;
        std::string error;
        ASSERT_TRUE(synth::make_tap(file.blocks, want_bytes, error)) << error;
        const std::vector<std::uint8_t> bytes = test_support::read_file(path);
        if (bytes != want_bytes) {
            std::vector<synth::Block> decoded;
            synth::parse_tap(bytes, decoded, error);
            ADD_FAILURE() << file.name << " differs from its source: " << describe_difference(file.blocks, decoded)
                          << "\nLog.txt:\n"
                          << log;
        }
        if (list_with_tzxlist) {
            std::string listing;
            EXPECT_EQ(test_support::run_tool("tzxlist", {path}, folder, listing), 0) << listing;
            EXPECT_EQ(count_of(listing, "--= Block #"), file.blocks.size()) << file.name << ":\n" << listing;
        }
    }

    // The TZX image holds the same blocks, each in the ROM's encoding: as a
    // standard speed block, or as a turbo block where its pilot was far
    // shorter than the ROM's (the short pilots of some test tapes) or its
    // speed far off.
    if (list_with_tzxlist && got.count(image)) {
        std::string listing;
        EXPECT_EQ(test_support::run_tool("tzxlist", {(folder / image).string()}, folder, listing), 0) << listing;
        EXPECT_EQ(count_of(listing, "Standard Speed Data") + count_of(listing, "Turbo Speed Data"), block_count)
            << image << ":\n" << listing;
    }

    // One line for each block, and every block's checksum is right.
    std::istringstream lines(log);
    std::size_t block_lines = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.find(", Checksum: ") == std::string::npos)
            continue;
        ++block_lines;
        EXPECT_NE(line.find(", Checksum: OK"), std::string::npos) << line;
    }
    EXPECT_EQ(block_lines, block_count) << "Log.txt:\n" << log;
}

}  // namespace e2e
