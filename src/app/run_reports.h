// What a user is told when a run has ended: what could not be read or
// stored, and a recording that held no block at all.
#pragma once

#include <string>

struct Morvane;

// A read error is never taken as data: decoding stopped where it happened.
// Reported on stderr and in the log; true when there was one.
bool report_read_error(Morvane& run, const std::string& recording);

// A recording longer than positions reach was decoded up to there; true when so.
bool report_too_long(Morvane& run, const std::string& recording);

// TAP files of an earlier run that this run did not replace, because it
// ended before the new file was complete: where this run's blocks are.
// Reported on stderr and in the log.
void report_incomplete_files(Morvane& run, const std::string& folder);

// Blocks that could not be stored and a log that could not be written, once
// the files are closed; true when anything was lost.
bool report_lost_output(const Morvane& run, const std::string& folder);

// A recording without a single block is no error, but the user is told.
void report_no_blocks(const Morvane& run, const std::string& recording, long long bytes);

// One line at the end of every recording: the blocks found, how many have a
// good checksum (and how many of those the rescue pass saved), and the folder
// they went into.
void report_summary(const Morvane& run, const std::string& recording, const std::string& folder);
