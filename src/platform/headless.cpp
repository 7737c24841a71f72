#include "platform/headless.h"

#include <cstdio>

std::string HeadlessPlatform::choose_recording()
{
    return recording;
}

void HeadlessPlatform::message_box(std::string_view title, std::string_view text)
{
    std::fprintf(stderr, "%.*s %.*s\n", static_cast<int>(title.size()), title.data(),
                 static_cast<int>(text.size()), text.data());
    std::fflush(stderr);
}

void HeadlessPlatform::present(const Canvas&)
{
}

bool HeadlessPlatform::pump_messages()
{
    return false;
}

void HeadlessPlatform::set_title(std::string_view)
{
}
