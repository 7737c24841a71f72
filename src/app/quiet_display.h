// The display of a run that needs no picture (headless, no snapshot): it
// ignores every report of the decoding and only counts analysed samples, so
// that the run still reaches the end of a "page" every 800 of them, where it
// reports its progress and takes a quit request, as a drawing run does.
#pragma once

#include <cstdint>
#include <functional>

#include "decoder/rom/decoder_events.h"

struct QuietDisplay final : DecoderEvents {
    static constexpr std::int32_t PAGE_SAMPLES = 800;  // as many as the scope has columns
    std::int32_t samples = 0;
    std::function<void()> page_end;

    void samples_analysed(std::int32_t count) override
    {
        samples += count;
        while (samples >= PAGE_SAMPLES) {
            samples -= PAGE_SAMPLES;
            if (page_end)
                page_end();
        }
    }
};
