// SPDX-License-Identifier: MIT
// The committed hostile PNG files (tests/fixtures/hostile, made by
// make_hostile_pngs.py): each loads or is refused cleanly, and none of them
// can make the loader reach for a large amount of memory.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <string>

#include "render/png_image.h"

namespace quill {
namespace {

enum Outcome { Loads, Refused, Either };

struct HostileCase {
    const char* file;
    Outcome outcome;
    int width = 0;
    int height = 0;
};

const HostileCase kCases[] = {
    {"valid_rgba.png", Loads, 32, 32},
    {"interlaced_rgba.png", Loads, 13, 11},
    {"rgba_16_bit.png", Loads, 8, 8},
    {"grey_2_bit.png", Loads, 16, 4},
    {"palette_with_trns.png", Loads, 8, 8},
    {"grey_with_trns.png", Loads, 8, 8},
    {"palette_index_past_plte.png", Either},
    {"truncated_in_data.png", Refused},
    {"truncated_in_header.png", Refused},
    {"bad_crc.png", Refused},
    {"declares_60000_square.png", Refused},
    {"declares_4097_wide.png", Refused},
    {"zero_width.png", Refused},
    {"zero_height.png", Refused},
    {"palette_without_plte.png", Refused},
    {"not_zlib_data.png", Refused},
    {"too_little_data.png", Refused},
    {"lying_chunk_length.png", Refused},
    {"missing_iend.png", Refused},
    {"not_a_png.png", Refused},
    {"empty.png", Refused},
};

long peakResidentKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

TEST(HostileImages, EachLoadsOrIsRefusedCleanly) {
    const long peakBefore = peakResidentKiB();
    for (const HostileCase& c : kCases) {
        SCOPED_TRACE(c.file);
        RgbaImage image;
        const bool loaded =
            loadPngFile(std::string(QUILLMERE_HOSTILE_DIR "/") + c.file, kMaxImageSide, image);
        if (c.outcome != Either) {
            EXPECT_EQ(loaded, c.outcome == Loads);
        }
        if (loaded) {
            EXPECT_EQ(image.pixels.size(),
                      static_cast<std::size_t>(image.width) * image.height * 4);
        } else {
            EXPECT_TRUE(image.pixels.empty());
        }
        if (c.outcome == Loads) {
            EXPECT_EQ(image.width, c.width);
            EXPECT_EQ(image.height, c.height);
        }
    }
    // The largest image here that may load is 32x32; a loader that believed
    // the 60000x60000 header would have needed gigabytes.
    EXPECT_LT(peakResidentKiB() - peakBefore, 64 * 1024);
}

TEST(HostileImages, TransparencyChunksBecomeAlpha) {
    RgbaImage image;
    ASSERT_TRUE(loadPngFile(QUILLMERE_HOSTILE_DIR "/palette_with_trns.png", kMaxImageSide, image));
    // Pixel (x, y) uses palette entry (x + y) % 3, whose alphas are 0, 128 and 255.
    EXPECT_EQ(image.pixels[3], 0);
    EXPECT_EQ(image.pixels[4 + 3], 128);
    EXPECT_EQ(image.pixels[8 + 3], 255);
    ASSERT_TRUE(loadPngFile(QUILLMERE_HOSTILE_DIR "/grey_with_trns.png", kMaxImageSide, image));
    EXPECT_EQ(image.pixels[5 * 4 + 3], 0);  // grey 5 is the transparent key
    EXPECT_EQ(image.pixels[4 * 4 + 3], 255);
}

TEST(HostileImages, InterlacedPixelsLandWhereTheyBelong) {
    RgbaImage image;
    ASSERT_TRUE(loadPngFile(QUILLMERE_HOSTILE_DIR "/interlaced_rgba.png", kMaxImageSide, image));
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            for (int c = 0; c < 4; ++c) {
                ASSERT_EQ(image.pixels[(y * image.width + x) * 4 + c],
                          (x * 37 + y * 11 + c * 5) & 0xFF)
                    << x << "," << y << " channel " << c;
            }
        }
    }
}

}  // namespace
}  // namespace quill
