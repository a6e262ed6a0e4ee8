// SPDX-License-Identifier: MIT
// Loading images into sprites in a real GL context: good files of every
// layout, bad files that must fail cleanly, and the sprite list builder.

#include <gtest/gtest.h>

#include <string>

#include "app/view_camera.h"
#include "game/board.h"
#include "render/gl.h"
#include "render/png_image.h"
#include "render/sprites.h"
#include "render/texture_loader.h"
#include "support/gl_window.h"

namespace quill {
namespace {

using testing::closeTo;
using testing::Rgba;

// TempDir() already ends in a path separator, so the bare name is simply appended.
std::string fixturePath(const std::string& name) {
    return ::testing::TempDir() + name;
}

// Draws a sprite list over the whole window, textured and unblended.
Rgba drawListAndSample(int list) {
    // The wipe keeps an earlier drawing from being sampled: if the list draws nothing, the centre
    // pixel comes back in the clear colour.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    applyViewCamera();
    // Texturing is switched on around the call and off again afterwards, since GL state outlives
    // this helper and a later draw would otherwise inherit it.
    glEnable(GL_TEXTURE_2D);
    glPushMatrix();
    glTranslatef(0, 37.5f, 0);
    glScalef(75, 75, 1);
    glCallList(static_cast<GLuint>(list));
    glPopMatrix();
    glDisable(GL_TEXTURE_2D);
    return testing::pixelAt(256, 256);
}

// Leaves out one image and checks that its pieces still show, as white squares, while White's
// pieces keep their own colour. The board is drawn twice because the window's usual clear colour
// is white too: only the second pass, over black, tells a white square from an undrawn cell.
TEST(Sprites, AMissingImageDrawsAWhiteSquare) {
    testing::FixtureArt art;
    testing::loadFixtureArt(art, "black_disk.png");
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    applyViewCamera();
    board = Board();
    board.drawBoard();
    EXPECT_PRED2(closeTo, testing::cellPixel(4, 0), testing::kClearWhite);
    glClearColor(0, 0, 0, 1);  // on black, so the white square cannot be the clear colour
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    board.drawBoard();
    // The clear colour is context state shared with the tests that follow, so it goes back to
    // white. This does not touch the pixels already drawn, which the checks below still read.
    glClearColor(1, 1, 1, 1);
    EXPECT_PRED2(closeTo, testing::cellPixel(4, 0), testing::kClearWhite);
    EXPECT_PRED2(closeTo, testing::cellPixel(4, 8), art.solid.at("white_disk.png"));
    // The centre cell is empty at the start, so the black clear colour shows through and confirms
    // that the second pass really ran over black.
    EXPECT_PRED2(closeTo, testing::cellPixel(4, 4, 0, 0), (Rgba{0, 0, 0, 255}));
}

// A list value other than kNoList means the sprite is already built. The image file is real and
// loadable, so a call that went on to load it would show up as a changed texture.
TEST(MakeQuadList, ABuiltListIsLeftAlone) {
    int list = 5;
    int texture = kNoTexture;
    testing::writeFile(fixturePath("skip.png"), testing::encodeRgba(4, 4, [](int, int) {
                           return Rgba{1, 2, 3, 255};
                       }));
    makeQuadList(list, texture, fixturePath("skip.png").c_str());
    EXPECT_EQ(list, 5);
    EXPECT_EQ(texture, kNoTexture);
}

// The path names no file, so the expected colour can only come from the texture passed in. The
// second half passes 0, which is a different value from kNoTexture and so counts as given: still
// no load takes place.
TEST(MakeQuadList, AGivenTextureIsBoundWithoutLoadingAnything) {
    const std::string path = fixturePath("given.png");
    testing::writeFile(path, testing::encodeRgba(4, 4, [](int, int) {
                           return Rgba{40, 90, 160, 255};
                       }));
    int texture = static_cast<int>(loadTexture(path.c_str()));
    ASSERT_GT(texture, 0);
    // The call can write to both of its first two arguments, so the id is copied beforehand for
    // comparison.
    const int given = texture;
    int list = kNoList;
    makeQuadList(list, texture, "/nonexistent/never-read.png");
    EXPECT_EQ(texture, given);
    ASSERT_GE(list, 0);
    EXPECT_PRED2(closeTo, drawListAndSample(list), (Rgba{40, 90, 160, 255}));

    int untextured = 0;  // the default texture: a plain square in the current colour
    int plainList = kNoList;
    makeQuadList(plainList, untextured, "/nonexistent/never-read.png");
    EXPECT_PRED2(closeTo, drawListAndSample(plainList), testing::kClearWhite);
}

// With both values unset, one call loads the file, stores the texture id and builds the list.
TEST(MakeQuadList, LoadsTheImageWhenNoTextureIsGiven) {
    const std::string path = fixturePath("loaded.png");
    testing::writeFile(path, testing::encodeRgba(8, 8, [](int, int) {
                           return Rgba{200, 100, 50, 255};
                       }));
    int list = kNoList;
    int texture = kNoTexture;
    makeQuadList(list, texture, path.c_str());
    EXPECT_GT(texture, 0);
    EXPECT_PRED2(closeTo, drawListAndSample(list), (Rgba{200, 100, 50, 255}));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Rows 0 to 3 of the image are red and rows 4 to 7 blue. The samples at y = 100 and y = 400 fall
// on either side of the window's centre row, 256, so an upside-down load would swap the two
// colours.
TEST(LoadTexture, TheTopRowOfTheFileIsTheTopOfTheSprite) {
    const std::string path = fixturePath("upright.png");
    testing::writeFile(path, testing::encodeRgba(8, 8, [](int, int y) {
                           return y < 4 ? Rgba{255, 0, 0, 255} : Rgba{0, 0, 255, 255};
                       }));
    int list = kNoList;
    int texture = kNoTexture;
    makeQuadList(list, texture, path.c_str());
    // Called for its drawing alone; the centre pixel it returns lies where the two halves meet and
    // is ignored.
    drawListAndSample(list);
    EXPECT_PRED2(closeTo, testing::pixelAt(256, 100), (Rgba{255, 0, 0, 255}));
    EXPECT_PRED2(closeTo, testing::pixelAt(256, 400), (Rgba{0, 0, 255, 255}));
}

// Runs good and bad files through one loop. A load that fails must return 0 and, like one that
// succeeds, leave no GL error behind.
TEST(LoadTexture, LayoutsLoadAndDamagedFilesFail) {
    using testing::PngLayout;
    PngLayout grey16;
    grey16.colorType = 0;
    grey16.bitDepth = 16;
    PngLayout palette;
    palette.colorType = 3;
    palette.palette = {0, 0, 255};
    PngLayout greyAlpha;
    greyAlpha.colorType = 4;
    PngLayout interlaced;
    // A side of 9 takes the image past a single 8 by 8 interlace block. Its rows are 36 bytes
    // long: 9 pixels of 4 bytes.
    interlaced.width = interlaced.height = 9;
    interlaced.interlaced = true;
    const auto good = testing::encodeRgba(16, 16, [](int, int) { return Rgba{5, 6, 7, 255}; });
    std::vector<std::uint8_t> corrupt = good;
    // Flipping all the bits of one byte guarantees that it differs from the original, whatever its
    // value was.
    corrupt[corrupt.size() / 2] ^= 0xff;
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        bool loads;
    };
    // The two size cases differ in kind. "oversized" has only a header claiming 60000 by 60000, so
    // there are no pixels to read, while "overTheLimit" is a complete image just one pixel too
    // wide.
    const Case cases[] = {
        {"grey16", testing::encodePng(grey16, {{0x12, 0x34}}), true},
        {"palette", testing::encodePng(palette, {{0}}), true},
        {"greyAlpha", testing::encodePng(greyAlpha, {{9, 200}}), true},
        {"interlaced",
         testing::encodePng(interlaced, std::vector<std::vector<std::uint8_t>>(
                                            9, std::vector<std::uint8_t>(36, 99))),
         true},
        {"corrupt", corrupt, false},
        {"truncated", std::vector<std::uint8_t>(good.begin(), good.begin() + good.size() / 2),
         false},
        {"oversized", testing::pngHeaderOnly(60000, 60000), false},
        {"overTheLimit",
         testing::encodeRgba(kMaxImageSide + 1, 1,
                             [](int, int) {
                                 return Rgba{0, 0, 0, 0};
                             }),
         false},
        {"notAPng", {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = fixturePath(std::string("layout_") + c.name + ".png");
        testing::writeFile(path, c.bytes);
        const unsigned int texture = loadTexture(path.c_str());
        EXPECT_EQ(texture != 0, c.loads);
        // Reading the error also clears it, so a fault raised by one case is not blamed on the
        // next.
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
    EXPECT_EQ(loadTexture("/nonexistent/missing.png"), 0u);
}

}  // namespace
}  // namespace quill
