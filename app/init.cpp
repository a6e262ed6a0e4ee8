// SPDX-License-Identifier: MIT
// The one-time set-up, run after the window exists and before the main loop.

#include "app/callbacks.h"
#include "game/game_phase.h"
#include "render/gl.h"
#include "render/screen_panels.h"
#include "render/sprites.h"
#include "sound/music_player.h"

namespace quill {

bool withMusic = true;

void setRenderState() {
    // Everything lies in the plane z = 0, so with a less-or-equal depth test
    // the drawing order decides what is on top.
    glShadeModel(GL_FLAT);
    glPolygonMode(GL_FRONT, GL_FILL);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    glEnable(GL_CULL_FACE);
    glFrontFace(GL_CCW);
    glCullFace(GL_BACK);
    glClearDepth(1.0);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_DEPTH_TEST);
    glClearColor(1, 1, 1, 1);
    glEnable(GL_LINE_SMOOTH);
    glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
}

void initOnce() {
    setRenderState();
    ScreenPanels& panels = screenPanels();
    panels.loadPanels();
    panels.setPanelRect(75, 37.5, 0, -37.5);
    if (withMusic) {
        musicPlayer().initAudio();
    }
    spriteSetHolder = std::make_unique<SpriteSet>();
    spriteSetHolder->loadSprites();
    if (withMusic) {
        musicPlayer().playMusic("./audio/backgroundmusic.mp3");
    }
    gamePhase = Title;
}

}  // namespace quill
