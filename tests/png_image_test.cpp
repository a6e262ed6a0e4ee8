// SPDX-License-Identifier: MIT
// PNG decoding: every colour type and depth to RGBA8, and clean failure on
// anything damaged, hostile or too large.

#include "render/png_image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/png_writer.h"

namespace quill {
namespace {

using testing::encodePng;
using testing::PngLayout;
using testing::Rgba;
using Bytes = std::vector<std::uint8_t>;

// Pixels lie row by row without padding, four bytes each, so (x, y) starts at (y * width + x) * 4:
// in an image 3 wide, (2, 4) starts at byte 56. The cast makes the arithmetic run in size_t. Both
// coordinates must lie inside the image, as no range is tested here.
Rgba pixelAt(const RgbaImage& image, int x, int y) {
    const std::uint8_t* p = &image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

// The colour types are PNG's own numbers: 0 grey, 2 RGB, 3 palette, 4 grey with alpha, 6 RGBA.
// Palette, transparency and interlacing keep their defaults until a case sets them.
PngLayout layoutOf(int width, int height, int colorType, int bitDepth) {
    PngLayout layout;
    layout.width = width;
    layout.height = height;
    layout.colorType = colorType;
    layout.bitDepth = bitDepth;
    return layout;
}

// Offset of a chunk's type field, or npos.
std::size_t findChunk(const Bytes& bytes, const char* type) {
    // Starts past the 8-byte signature. The bound guarantees that the length and type fields can
    // both be read before either is touched.
    for (std::size_t i = 8; i + 8 <= bytes.size();) {
        const std::uint32_t length =
            (bytes[i] << 24) | (bytes[i + 1] << 16) | (bytes[i + 2] << 8) | bytes[i + 3];
        if (std::memcmp(&bytes[i + 4], type, 4) == 0) {
            return i + 4;
        }
        // The stored length counts the data alone; the other 12 bytes are the length, type and CRC
        // fields. A 13-byte IHDR at offset 8 therefore leads to offset 33.
        i += 12 + length;
    }
    return std::string::npos;
}

// The chunk must be in the file, because the offset found is used directly.
Bytes withoutChunk(Bytes bytes, const char* type) {
    const std::size_t at = findChunk(bytes, type);
    const std::uint32_t length =
        (bytes[at - 4] << 24) | (bytes[at - 3] << 16) | (bytes[at - 2] << 8) | bytes[at - 1];
    // The erased range runs from the length field, 4 bytes before the type, through the CRC. A
    // 6-byte palette loses 18 bytes, and the remaining chunks still match their own CRCs.
    bytes.erase(bytes.begin() + at - 4, bytes.begin() + at + 8 + length);
    return bytes;
}

// Only chosen pixels are listed in a case; the test compares the dimensions and buffer size
// separately.
struct DecodeCase {
    const char* name;
    Bytes file;
    int width;
    int height;
    std::vector<std::pair<std::pair<int, int>, Rgba>> expected;  // (x, y) -> pixel
};

std::vector<DecodeCase> decodeCases() {
    std::vector<DecodeCase> cases;
    // Rows differ in colour and columns in alpha, so a flipped image shows blue at (0, 0) and a
    // mirrored one shows alpha 0 at (1, 1).
    cases.push_back({"Rgba8TopRowFirst",
                     testing::encodeRgba(2, 2,
                                         [](int x, int y) {
                                             return y == 0
                                                        ? Rgba{255, 0, 0, 255}
                                                        : Rgba{0, 0, 255,
                                                               static_cast<std::uint8_t>(x * 100)};
                                         }),
                     2,
                     2,
                     {{{0, 0}, {255, 0, 0, 255}}, {{1, 1}, {0, 0, 255, 100}}}});
    // Colour type 2 carries no alpha sample, so the decoder has to supply 255.
    cases.push_back({"Rgb8IsOpaque",
                     encodePng(layoutOf(1, 1, 2, 8), {{10, 20, 30}}),
                     1,
                     1,
                     {{{0, 0}, {10, 20, 30, 255}}}});
    // A 16-bit sample is stored high byte first: the pair 0xAB, 0xCD comes out as 0xAB.
    cases.push_back(
        {"Rgba16KeepsTheHighBytes",
         encodePng(layoutOf(1, 1, 6, 16), {{0xAB, 0xCD, 0x12, 0x34, 0x56, 0x78, 0x80, 0}}),
         1,
         1,
         {{{0, 0}, {0xAB, 0x12, 0x56, 0x80}}}});
    cases.push_back({"Grey8",
                     encodePng(layoutOf(2, 1, 0, 8), {{0, 200}}),
                     2,
                     1,
                     {{{1, 0}, {200, 200, 200, 255}}}});
    // One byte holds eight pixels, the leftmost in the highest bit. The leading bits 1 and 0 must
    // be stretched to 255 and 0, not kept as 1 and 0.
    cases.push_back({"Grey1Bit",
                     encodePng(layoutOf(8, 1, 0, 1), {{0b10100000}}),
                     8,
                     1,
                     {{{0, 0}, {255, 255, 255, 255}}, {{1, 0}, {0, 0, 0, 255}}}});
    cases.push_back({"GreyWithAlpha",
                     encodePng(layoutOf(1, 1, 4, 8), {{90, 40}}),
                     1,
                     1,
                     {{{0, 0}, {90, 90, 90, 40}}}});
    {
        PngLayout layout = layoutOf(2, 1, 3, 8);
        layout.palette = {255, 0, 0, 0, 255, 0};
        layout.transparency = {128};  // entry 0 half transparent, entry 1 opaque
        cases.push_back({"PaletteWithTransparency",
                         encodePng(layout, {{0, 1}}),
                         2,
                         1,
                         {{{0, 0}, {255, 0, 0, 128}}, {{1, 0}, {0, 255, 0, 255}}}});
    }
    {
        // Two indexes share a byte, high half first. 0x10 is index 1 and then index 0, so the
        // colours appear in the reverse of palette order.
        PngLayout layout = layoutOf(2, 1, 3, 4);
        layout.palette = {1, 2, 3, 4, 5, 6};
        cases.push_back({"Palette4Bit",
                         encodePng(layout, {{0x10}}),
                         2,
                         1,
                         {{{0, 0}, {4, 5, 6, 255}}, {{1, 0}, {1, 2, 3, 255}}}});
    }
    {
        // For grey images the transparency is a sample value to match, not a table of alphas.
        // Sample 7 equals the key and gets alpha 0 but keeps its grey; 8 stays opaque.
        PngLayout layout = layoutOf(2, 1, 0, 8);
        layout.transparency = {7};
        cases.push_back({"GreyColourKey",
                         encodePng(layout, {{7, 8}}),
                         2,
                         1,
                         {{{0, 0}, {7, 7, 7, 0}}, {{1, 0}, {8, 8, 8, 255}}}});
    }
    {
        // Nine pixels a side reach past one 8 by 8 interlace tile. Of the pixels compared below,
        // (0, 0) and (8, 8) arrive in the first pass and (5, 3) in the last.
        PngLayout layout = layoutOf(9, 9, 2, 8);
        layout.interlaced = true;
        std::vector<Bytes> rows(9);
        for (int y = 0; y < 9; ++y) {
            for (int x = 0; x < 9; ++x) {
                // Red encodes x and green encodes y, so a pixel put in the wrong place has the
                // wrong colour. The largest value, 8 * 20 = 160, still fits a byte.
                rows[y].insert(rows[y].end(), {static_cast<std::uint8_t>(x * 20),
                                               static_cast<std::uint8_t>(y * 20), 77});
            }
        }
        cases.push_back({"InterlacedRgb",
                         encodePng(layout, rows),
                         9,
                         9,
                         {{{0, 0}, {0, 0, 77, 255}},
                          {{5, 3}, {100, 60, 77, 255}},
                          {{8, 8}, {160, 160, 77, 255}}}});
    }
    return cases;
}

TEST(DecodePng, EveryLayoutBecomesRgba8) {
    for (const DecodeCase& c : decodeCases()) {
        SCOPED_TRACE(c.name);
        RgbaImage image;
        ASSERT_TRUE(decodePng(c.file.data(), c.file.size(), kMaxImageSide, image));
        EXPECT_EQ(image.width, c.width);
        EXPECT_EQ(image.height, c.height);
        // This must be fatal: pixelAt indexes the buffer unchecked, so a short one would be read
        // past its end.
        ASSERT_EQ(image.pixels.size(), static_cast<std::size_t>(c.width * c.height * 4));
        for (const auto& [at, pixel] : c.expected) {
            EXPECT_EQ(pixelAt(image, at.first, at.second), pixel)
                << "at " << at.first << "," << at.second;
        }
    }
}

struct FailureCase {
    const char* name;
    Bytes file;
};

std::vector<FailureCase> failureCases() {
    const Bytes good = testing::encodeRgba(16, 16, [](int x, int y) {
        return Rgba{static_cast<std::uint8_t>(x * 16), static_cast<std::uint8_t>(y * 16), 0, 255};
    });
    Bytes badCrc = good;
    // The chunk's data begins 4 bytes after the type offset, so this alters the third data byte.
    // The stored CRC is left alone and no longer matches.
    badCrc[findChunk(badCrc, "IDAT") + 6] ^= 0x55;
    PngLayout paletted = layoutOf(2, 1, 3, 8);
    paletted.palette = {1, 2, 3, 4, 5, 6};
    // The 20-byte cut falls inside the IHDR data, which spans bytes 16 to 28. The image that is
    // too wide exceeds the limit by a single pixel, which pins the exact bound.
    return {
        {"Empty", {}},
        {"NotAPng", Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!'}},
        {"SignatureOnly", Bytes(good.begin(), good.begin() + 8)},
        {"TruncatedInTheHeader", Bytes(good.begin(), good.begin() + 20)},
        {"TruncatedInTheData", Bytes(good.begin(), good.begin() + good.size() / 2)},
        {"BadCrcInTheData", badCrc},
        {"Declares60000Square", testing::pngHeaderOnly(60000, 60000)},
        {"DeclaresZeroWidth", testing::pngHeaderOnly(0, 16)},
        {"WiderThanTheLimit", testing::encodeRgba(kMaxImageSide + 1, 1,
                                                  [](int, int) {
                                                      return Rgba{1, 2, 3, 4};
                                                  })},
        {"PaletteWithoutPlte", withoutChunk(encodePng(paletted, {{0, 1}}), "PLTE")},
    };
}

TEST(DecodePng, DamagedOrHostileFilesFailCleanly) {
    for (const FailureCase& c : failureCases()) {
        SCOPED_TRACE(c.name);
        RgbaImage image;
        image.width = 3;  // whatever was there is cleared
        // The empty case passes a size of 0, and its data pointer may be null, so decodePng has to
        // refuse it without reading.
        EXPECT_FALSE(decodePng(c.file.data(), c.file.size(), kMaxImageSide, image));
        EXPECT_EQ(image.width, 0);
        EXPECT_TRUE(image.pixels.empty());
    }
}

// The limit is inclusive: a width of 64 fails at 63 and passes at 64. The height of 8 is under
// both limits, so the width alone decides.
TEST(DecodePng, TheCallerCanLowerTheSizeLimit) {
    const Bytes file = testing::encodeRgba(64, 8, [](int, int) { return Rgba{0, 0, 0, 255}; });
    RgbaImage image;
    EXPECT_FALSE(decodePng(file.data(), file.size(), 63, image));
    EXPECT_TRUE(decodePng(file.data(), file.size(), 64, image));
}

TEST(LoadPngFile, MissingFilesAndFoldersFail) {
    RgbaImage image;
    EXPECT_FALSE(loadPngFile("/nonexistent/quillmere.png", kMaxImageSide, image));
    // On Linux fopen can open a folder for reading and only the read then fails, which makes this
    // a different path from a missing file.
    EXPECT_FALSE(loadPngFile("/tmp", kMaxImageSide, image));
    const std::string path = ::testing::TempDir() + "quillmere_fixture.png";
    testing::writeFile(path, testing::encodeRgba(3, 5, [](int, int) { return Rgba{9, 8, 7, 6}; }));
    // Unequal sides would expose a swapped width and height, and (2, 4) is the last pixel of the
    // image.
    ASSERT_TRUE(loadPngFile(path, kMaxImageSide, image));
    EXPECT_EQ(image.width, 3);
    EXPECT_EQ(image.height, 5);
    EXPECT_EQ(pixelAt(image, 2, 4), (Rgba{9, 8, 7, 6}));
}

}  // namespace
}  // namespace quill
