// SPDX-License-Identifier: MIT
#include "render/screen_panels.h"

#include <cstdlib>

#include "render/gl.h"
#include "render/sprite_state.h"

namespace quill {

// Builds the three panel sprites and draws them over one shared rectangle. loadPanels needs a
// current GL context and has to run before a draw shows anything, because callSprite skips a list
// that is still negative. setPanelRect stores the edges that drawPanelList turns into a
// translation and a scale around the unit square; the draws built on it differ in the GL state
// they set before and clear after.
void ScreenPanels::loadPanels() {
    // The texture names can be locals, because the compiled list already binds its own texture.
    int backgroundTexture = kNoTexture;
    int titleTexture = kNoTexture;
    int instructionsTexture = kNoTexture;
    makeQuadList(backgroundList, backgroundTexture, "./images/background.png");
    makeQuadList(titleList, titleTexture, "./images/titlescreen.png");
    makeQuadList(instructionsList, instructionsTexture, "./images/instructions.png");
}

void ScreenPanels::setPanelRect(double newTop, double newRight, double newBottom, double newLeft) {
    top = newTop;
    right = newRight;
    bottom = newBottom;
    left = newLeft;
}

void ScreenPanels::drawPanelList(int list) const {
    glPushMatrix();
    // With left 0 and right 640 the centre is 320 and the scale 640, so the square's edges at -0.5
    // and 0.5 land on 0 and 640.
    glTranslatef(static_cast<float>((left + right) * 0.5), static_cast<float>((bottom + top) * 0.5),
                 0);
    // Whole units only, and never mirrored: a negative scale would turn the
    // square's back to the camera and cull it.
    glScalef(static_cast<float>(std::abs(static_cast<int>(left - right))),
             static_cast<float>(std::abs(static_cast<int>(top - bottom))), 1);
    callSprite(list);
    glPopMatrix();
}

void ScreenPanels::drawBackground() const {
    enableSpriteBlending();
    glColor4f(1, 1, 1, 1);
    drawPanelList(backgroundList);
    spriteStateOff();
}

void ScreenPanels::drawOpaquePanel(int list) const {
    glEnable(GL_TEXTURE_2D);
    glColor4f(1, 1, 1, 1);
    drawPanelList(list);
    glDisable(GL_TEXTURE_2D);
    glColor4f(1, 1, 1, 1);
}

ScreenPanels& screenPanels() {
    static ScreenPanels instance;
    return instance;
}

}  // namespace quill
