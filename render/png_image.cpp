// SPDX-License-Identifier: MIT
#include "render/png_image.h"

#include <png.h>

#include <cstdio>
#include <cstring>

namespace quill {
namespace {

struct MemoryReader {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t offset;
};

void readFromMemory(png_structp png, png_bytep out, png_size_t count) {
    auto* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
    if (count > reader->size - reader->offset) {
        png_error(png, "truncated image");
    }
    std::memcpy(out, reader->data + reader->offset, count);
    reader->offset += count;
}

// libpng reports errors by long jump into the function that set the jump
// buffer. The two functions below are the only ones that do so; they hold no
// objects with destructors, so a jump out of libpng skips nothing.

// Bad images are expected (the game draws a plain square instead), so
// neither errors nor warnings are printed.
[[noreturn]] void failQuietly(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}
void ignoreWarning(png_structp, png_const_charp) {}

// Reads the header and sets up the conversion to RGBA8. False on a bad header
// or a size out of range.
bool readHeader(png_structp png, png_infop info, int maxSide, png_uint_32* width,
                png_uint_32* height) {
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    png_set_user_limits(png, static_cast<png_uint_32>(maxSide), static_cast<png_uint_32>(maxSide));
    png_read_info(png, info);
    *width = png_get_image_width(png, info);
    *height = png_get_image_height(png, info);
    if (*width == 0 || *height == 0 || *width > static_cast<png_uint_32>(maxSide) ||
        *height > static_cast<png_uint_32>(maxSide)) {
        return false;
    }
    const int colorType = png_get_color_type(png, info);
    png_set_expand(png);  // palette to RGB, grey below 8 bits to 8, tRNS to alpha
    png_set_strip_16(png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) {
        png_set_gray_to_rgb(png);
    }
    png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);  // no effect when alpha is already there
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    return png_get_rowbytes(png, info) == static_cast<png_size_t>(*width) * 4;
}

bool readRows(png_structp png, png_infop info, png_bytepp rows) {
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    png_read_image(png, rows);
    png_read_end(png, info);
    return true;
}

}  // namespace

bool decodePng(const std::uint8_t* data, std::size_t size, int maxSide, RgbaImage& image) {
    clearImage(image);
    if (data == nullptr || size < 8 || png_sig_cmp(data, 0, 8) != 0 || maxSide <= 0) {
        return false;
    }
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, failQuietly, ignoreWarning);
    if (png == nullptr) {
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    MemoryReader reader{data, size, 0};
    png_set_read_fn(png, &reader, readFromMemory);

    png_uint_32 width = 0;
    png_uint_32 height = 0;
    bool ok = readHeader(png, info, maxSide, &width, &height);
    if (ok) {
        image.width = static_cast<int>(width);
        image.height = static_cast<int>(height);
        image.pixels.resize(static_cast<std::size_t>(width) * height * 4);
        std::vector<png_bytep> rows(height);
        for (png_uint_32 y = 0; y < height; ++y) {
            rows[y] = image.pixels.data() + static_cast<std::size_t>(y) * width * 4;
        }
        ok = readRows(png, info, rows.data());
    }
    png_destroy_read_struct(&png, &info, nullptr);
    if (!ok) {
        clearImage(image);
    }
    return ok;
}

}  // namespace quill
