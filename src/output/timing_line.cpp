#include "output/timing_line.h"

#include <string>

#include "output/run_log.h"

void add_timing_fields(RunLog& log, const BlockTiming& t)
{
    std::string& line = log.log_line;
    if (t.synced)
        line += ", Turbo: pilot " + std::to_string(t.pilot_pulse) + " x " + std::to_string(t.pilot_count) +
                ", sync " + std::to_string(t.sync1) + " " + std::to_string(t.sync2);
    else
        line += ", Tone: " + std::to_string(t.pilot_pulse) + " x " + std::to_string(t.pilot_count) + ", pulses " +
                std::to_string(t.lead_pulses);
    line += ", bits " + std::to_string(t.zero) + " " + std::to_string(t.one);
    if (t.used_bits != 8)
        line += ", last byte " + std::to_string(t.used_bits) + " bits";
    if (!t.loader.empty())
        line += ", Loader: " + t.loader;
    line += ", Checksum: ";
    line += t.block_xor ? "Error" : t.suspect ? "Suspect" : "OK";
}
