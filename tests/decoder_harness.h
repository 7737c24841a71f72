// Runs the decoder in-process on a small synthetic recording: the store, the
// buffers, the canvas and the display are set up as a run sets them up, the
// samples come through a temporary file, and the tests then drive the edge
// detector, the block decoder or block completion directly.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/morvane.h"
#include "test_support.h"

namespace harness {

// One event as the decoder sees it after a call of next_edge.
struct Seen {
    std::int8_t kind;
    std::int32_t position;
    std::int32_t width;
    std::uint8_t paired;
    float avg_level;
};

struct Harness {
    test_support::ScratchDir dir;  // the recording, and the output when entered
    std::unique_ptr<Morvane> run;

    // Loads the samples as the recording and sets up a fresh run.
    explicit Harness(const std::vector<std::int16_t>& samples, const DecoderSettings& settings = {});
    ~Harness();
    Harness(const Harness&) = delete;
    Harness& operator=(const Harness&) = delete;

    Morvane& m() { return *run; }
    EdgeDetector& detector() { return run->detector; }
    Analyser& analyser() { return run->analyser; }
    SampleStore& store() { return run->store; }
    BlockDecoder& decoder() { return run->decoder; }

    // Replaces the recording in the buffer by these samples (single-precision
    // values of any fraction): position 0 is the first of them, the end of
    // the data follows the last, and the cursor goes back to position 0.
    void set_samples(const std::vector<float>& samples);

    // One call of next_edge with the decoder's phase.
    std::int8_t next();
    // The current event after a call.
    Seen current();
    // Calls next_edge until it returns KIND_END (at most `limit` calls) and
    // lists every event returned (markers included, the final KIND_END too).
    std::vector<Seen> drain(int limit = 100000);

    // Detector thresholds of the search, window 30, estimate 30.0.
    void search_preset();
    // Detector thresholds of the data with the given unit, the window the
    // unit rounded half up, the phase PHASE_DATA, and the level references
    // cleared.
    void data_preset(float unit);

    // The data start for tests that set the unit themselves (after
    // data_preset): the first one-bit interval is measured from
    // `last_bit_pos`, the statistics are cleared, the pilot-watch windows and
    // the unit history are set from the unit, and one call of next_edge fills
    // the look-ahead. The ring's older entries read as pilot events.
    void begin_data(std::int32_t last_bit_pos);

    // The bits emitted so far, as '0' and '1'.
    std::string bit_string();

    // Makes the output folder the current directory and opens Log.txt there;
    // the previous directory comes back in the destructor.
    void enter_output_folder();
    // Closes Log.txt and the TAP file so that their contents can be read.
    void close_outputs();
    std::string log_text();
    std::vector<std::uint8_t> file_bytes(const std::string& name);

private:
    std::string previous_dir_;
};

// A square wave: `cycles` periods, each `high` samples at +amplitude then
// `low` samples at -amplitude (a falling transition in the middle of every
// period).
void add_square(std::vector<std::int16_t>& samples, int cycles, int high, int low, int amplitude = 10000);
void add_silence(std::vector<std::int16_t>& samples, int count);

// Samples of a data stream for a unit of `unit` samples: '1' is one cycle
// of two unit-long pulses, '0' a cycle of two half-unit pulses, 'w' a
// zero cycle at 3 % of the amplitude (too weak to be detected once the
// level references are up), 'p' a pilot cycle of 61 samples (2.54 units of
// 24), 's' 200 samples of silence (a pause too short to be a gap).
// Silence comes before and after.
std::vector<std::int16_t> data_stream(const std::string& pattern, int unit = 24);

}  // namespace harness
