// SPDX-License-Identifier: MIT
// Reading a PNG file whole and handing it to the build's decoder.
#include <cstdio>

#include "render/png_image.h"

namespace quill {

void clearImage(RgbaImage& image) {
    image.width = 0;
    image.height = 0;
    image.pixels.clear();
}

bool loadPngFile(const std::string& path, int maxSide, RgbaImage& image) {
    // Emptied before anything can fail, so a missing or unreadable file never leaves the previous
    // picture in place.
    clearImage(image);
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return false;
    }
    std::vector<std::uint8_t> bytes;
    bool ok = std::fseek(file, 0, SEEK_END) == 0;
    const long length = ok ? std::ftell(file) : -1;
    // A failed seek or ftell arrives here as -1 and is refused like an empty file; the size check
    // comes before the resize, so an oversized file costs no allocation.
    ok = ok && length > 0 && length <= kMaxPngFileBytes && std::fseek(file, 0, SEEK_SET) == 0;
    if (ok) {
        bytes.resize(static_cast<std::size_t>(length));
        ok = std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size();
    }
    std::fclose(file);
    // A short read skips decoding, leaving the image empty.
    return ok && decodePng(bytes.data(), bytes.size(), maxSide, image);
}

}  // namespace quill
