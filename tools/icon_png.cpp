// icon_png: writes the window's cassette icon as a PNG of the size asked for,
// for the desktop's icon theme.
//
//     icon_png SIZE OUTPUT.png
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/icon.h"

int main(int argc, char** argv)
{
    const int size = argc == 3 ? std::atoi(argv[1]) : 0;
    if (size < 16 || size > 1024) {
        std::fputs("usage: icon_png SIZE OUTPUT.png (SIZE from 16 to 1024)\n", stderr);
        return 2;
    }
    const std::vector<std::uint8_t> rgba = cassette_icon(size);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(size);
    image.height = static_cast<png_uint_32>(size);
    image.format = PNG_FORMAT_RGBA;
    if (!png_image_write_to_file(&image, argv[2], 0, rgba.data(), 0, nullptr)) {
        std::fprintf(stderr, "icon_png: cannot write %s: %s\n", argv[2], image.message);
        return 1;
    }
    return 0;
}
