// SPDX-License-Identifier: MIT
#pragma once
// Writes small PNG fixtures for the tests: any colour type, bit depth and
// interlacing, plus deliberately broken files.

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace quill::testing {

struct Rgba {
    std::uint8_t r, g, b, a;
    bool operator==(const Rgba& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};

void PrintTo(const Rgba& colour, std::ostream* os);

struct PngLayout {
    int width = 1;
    int height = 1;
    int colorType = 6;  // PNG_COLOR_TYPE_RGB_ALPHA
    int bitDepth = 8;
    bool interlaced = false;
    std::vector<std::uint8_t> palette;       // RGB triples, for colour type 3
    std::vector<std::uint8_t> transparency;  // a tRNS chunk's contents, when not empty
};

// The file's bytes; `rows` are raw scanlines in the layout's format, top first.
std::vector<std::uint8_t> encodePng(const PngLayout& layout,
                                    const std::vector<std::vector<std::uint8_t>>& rows);

// An RGBA8 image whose pixels `colourAt(x, y)` gives.
std::vector<std::uint8_t> encodeRgba(int width, int height,
                                     const std::function<Rgba(int, int)>& colourAt);

// A signature and an IHDR chunk (with a correct CRC) declaring any size, and nothing else.
std::vector<std::uint8_t> pngHeaderOnly(std::uint32_t width, std::uint32_t height);

void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes);

}  // namespace quill::testing
