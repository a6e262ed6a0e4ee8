// SPDX-License-Identifier: MIT
// libFuzzer target: the game's PNG decoder on arbitrary bytes. Any crash,
// sanitizer report, leak, or an image whose size disagrees with its pixels
// is a finding.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "render/png_image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    quill::RgbaImage image;
    const bool loaded = quill::decodePng(data, size, quill::kMaxImageSide, image);
    const std::size_t expected = static_cast<std::size_t>(image.width) * image.height * 4;
    if (loaded != (expected > 0) || image.pixels.size() != expected ||
        image.width > quill::kMaxImageSide || image.height > quill::kMaxImageSide) {
        std::abort();
    }
    return 0;
}
