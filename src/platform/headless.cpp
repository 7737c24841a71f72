#include "platform/headless.h"

#include "platform/clock.h"

#include "platform/console.h"

#include <cstdio>
#include <ctime>

namespace {

constexpr double PROGRESS_INTERVAL = 0.25;  // seconds between updates

}  // namespace

std::vector<std::string> HeadlessPlatform::choose_recordings()
{
    return recordings;
}

void HeadlessPlatform::message_box(std::string_view title, std::string_view text)
{
    if (last_progress_time >= 0)
        std::fputs("\n", stderr);
    std::fprintf(stderr, "%.*s %.*s\n", static_cast<int>(title.size()), title.data(),
                 static_cast<int>(text.size()), text.data());
    std::fflush(stderr);
}

void HeadlessPlatform::present(const Canvas&, Pace)
{
}

bool HeadlessPlatform::pump_messages()
{
    return quit_signal_received() != 0;
}

void HeadlessPlatform::set_title(std::string_view)
{
}

void HeadlessPlatform::report_progress(const Progress& progress)
{
    if (!show_progress)
        return;
    const double now = monotonic_seconds();
    if (!progress.finished && last_progress_time >= 0 && now - last_progress_time < PROGRESS_INTERVAL)
        return;
    last_progress_time = now;
    const double percent = progress.total > 0 ? 100.0 * progress.position / progress.total : 100.0;
    std::fprintf(stderr, "\r%5.1f%%  %d block%s", percent > 100.0 ? 100.0 : percent, progress.blocks,
                 progress.blocks == 1 ? "" : "s");
    if (progress.rescued > 0)
        std::fprintf(stderr, " (%d rescued)", progress.rescued);
    if (progress.blocks > 0)
        std::fprintf(stderr, ", last: %s", progress.last_ok ? "Checksum OK   " : "Checksum ERROR");
    if (progress.finished)
        std::fputs("\n", stderr);
    std::fflush(stderr);
}

int HeadlessPlatform::quit_status() const
{
    // The shell's convention for a process ended by a signal.
    const int signal_number = quit_signal_received();
    return signal_number ? 128 + signal_number : 0;
}
