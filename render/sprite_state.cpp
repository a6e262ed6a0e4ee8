// SPDX-License-Identifier: MIT
#include "render/sprite_state.h"

#include "render/gl.h"

namespace quill {

// Switches the GL state for sprite drawing on and off again; spriteStateOff leaves the matrix
// mode, the blend function and the alpha function as they were set.
void enableSpriteBlending() {
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GREATER, 0);
}

void spriteStateOn() {
    enableSpriteBlending();
    glMatrixMode(GL_MODELVIEW);
}

void spriteStateOff() {
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    glColor4f(1, 1, 1, 1);
}

}  // namespace quill
