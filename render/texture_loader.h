// SPDX-License-Identifier: MIT
#pragma once
// Loading a PNG file into a new GL texture, ready to be stretched over a sprite.

namespace quill {

// Builds a mipmapped RGBA texture from the file, clamped on s and t with
// linear filtering, the image's top row at t = 0. Returns the texture's name,
// or 0 when the file is missing, unreadable, not a PNG, damaged, or larger
// than the GL or the game accepts. Needs a current GL context.
unsigned int loadTexture(const char* path);

}  // namespace quill
