// SPDX-License-Identifier: MIT
#include "render/sprites.h"

#include "render/gl.h"
#include "render/texture_loader.h"

namespace quill {

std::unique_ptr<SpriteSet> spriteSetHolder;

void makeQuadList(int& listSlot, int& textureSlot, const char* path) {
    if (listSlot >= 0) {
        return;
    }
    if (textureSlot < 0) {
        // Loaded before the list is opened, so no loader call is compiled into it.
        textureSlot = static_cast<int>(loadTexture(path));
    }
    listSlot = static_cast<int>(glGenLists(1));
    glNewList(static_cast<GLuint>(listSlot), GL_COMPILE);
    // The slot holds a texture name by now; 0, a failed load, binds no texture.
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(textureSlot));
    // Counter-clockwise from the camera, the image's top row along the top edge.
    glBegin(GL_QUADS);
    glTexCoord2f(0, 1);
    glVertex2f(-0.5f, -0.5f);
    glTexCoord2f(1, 1);
    glVertex2f(0.5f, -0.5f);
    glTexCoord2f(1, 0);
    glVertex2f(0.5f, 0.5f);
    glTexCoord2f(0, 0);
    glVertex2f(-0.5f, 0.5f);
    glEnd();
    glEndList();
}

void SpriteSet::loadSprites() {
    struct Sprite {
        int& list;
        const char* path;
    };
    const Sprite table[] = {
        {blackDiskList, "./images/black_disk.png"},
        {whiteDiskList, "./images/white_disk.png"},
        {halfDiskList, "./images/half_disk.png"},
        {halfWhiteDiskList, "./images/half_white_disk.png"},
        {halfBlackDiskList, "./images/half_black_disk.png"},
        {gridList, "./images/grid.png"},
        {overlay1List, "./images/overlay1.png"},
        {overlay2List, "./images/overlay2.png"},
    };
    for (const Sprite& sprite : table) {
        sprite.list = kNoList;
    }
    for (const Sprite& sprite : table) {
        int texture = kNoTexture;
        makeQuadList(sprite.list, texture, sprite.path);
    }
}

void callSprite(int list) {
    if (list >= 0) {
        glCallList(static_cast<GLuint>(list));
    }
}

}  // namespace quill
