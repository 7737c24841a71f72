// The tuning table of the block decoder: ZX Spectrum tape timing, the
// tolerances for pilot and data, the counts that lock a pilot and end a
// block, and the values block completion uses.
//
// Timing, in T-states of the 3.5 MHz clock: pilot pulse 2168, sync pulses 667
// and 735, zero-bit pulse 855, one-bit pulse 1710; a bit is a full cycle of
// two equal pulses. The decoder measures time in data units of 1710 T-states
// (one one-bit pulse, or one whole zero-bit cycle).
#pragma once

#include <cstdint>

struct DecoderSettings {
    float search_width_ratio = 0.2f;     // every width ratio of the search preset
    float data_mid_zero_ratio = 0.65f;   // short events wider than this count as Mid '0'
    float data_zero_max_ratio = 0.7f;    // boundary between short and long events in the data
    float data_mid_one_ratio = 0.75f;    // long events narrower than this count as Mid '1'
    float search_one_max_ratio = 2.0f;   // the widest long event, in windows
    float pilot_ratio = 1.268f;          // pilot pulse / data unit (2168 / 1710)
    float half_unit = 0.5f;              // half a data unit, as a fraction of the unit
    float sync_ratio = 0.41f;            // one sync pulse / data unit ((667 + 735) / 2 / 1710)
    float nominal_unit = 23.4528f;       // the data unit in samples at nominal speed, 48 kHz
    std::int32_t pilot_lock_count = 10;  // even pilot intervals that lock the pilot
    std::int32_t pilot_min_count = 50;   // pilot intervals needed before data decoding
    std::int32_t pilot_break_count = 10; // pilot-like intervals inside data that end a block
    float pilot_ratio_min = 0.9f;        // least ratio of a pilot interval to the one before
    float pilot_ratio_max = 1.1f;        // greatest such ratio
    float break_ratio_min = 0.95f;       // pilot-like interval inside data, fraction of a cycle
    float break_ratio_max = 1.05f;
    float speed_max = 1.8f;              // fastest accepted pilot (nominal cycle / measured)
    float speed_min = 0.6f;              // slowest accepted pilot
    float level_divisor = 5.0f;          // a run's level must reach the reference / this
    std::int32_t history_span = 15;      // units over which the unit is re-estimated
    std::uint8_t fixed_unit = 1;         // on: one bits and gaps do not re-estimate the unit
    std::uint8_t detect_next_pilot = 1;  // on: a pilot inside data ends the block
    float pilot_min_level = 200.0f;      // least event level after the pilot lock
    float overlength_tolerance = 20.0f;  // bytes over the announced length that are cut off
    std::int32_t pause_min_samples = 192000;  // silence logged as a pause: over 4 seconds
    std::int8_t naming_mode = 1;         // which blocks give the TAP output a new name
};
