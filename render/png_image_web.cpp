// SPDX-License-Identifier: MIT
// The browser's twin of png_image.cpp: the same decoding on the stb_image
// decoder that emscripten builds in (-sSTB_IMAGE=1), never the browser's own,
// which changes semi-transparent pixels. On the shipped artwork it gives the
// desktop's libpng pixels byte for byte (a test holds it to that).

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "render/png_image.h"

extern "C" {
// From emscripten's bundled stb_image.
unsigned char* stbi_load_from_memory(const unsigned char* buffer, int len, int* x, int* y,
                                     int* channels, int desiredChannels);
int stbi_info_from_memory(const unsigned char* buffer, int len, int* x, int* y, int* channels);
void stbi_image_free(void* pixels);
}

namespace quill {
namespace {

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

}  // namespace

bool decodePng(const std::uint8_t* data, std::size_t size, int maxSide, RgbaImage& image) {
    clearImage(image);
    // stb_image reads other formats too: only a PNG, and only its size, is looked at first.
    if (data == nullptr || size < 8 || size > static_cast<std::size_t>(kMaxPngFileBytes) ||
        std::memcmp(data, kSignature, 8) != 0 || maxSide <= 0) {
        return false;
    }
    const int length = static_cast<int>(size);
    int width = 0;
    int height = 0;
    int channels = 0;
    if (stbi_info_from_memory(data, length, &width, &height, &channels) == 0 || width <= 0 ||
        height <= 0 || width > maxSide || height > maxSide) {
        return false;
    }
    unsigned char* pixels = stbi_load_from_memory(data, length, &width, &height, &channels, 4);
    if (pixels == nullptr) {
        return false;
    }
    image.width = width;
    image.height = height;
    image.pixels.assign(pixels, pixels + static_cast<std::size_t>(width) * height * 4);
    stbi_image_free(pixels);
    return true;
}

}  // namespace quill
