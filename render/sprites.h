// SPDX-License-Identifier: MIT
#pragma once
// Sprites: display lists that each draw one textured unit square centred on
// the origin, placed and sized by the caller's modelview matrix.

#include <memory>

namespace quill {

constexpr int kNoList = -1;     // a sprite list not built yet
constexpr int kNoTexture = -1;  // a texture slot not loaded yet

// Builds a sprite list into `listSlot` unless it already holds one. When
// `textureSlot` is negative the image at `path` is loaded into it first (0 if
// that fails, which leaves the sprite an untextured square).
void makeQuadList(int& listSlot, int& textureSlot, const char* path);

// The sprites of the board scene: five piece kinds, the grid and two cell marks.
struct SpriteSet {
    int blackDiskList = kNoList;
    int whiteDiskList = kNoList;
    int halfDiskList = kNoList;
    int halfWhiteDiskList = kNoList;
    int halfBlackDiskList = kNoList;
    int gridList = kNoList;
    int overlay1List = kNoList;  // the mark of the hover and mirror cells
    int overlay2List = kNoList;  // the mark of the anchor

    void loadSprites();
};

// The SpriteSet holder: filled at start-up, emptied when the window closes.
// Draws read it through sprites() and draw no sprite while it is empty.
extern std::unique_ptr<SpriteSet> spriteSetHolder;
inline const SpriteSet* sprites() {
    return spriteSetHolder.get();
}

// Calls a sprite list when one is there.
void callSprite(int list);

}  // namespace quill
