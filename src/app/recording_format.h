// A look at the header of a WAV file. Every recording is read as raw mono
// signed 16-bit samples at 48,000 per second, whatever its header says; a WAV
// file of another kind decodes to nothing (or to wrong times), and the user
// is told so. Decoding itself never depends on the header.
#pragma once

#include <cstddef>
#include <string>

struct WavFormat {
    unsigned format_tag = 0;  // 1 integer PCM, 3 floating point, others compressed
    unsigned channels = 0;
    unsigned long sample_rate = 0;
    unsigned bits = 0;  // bits per sample
};

// Finds the "fmt " chunk of a RIFF (or RF64) WAVE header in the first bytes
// of a file. Returns false when the bytes are no WAV header or hold no
// readable "fmt " chunk.
bool parse_wav_format(const unsigned char* bytes, std::size_t size, WavFormat& format);

// True when the samples are what every recording is read as.
bool is_native_format(const WavFormat& format);

// The format in words, such as "8-bit stereo samples at 44100 per second".
std::string describe_format(const WavFormat& format);

// Reads the header of the open file without moving its read position. Returns
// the description of the format when the file is a WAV file whose samples
// are not mono 16-bit at 48,000 per second; empty otherwise (also for a raw
// recording, and for a pipe, whose header cannot be read twice).
std::string foreign_wav_format(int fd);
