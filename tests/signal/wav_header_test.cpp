// Where a raw-read file's audio begins: after a WAV file's chunks, at its
// "data" chunk; a file without a WAV header is audio from its first byte.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "signal/wav_header.h"

namespace {

std::string chunk(const std::string& id, const std::string& body)
{
    const auto size = static_cast<unsigned>(body.size());
    std::string bytes = id;
    for (int shift = 0; shift < 32; shift += 8)
        bytes += static_cast<char>((size >> shift) & 0xFF);
    bytes += body;
    if (body.size() % 2 == 1)
        bytes += '\0';  // chunks are padded to an even length
    return bytes;
}

std::string riff(const std::string& chunks)
{
    return "RIFF" + std::string("\x10\x00\x00\x00", 4) + "WAVE" + chunks;
}

TEST(RawAudioStart, IsTheDataChunksFirstSample)
{
    const std::string fmt = chunk("fmt ", std::string(16, '\1'));
    const struct {
        const char* name;
        std::string file;
        long long start;
    } cases[] = {
        {"the usual 44-byte header", riff(fmt + chunk("data", "\1\2\3\4")), 22},
        {"a chunk of odd length before the data", riff(fmt + chunk("LIST", "abc") + chunk("data", "\1\2")), 28},
        {"a longer format chunk, padded", riff(chunk("fmt ", std::string(17, '\1')) + chunk("data", "")), 23},
        {"no WAV header: a headerless recording", std::string(64, '\x40'), 0},
        {"RIFF but not WAVE", "RIFF" + std::string(4, '\0') + "AVI " + chunk("data", "\1\2"), 0},
        {"chunks that never reach the data", riff(fmt + "LIS"), 0},
        {"a file shorter than any header", "RIF", 0},
    };
    for (const auto& c : cases) {
        std::FILE* file = std::tmpfile();
        ASSERT_NE(file, nullptr);
        std::fwrite(c.file.data(), 1, c.file.size(), file);
        std::fseek(file, 5, SEEK_SET);
        EXPECT_EQ(raw_audio_start(file), c.start) << c.name;
        EXPECT_EQ(std::ftell(file), 5) << c.name << ": the read position is kept";
        std::fclose(file);
    }
}

}  // namespace
