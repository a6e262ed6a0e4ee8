// SPDX-License-Identifier: MIT
#include "support/png_writer.h"

#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <ostream>
#include <stdexcept>

namespace quill::testing {
namespace {

// Builds PNG files in memory and writes byte vectors to disk. encodeRgba turns a colour function
// into rows and passes them to encodePng, which has libpng deliver its output through
// appendToVector. pngHeaderOnly assembles its bytes by hand instead, so it can declare a size
// without supplying any pixels. A libpng error during encoding, or a file that cannot be opened,
// becomes a std::runtime_error.
void appendToVector(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// The vector needs no flushing, but a null callback would make libpng fall back on its default,
// which treats the io pointer as a FILE.
void noFlush(png_structp) {}

// PNG stores integers with the highest byte first: 13 becomes 0, 0, 0, 13.
void putBigEndian(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

}  // namespace

void PrintTo(const Rgba& c, std::ostream* os) {
    *os << "(" << int(c.r) << "," << int(c.g) << "," << int(c.b) << "," << int(c.a) << ")";
}

// libpng reads as many rows as layout.height says, whatever rows.size() is, so the caller must
// supply at least that many full scanlines, interlaced or not.
std::vector<std::uint8_t> encodePng(const PngLayout& layout,
                                    const std::vector<std::vector<std::uint8_t>>& rows) {
    std::vector<std::uint8_t> bytes;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back here with a non-zero value, so this must be set
    // before the calls below.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("could not encode the PNG fixture");
    }
    png_set_write_fn(png, &bytes, appendToVector, noFlush);
    png_set_IHDR(png, info, layout.width, layout.height, layout.bitDepth, layout.colorType,
                 layout.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette;
    // An incomplete last triple is dropped: 7 bytes give two colours.
    for (std::size_t i = 0; i + 2 < layout.palette.size(); i += 3) {
        palette.push_back({layout.palette[i], layout.palette[i + 1], layout.palette[i + 2]});
    }
    if (!palette.empty()) {
        png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    }
    std::vector<std::uint8_t> transparency = layout.transparency;
    if (!transparency.empty()) {
        if (layout.colorType == PNG_COLOR_TYPE_PALETTE) {
            png_set_tRNS(png, info, transparency.data(), static_cast<int>(transparency.size()),
                         nullptr);
        } else {
            // Each byte is one whole sample here: {10, 20, 30} makes red 10, green 20, blue 30,
            // and a grey image uses just the first.
            png_color_16 key{};
            key.gray = key.red = transparency[0];
            key.green = transparency.size() > 1 ? transparency[1] : 0;
            key.blue = transparency.size() > 2 ? transparency[2] : 0;
            png_set_tRNS(png, info, nullptr, 0, &key);
        }
    }
    std::vector<png_bytep> rowPointers;
    for (const auto& row : rows) {
        // These point into the caller's rows without copying; the cast is there because libpng's
        // row table is not const.
        rowPointers.push_back(const_cast<png_bytep>(row.data()));
    }
    png_set_rows(png, info, rowPointers.data());
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return bytes;
}

std::vector<std::uint8_t> encodeRgba(int width, int height,
                                     const std::function<Rgba(int, int)>& colourAt) {
    PngLayout layout;
    layout.width = width;
    layout.height = height;
    std::vector<std::vector<std::uint8_t>> rows(height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Rgba c = colourAt(x, y);
            rows[y].insert(rows[y].end(), {c.r, c.g, c.b, c.a});
        }
    }
    return encodePng(layout, rows);
}

std::vector<std::uint8_t> pngHeaderOnly(std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> bytes = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // The type is kept with the data because the CRC covers both, while the length written before
    // them counts only the 13 data bytes, 4 + 4 + 5.
    std::vector<std::uint8_t> chunk = {'I', 'H', 'D', 'R'};
    putBigEndian(chunk, width);
    putBigEndian(chunk, height);
    chunk.insert(chunk.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA, not interlaced
    putBigEndian(bytes, 13);
    bytes.insert(bytes.end(), chunk.begin(), chunk.end());
    putBigEndian(bytes, static_cast<std::uint32_t>(crc32(0, chunk.data(), chunk.size())));
    return bytes;
}

void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        throw std::runtime_error("cannot write " + path);
    }
    // Empty input still leaves an empty file, since opening has already created or truncated it.
    if (!bytes.empty()) {
        std::fwrite(bytes.data(), 1, bytes.size(), file);
    }
    std::fclose(file);
}

}  // namespace quill::testing
