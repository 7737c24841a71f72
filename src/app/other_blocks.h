// Where a block in other timings goes once the decoders of other timings
// have found it: its line in Log.txt (with the pause before it), the scope,
// and its place in the TZX image; the pieces of other signal around it go
// into the image as they are.
#pragma once

#include <cstdint>

#include "decoder/loaders/other_timings.h"

struct Morvane;

// The run's destinations for what the decoders of other timings find.
OtherFindings other_findings(Morvane& run);

// Looks at the tape up to `to`, before the block that starts there.
void examine_gap(Morvane& run, std::int64_t to);

// Looks at the tape up to the end of the recording.
void examine_rest(Morvane& run);
