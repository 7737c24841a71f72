// The speed range of one block: the smallest and largest data unit, in
// samples, measured at the edges that sample the tape's speed (every 32nd
// edge of the pilot and the data). Log.txt turns it into per cent of the
// nominal speed.
#pragma once

struct SpeedRange {
    float unit_min = 100.0f;
    float unit_max = 0.0f;
};

inline void note_speed(SpeedRange& speed, float unit)
{
    if (unit > speed.unit_max)
        speed.unit_max = unit;
    if (unit < speed.unit_min)
        speed.unit_min = unit;
}
