// SPDX-License-Identifier: MIT
#include "app/window_identity.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <utility>

namespace quill {
namespace {

// The largest icon the window offers; none of the built-in files is larger.
constexpr int kMaxIconSide = 256;

}  // namespace

// Packs the images end to end with no separator: each width and height tell a reader where the
// next image starts. A 16 by 16 image takes 2 + 256 = 258 values.
std::vector<unsigned long> netWmIcon(const std::vector<RgbaImage>& images) {
    std::vector<unsigned long> property;
    for (const RgbaImage& image : images) {
        const std::size_t pixels = static_cast<std::size_t>(image.width) * image.height;
        // A size that disagreed with the pixel data would shift every image after it, so such an
        // image is left out whole.
        if (image.width <= 0 || image.height <= 0 || image.pixels.size() != pixels * 4) {
            continue;
        }
        property.push_back(static_cast<unsigned long>(image.width));
        property.push_back(static_cast<unsigned long>(image.height));
        for (std::size_t i = 0; i < pixels; ++i) {
            const std::uint8_t* rgba = &image.pixels[i * 4];
            // Alpha moves from last to first: bytes 11 22 33 44 (hex) become 0x44112233. Each byte
            // is widened before its shift because an alpha of 128 or more would not fit an int.
            property.push_back(static_cast<unsigned long>(rgba[3]) << 24 |
                               static_cast<unsigned long>(rgba[0]) << 16 |
                               static_cast<unsigned long>(rgba[1]) << 8 | rgba[2]);
        }
    }
    return property;
}

void setWindowIdentity(Display* display, unsigned long window) {
    // Xlib only reads the class hint, though its fields are not const.
    char name[] = "quillmere";
    char windowClass[] = "Quillmere";
    XClassHint classHint{name, windowClass};
    XSetClassHint(display, window, &classHint);

    std::vector<RgbaImage> images;
    for (const EmbeddedFile& file : windowIconFiles()) {
        RgbaImage image;
        // An icon that fails to decode is dropped and the others still count.
        if (decodePng(file.data, file.size, kMaxIconSide, image)) {
            images.push_back(std::move(image));
        }
    }
    const std::vector<unsigned long> icon = netWmIcon(images);
    if (!icon.empty()) {
        // The length is in 32-bit items, not bytes, even where unsigned long is 64 bits wide.
        XChangeProperty(display, window, XInternAtom(display, "_NET_WM_ICON", False), XA_CARDINAL,
                        32, PropModeReplace, reinterpret_cast<const unsigned char*>(icon.data()),
                        static_cast<int>(icon.size()));
    }
    XFlush(display);
}

}  // namespace quill
