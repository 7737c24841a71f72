// The other track of a stereo recording whose tracks were judged to disagree
// (one of them was decoded alone), for the rescue pass. A head out of line
// puts one track a fraction of a millisecond behind the other, and a
// dropout or a crease may spoil a stretch of one track only; but the other
// track may also hold something else altogether. So a stretch of it is
// given only where it is the same signal as the decoded track's stretch,
// shifted by at most MAX_LAG_SAMPLES, and then shifted back into line. The
// shift is measured in each window along the stretch, to a fraction of a
// sample, and followed from one to the next: a head whose azimuth shifts
// along the tape makes the delay drift.
#pragma once

#include <cstdint>

#include "signal/stretch_reader.h"
#include "signal/sample_time.h"

// The largest shift between the tracks looked for: half a millisecond.
constexpr std::int32_t MAX_LAG_SAMPLES = SAMPLES_PER_SECOND / 2000;
// The tracks are compared over this many windows of a stretch, spread evenly
// over it, each this long at most.
constexpr std::int32_t ALIGN_WINDOWS = 10;
constexpr std::int32_t ALIGN_WINDOW = SAMPLES_PER_SECOND / 2;
// The least correlation at the best shift for the tracks to be one signal:
// over all the windows at one shift, or, where the delay drifts, in three
// windows or more whose own shifts lie on one line.
constexpr double ALIGN_CORRELATION = 0.5;

// A reader of the other track's stretches, in line with the decoded track's
// (`decoded`); it gives none where the tracks are not one signal.
StretchReader aligned_track(StretchReader decoded,
                                             StretchReader other);
