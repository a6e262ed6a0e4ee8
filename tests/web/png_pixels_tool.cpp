// SPDX-License-Identifier: MIT
// Prints a PNG file as the desktop game decodes it (libpng, render/png_image.cpp):
// a line "WIDTH HEIGHT", then the RGBA pixels, top row first. The browser
// test holds the page's textures to these bytes.

#include <cstdio>
#include <iostream>

#include "render/png_image.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: png_pixels_tool FILE.png\n";
        return 2;
    }
    quill::RgbaImage image;
    if (!quill::loadPngFile(argv[1], quill::kMaxImageSide, image)) {
        std::cerr << "png_pixels_tool: cannot decode " << argv[1] << "\n";
        return 1;
    }
    std::cout << image.width << ' ' << image.height << '\n';
    std::cout.write(reinterpret_cast<const char*>(image.pixels.data()),
                    static_cast<std::streamsize>(image.pixels.size()));
    return std::cout ? 0 : 1;
}
