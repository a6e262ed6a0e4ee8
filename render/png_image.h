// SPDX-License-Identifier: MIT
#pragma once
// Decoding PNG files into 8-bit RGBA pixels, top row first. No GL here, so
// the decoder can be tested and fuzzed on its own.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quill {

struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // width * height * 4 bytes, rows top to bottom
};

// The largest side we accept whatever the GL allows, so that a tiny file
// declaring a huge image cannot make us allocate gigabytes.
constexpr int kMaxImageSide = 4096;
// No image we ship or accept comes anywhere near this; larger files are refused unread.
constexpr long kMaxPngFileBytes = 64L * 1024 * 1024;

// Decodes any PNG colour type and bit depth to RGBA8, keeping the image's
// alpha (or opaque when it has none). Returns false, leaving `image` empty,
// for anything that is not a whole, valid PNG no larger than maxSide on either side.
// The pixels reuse the buffer `image` already holds, so one image decoding
// file after file maps its memory only once.
bool decodePng(const std::uint8_t* data, std::size_t size, int maxSide, RgbaImage& image);

// Reads a file and decodes it as above; false when the file cannot be read.
// The same on every build (png_file.cpp); only decodePng has a twin.
bool loadPngFile(const std::string& path, int maxSide, RgbaImage& image);

// Empties the image but keeps its buffer, so that a caller decoding one file
// after another writes into memory that is already mapped.
void clearImage(RgbaImage& image);

}  // namespace quill
