// The decoding of one recording: one pass per tape block until the recording
// is exhausted, with the display paged as it goes.
#pragma once

struct Morvane;
struct Platform;

// Thrown by the page flush when the platform asks the run to end.
struct QuitRequested {};

// Wires the end of every display page to the platform: show the page, take
// one message, start the next page. `total_samples` is the recording's length,
// for the progress shown to a person.
void connect_display(Morvane& run, Platform& platform, long long total_samples);

// Runs the block loop from the first block to the end of the recording.
void run_block_loop(Morvane& run, Platform& platform, long long total_samples);
