#include "app/run_reports.h"

#include <cstdio>
#include <string>

#include "app/morvane.h"

// A read error is never taken as data: decoding stopped where it happened.
bool report_read_error(Morvane& run, const std::string& recording)
{
    if (!run.store.read_failed)
        return false;
    std::fprintf(stderr, "morvane: read error in %s: %s; the rest of the recording was not decoded\n",
                 recording.c_str(), run.store.read_error.c_str());
    write_log_note(run.log, "\nRead error: " + run.store.read_error + "; the rest of the recording was not decoded");
    return true;
}

// Positions are 32-bit: a recording longer than they reach is decoded up to
// there, and the user is told.
bool report_too_long(Morvane& run, const std::string& recording)
{
    if (!run.store.too_long)
        return false;
    const std::string limit = time_stamp(static_cast<std::int32_t>(POSITION_LIMIT));
    std::fprintf(stderr,
                 "morvane: %s is longer than the %s a run can follow; the rest of the recording was not "
                 "decoded (cut it into parts)\n",
                 recording.c_str(), limit.c_str());
    write_log_note(run.log, "\nRecording too long: decoding stopped at " + limit +
                                "; the rest of the recording was not decoded");
    return true;
}

void report_incomplete_files(Morvane& run, const std::string& folder)
{
    for (const auto& [temporary, final_name] : run.tap.left_incomplete) {
        std::fprintf(stderr,
                     "morvane: the run ended before %s/%s was complete: the blocks this run stored for it are in "
                     "%s/%s, and %s is still the earlier run's\n",
                     folder.c_str(), final_name.c_str(), folder.c_str(), temporary.c_str(), final_name.c_str());
        write_log_note(run.log, "\nThe run ended before " + final_name + " was complete: its blocks from this run are in " +
                                    temporary + ", and " + final_name + " is still the earlier run's");
    }
}

// What the user must know of the output once the files are closed: blocks
// that could not be stored and a log that could not be written. Returns true
// when anything was lost.
bool report_lost_output(const Morvane& run, const std::string& folder)
{
    bool lost = false;
    const std::int32_t unsaved = run.completion.unsaved_blocks;
    if (unsaved > 0) {
        std::fprintf(stderr, "morvane: %d block%s could not be stored in %s (see above and its Log.txt)\n",
                     static_cast<int>(unsaved), unsaved == 1 ? "" : "s", folder.c_str());
        lost = true;
    }
    if (!run.tap.close_error.empty()) {
        std::fprintf(stderr, "morvane: %s (in %s); its last block may be incomplete\n", run.tap.close_error.c_str(),
                     folder.c_str());
        lost = true;
    }
    if (!run.tape_image.write_error.empty()) {
        std::fprintf(stderr, "morvane: %s (in %s)\n", run.tape_image.write_error.c_str(), folder.c_str());
        lost = true;
    }
    if (!run.log.write_error.empty()) {
        std::fprintf(stderr,
                     "morvane: cannot write %s/Log.txt: %s; the lines from %s of the recording on are missing "
                     "from it\n",
                     folder.c_str(), run.log.write_error.c_str(), time_stamp(run.log.lost_from).c_str());
        lost = true;
    }
    return lost;
}

// A recording without a single block is no error, but the user is told.
void report_no_blocks(const Morvane& run, const std::string& recording, long long bytes)
{
    if (run.completion.blocks_completed > 0 || run.tape_image.tape.other_blocks > 0)
        return;
    const std::int32_t samples = position_of_slot(run.store, run.store.data_end);
    std::string what;
    if (samples > 0)
        what = time_stamp(samples) + " of sound";
    else if (bytes == 0)
        what = "it is empty";
    else
        what = "it holds not one whole sample";
    std::fprintf(stderr, "morvane: no tape blocks found in %s (%s)\n", recording.c_str(), what.c_str());
}


void report_summary(const Morvane& run, const std::string& recording, const std::string& folder)
{
    const std::int32_t blocks = run.completion.blocks_completed;
    const std::int32_t rescued = run.completion.rescued_blocks;
    // Blocks the rescue pass saved are among those with a good checksum.
    std::string saved = rescued > 0 ? " (" + std::to_string(rescued) + " rescued)" : "";
    // Blocks whose checksum passes but which cannot be right are not among them.
    const std::int32_t suspect = run.completion.suspect_blocks;
    if (suspect > 0)
        saved += ", " + std::to_string(suspect) + " suspect (see Log.txt)";
    // Blocks in other timings than the ROM's are in the TZX image only.
    const std::int32_t other = run.tape_image.tape.other_blocks;
    if (other > 0)
        saved += ", and " + std::to_string(other) + " in other timings (TZX only)";
    std::fprintf(stderr, "morvane: %s: %d block%s, %d with a good checksum%s, in %s\n", recording.c_str(),
                 static_cast<int>(blocks), blocks == 1 ? "" : "s", static_cast<int>(run.completion.blocks_checksum_ok),
                 saved.c_str(), folder.c_str());
}
