// The look at a WAV header that tells the user when a recording is not mono
// 16-bit at 48,000 samples per second. It must find the format wherever the
// "fmt " chunk stands, and must not disturb the reading of the samples.
#include "app/recording_format.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>

#include "test_support.h"

namespace {

using Bytes = std::vector<unsigned char>;

void put16(Bytes& b, unsigned v)
{
    b.push_back(static_cast<unsigned char>(v));
    b.push_back(static_cast<unsigned char>(v >> 8));
}

void put32(Bytes& b, unsigned long v)
{
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

void put_id(Bytes& b, const char* id)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<unsigned char>(id[i]));
}

// "RIFF", size, "WAVE", then the chunks given.
Bytes riff(const Bytes& chunks, const char* form = "WAVE")
{
    Bytes b;
    put_id(b, "RIFF");
    put32(b, 4 + chunks.size());
    put_id(b, form);
    b.insert(b.end(), chunks.begin(), chunks.end());
    return b;
}

Bytes fmt_chunk(unsigned tag, unsigned channels, unsigned long rate, unsigned bits, int sub_format = -1)
{
    Bytes body;
    put16(body, tag);
    put16(body, channels);
    put32(body, rate);
    put32(body, rate * channels * bits / 8);
    put16(body, channels * bits / 8);
    put16(body, bits);
    if (sub_format >= 0) {
        put16(body, 22);
        put16(body, bits);
        put32(body, 4);
        put16(body, static_cast<unsigned>(sub_format));
        body.insert(body.end(), 14, 0x11);  // the rest of the GUID
    }
    Bytes chunk;
    put_id(chunk, "fmt ");
    put32(chunk, body.size());
    chunk.insert(chunk.end(), body.begin(), body.end());
    return chunk;
}

Bytes chunk(const char* id, std::size_t size)
{
    Bytes c;
    put_id(c, id);
    put32(c, size);
    c.insert(c.end(), size + (size & 1), 0);
    return c;
}

Bytes join(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(WavFormat, IsFoundAndJudged)
{
    struct Case {
        const char* name;
        Bytes bytes;
        bool parsed;
        bool native;
        const char* description;
    };
    const Bytes native_fmt = fmt_chunk(1, 1, 48000, 16);
    const Bytes whole = riff(native_fmt);
    Bytes oversized;  // a chunk that claims more bytes than there are
    put_id(oversized, "JUNK");
    put32(oversized, 0xFFFFFFF0ul);
    const Case cases[] = {
        {"canonical", riff(join(native_fmt, chunk("data", 8))), true, true, "16-bit mono samples at 48000 per second"},
        {"after other chunks, one of odd size", riff(join(join(chunk("JUNK", 27), chunk("LIST", 4)), native_fmt)),
         true, true, "16-bit mono samples at 48000 per second"},
        {"extensible PCM", riff(fmt_chunk(0xFFFE, 1, 48000, 16, 1)), true, true,
         "16-bit mono samples at 48000 per second"},
        {"extensible float", riff(fmt_chunk(0xFFFE, 2, 96000, 32, 3)), true, false,
         "32-bit stereo floating-point samples at 96000 per second"},
        {"compressed", riff(fmt_chunk(0x11, 6, 22050, 4)), true, false,
         "4-bit 6-channel compressed (format 0x0011) samples at 22050 per second"},
        {"not a WAVE form", riff(native_fmt, "AVI "), false, false, ""},
        {"raw samples", Bytes(64, 0x7F), false, false, ""},
        {"header cut inside the format", Bytes(whole.begin(), whole.begin() + 30), false, false, ""},
        {"chunk size past the end", riff(join(oversized, native_fmt)), false, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WavFormat format;
        ASSERT_EQ(parse_wav_format(c.bytes.data(), c.bytes.size(), format), c.parsed);
        if (!c.parsed)
            continue;
        EXPECT_EQ(is_native_format(format), c.native);
        EXPECT_EQ(describe_format(format), c.description);
    }
}

TEST(WavFormat, LookLeavesTheRecordingToBeReadFromItsFirstByte)
{
    test_support::ScratchDir dir;
    const Bytes bytes = riff(join(fmt_chunk(1, 2, 44100, 8), chunk("data", 100)));
    test_support::write_file(dir.file("rec.wav"), std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    std::FILE* file = std::fopen(dir.file("rec.wav").c_str(), "rb");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(foreign_wav_format(::fileno(file)), "8-bit stereo samples at 44100 per second");
    EXPECT_EQ(std::fgetc(file), 'R');
    std::fclose(file);

    // A pipe cannot be looked at twice: no look, and no byte taken from it.
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ASSERT_EQ(::write(ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(ends[1]);
    EXPECT_EQ(foreign_wav_format(ends[0]), "");
    char first = 0;
    EXPECT_EQ(::read(ends[0], &first, 1), 1);
    EXPECT_EQ(first, 'R');
    ::close(ends[0]);
}

}  // namespace
