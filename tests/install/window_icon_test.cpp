// SPDX-License-Identifier: MIT
// The window's icon: the pictures built into the program, and the property
// the desktop reads them from (width, height, then 0xAARRGGBB pixels).

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "app/window_identity.h"
#include "render/png_image.h"

namespace quill {
namespace {

// Checks how RGBA pictures are packed into the flat list of numbers behind the window's icon, and
// which icon files are built into the program. The table rows build small pictures with image(),
// and one parameterized test hands each row's pictures to netWmIcon and compares the whole list. A
// separate test decodes the built-in PNG files and looks at their shape, transparency and order,
// without going through netWmIcon.
RgbaImage image(int width, int height, std::vector<std::uint8_t> pixels) {
    RgbaImage made;
    made.width = width;
    made.height = height;
    made.pixels = std::move(pixels);
    return made;
}

struct IconCase {
    const char* name;
    std::vector<RgbaImage> images;
    std::vector<unsigned long> property;
};

void PrintTo(const IconCase& c, std::ostream* os) {
    *os << c.name;
}

// Pixels come in as R, G, B, A bytes and go out with alpha on top: 0x11, 0x22, 0x33, 0x44 becomes
// 0x44112233. A 2 by 2 picture needs 16 bytes, so the one holding 4 is dropped together with its
// width and height.
const IconCase kIconCases[] = {
    {"NoImagesNoProperty", {}, {}},
    {"ChannelsReorderedToArgb",
     {image(2, 1, {0x11, 0x22, 0x33, 0x44, 0xff, 0x00, 0x00, 0x80})},
     {2, 1, 0x44112233, 0x80ff0000}},
    {"RowsTopFirst",
     {image(1, 2, {0x01, 0x02, 0x03, 0xff, 0x04, 0x05, 0x06, 0x00})},
     {1, 2, 0xff010203, 0x00040506}},
    {"ImagesOneAfterAnother",
     {image(1, 1, {1, 2, 3, 4}), image(1, 1, {5, 6, 7, 8})},
     {1, 1, 0x04010203, 1, 1, 0x08050607}},
    {"AnImageShortOfPixelsIsLeftOut",
     {image(2, 2, {1, 2, 3, 4}), image(1, 1, {5, 6, 7, 8})},
     {1, 1, 0x08050607}},
    {"AnEmptyImageIsLeftOut", {RgbaImage{}, image(1, 1, {5, 6, 7, 8})}, {1, 1, 0x08050607}},
};

class WindowIcon : public testing::TestWithParam<IconCase> {};

TEST_P(WindowIcon, PropertyAsTheRowSays) {
    EXPECT_EQ(netWmIcon(GetParam().images), GetParam().property);
}

INSTANTIATE_TEST_SUITE_P(Table, WindowIcon, testing::ValuesIn(kIconCases),
                         [](const testing::TestParamInfo<IconCase>& row) {
                             return std::string(row.param.name);
                         });

TEST(WindowIconFiles, AreTheGamesIconSmallestFirst) {
    std::vector<int> sides;
    for (const EmbeddedFile& file : windowIconFiles()) {
        RgbaImage decoded;
        ASSERT_TRUE(decodePng(file.data, file.size, kMaxImageSide, decoded));
        EXPECT_EQ(decoded.width, decoded.height);
        // Not a blank square: the tile's rounded corners are (all but) clear,
        // its middle is not.
        EXPECT_LT(decoded.pixels[3], 8);
        // Row times width plus column, at four bytes a pixel: a side of 16 gives (8 * 16 + 8) * 4
        // = 544, with alpha at 547.
        const std::size_t middle =
            (static_cast<std::size_t>(decoded.height / 2) * decoded.width + decoded.width / 2) * 4;
        EXPECT_EQ(decoded.pixels[middle + 3], 255);
        sides.push_back(decoded.width);
    }
    EXPECT_EQ(sides, (std::vector<int>{16, 32, 48, 64, 128}));
}

}  // namespace
}  // namespace quill
