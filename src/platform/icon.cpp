#include "platform/icon.h"

#include <FL/Fl_RGB_Image.H>
#include <FL/Fl_Window.H>

#include <cmath>

std::vector<std::uint8_t> cassette_icon(int size)
{
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(size) * size * 4, 0);
    auto put = [&](int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * size + x) * 4];
        p[0] = r;
        p[1] = g;
        p[2] = b;
        p[3] = 255;
    };
    const double s = size / 32.0;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // In the 32-pixel design's coordinates.
            const double u = (x + 0.5) / s, v = (y + 0.5) / s;
            const bool shell = u >= 1 && u < 31 && v >= 6 && v < 27;
            if (!shell)
                continue;
            const bool edge = u < 2.5 || u >= 29.5 || v < 7.5 || v >= 25.5;
            const bool window = u >= 7 && u < 25 && v >= 10 && v < 18;
            const double left = std::hypot(u - 11.5, v - 14), right = std::hypot(u - 20.5, v - 14);
            const bool reel = left < 3.2 || right < 3.2;
            const bool hub = left < 1.3 || right < 1.3;
            const bool head = u >= 10 && u < 22 && v >= 21 && v < 25.5;
            if (edge)
                put(x, y, 30, 30, 40);
            else if (hub)
                put(x, y, 240, 240, 240);
            else if (reel)
                put(x, y, 60, 40, 30);
            else if (window)
                put(x, y, 155, 230, 255);
            else if (head)
                put(x, y, 90, 90, 100);
            else
                put(x, y, 255, 150, 70);
        }
    }
    return rgba;
}

void set_window_icons(Fl_Window* window)
{
    // The window copies the images; the pixel data only has to last the call.
    const std::vector<std::uint8_t> small = cassette_icon(16), large = cassette_icon(32);
    Fl_RGB_Image small_image(small.data(), 16, 16, 4), large_image(large.data(), 32, 32, 4);
    const Fl_RGB_Image* images[] = {&large_image, &small_image};
    window->icons(images, 2);
}
