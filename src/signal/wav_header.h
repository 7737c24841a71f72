// A WAV file read raw is taken as samples from its first byte on, its header
// included, so that positions stay byte offsets halved. The header's bytes
// are not sound, though: where the rest of the tape is looked at for signal
// of any kind, the samples before the file's audio data are left out.
#pragma once

#include <cstdint>
#include <cstdio>

// The first sample of a raw-read file that holds audio: the one at the start
// of a RIFF WAVE file's "data" chunk (rounded up to a whole sample), or 0 for
// a file without such a header. The file's read position is kept.
std::int64_t raw_audio_start(std::FILE* file);
