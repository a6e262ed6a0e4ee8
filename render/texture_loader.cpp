// SPDX-License-Identifier: MIT
#include "render/texture_loader.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "render/gl.h"
#include "render/png_image.h"

namespace quill {
namespace {

bool isPowerOfTwo(int n) {
    return n > 0 && (n & (n - 1)) == 0;
}

// One mipmap level from the one above it, texel for texel what GLU's
// gluBuild2DMipmaps makes of a power-of-two RGBA8 image: the rounded mean of
// each 2x2 block, or the truncated mean of each pair once one side is down
// to a single texel.
void halveLevel(const std::uint8_t* from, int width, int height, std::uint8_t* to) {
    if (width > 1 && height > 1) {
        const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
        for (int y = 0; y < height / 2; ++y) {
            const std::uint8_t* top = from + 2 * y * rowBytes;
            const std::uint8_t* bottom = top + rowBytes;
            for (int x = 0; x < width / 2; ++x, top += 8, bottom += 8) {
                for (int c = 0; c < 4; ++c) {
                    *to++ = static_cast<std::uint8_t>(
                        (top[c] + top[c + 4] + bottom[c] + bottom[c + 4] + 2) / 4);
                }
            }
        }
        return;
    }
    const int pairs = std::max(width, height) / 2;  // a single row or a single column
    for (int i = 0; i < pairs; ++i, from += 8) {
        for (int c = 0; c < 4; ++c) {
            *to++ = static_cast<std::uint8_t>((from[c] + from[c + 4]) / 2);
        }
    }
}

// Uploads a power-of-two image and every level below it, down to 1x1. The
// levels are built in one buffer. The internal format GL_RGBA keeps each
// channel's 8 bits as the file has them, and WebGL takes it too (where
// GL_RGBA8 would leave the texture blank).
void uploadWithMipmaps(const RgbaImage& image) {
    int width = image.width;
    int height = image.height;
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 image.pixels.data());
    std::size_t belowBytes = 0;
    for (int w = width, h = height; w > 1 || h > 1;) {
        w = std::max(w / 2, 1);
        h = std::max(h / 2, 1);
        belowBytes += static_cast<std::size_t>(w) * h * 4;
    }
    std::vector<std::uint8_t> levels(belowBytes);
    const std::uint8_t* above = image.pixels.data();
    std::uint8_t* next = levels.data();
    for (int level = 1; width > 1 || height > 1; ++level) {
        halveLevel(above, width, height, next);
        width = std::max(width / 2, 1);
        height = std::max(height / 2, 1);
        glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     next);
        above = next;
        next += static_cast<std::size_t>(width) * height * 4;
    }
}

}  // namespace

unsigned int loadTexture(const char* path) {
    GLint glMaxSide = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &glMaxSide);
    // Kept from call to call: start-up decodes every image into the same
    // buffer instead of mapping and faulting in fresh memory for each.
    static RgbaImage image;
    if (!loadPngFile(path, std::min<int>(glMaxSide, kMaxImageSide), image)) {
        return 0;
    }
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    if (isPowerOfTwo(image.width) && isPowerOfTwo(image.height)) {
        // All the artwork: the levels built here, without GLU's generic
        // pixel-format machinery and its copies of every level.
        uploadWithMipmaps(image);
    } else {
        // Other sizes GLU first rescales to a power of two; left to it.
        gluBuild2DMipmaps(GL_TEXTURE_2D, GL_RGBA, image.width, image.height, GL_RGBA,
                          GL_UNSIGNED_BYTE, image.pixels.data());
    }
    return texture;
}

}  // namespace quill
