// Reading a stretch of the recording again, apart from the sample store, for
// the rescue pass: the store keeps only a short history before its cursor.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Reads `count` samples from sample position `first` on (raw mono signed
// 16-bit little-endian, position k at byte 2k, as the store reads them) into
// `out`, as floats of the samples' values. A stretch that runs past the end
// of the file is cut short there. `file` is a stream of its own on the
// recording, opened for binary reading. Returns false with `error` set when
// the recording cannot be read.
bool read_stretch(std::FILE* file, std::int64_t first, std::int32_t count, std::vector<float>& out,
                  std::string& error);
