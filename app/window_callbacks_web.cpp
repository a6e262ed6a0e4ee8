// SPDX-License-Identifier: MIT
// The browser's twin of window_callbacks.cpp. A page cannot close itself, so
// Escape ends the game instead: the music and the computer stop, the canvas
// takes no more input and draws no more frames, and the page says how to
// start a new game.

#include <emscripten.h>

#include <array>
#include <chrono>
#include <optional>

#include "app/callbacks.h"
#include "app/page_web.h"
#include "app/turn_cursor.h"
#include "app/view_camera.h"
#include "game/board.h"
#include "game/drag_selection.h"
#include "game/game_phase.h"
#include "players/other_side.h"
#include "render/gl.h"
#include "render/sprites.h"
#include "sound/music_player.h"

namespace quill {
namespace {

constexpr unsigned char kEscape = 27;
bool gameEnded = false;

// What a frame shows: the screen, the board and the drag record. The page
// calls onIdle once a frame of the browser's; the game's frame is drawn
// then when what it shows has changed, and at least every kHeartbeat
// besides, so a board where nothing moves (or the title) costs the browser
// next to nothing.
constexpr auto kHeartbeat = std::chrono::milliseconds(250);
bool frameDue = true;  // a reshape, say: the next idle draws

struct Shown {
    GamePhase phase = Title;
    std::array<int, kBoardSize * kBoardSize> kinds{};
    DragSelection drag;
    bool operator==(const Shown& o) const {
        const DragSelection& a = drag;
        const DragSelection& b = o.drag;
        return phase == o.phase && kinds == o.kinds && a.dragging == b.dragging &&
               a.anchor() == b.anchor() && a.hover() == b.hover() && a.mirror() == b.mirror() &&
               a.pointerX == b.pointerX && a.pointerY == b.pointerY &&
               a.mirrorPointerX == b.mirrorPointerX && a.mirrorPointerY == b.mirrorPointerY;
    }
};

Shown shownNow() {
    Shown now;
    now.phase = gamePhase;
    for (int row = 0; row < kBoardSize; ++row) {
        for (int col = 0; col < kBoardSize; ++col)
            now.kinds[static_cast<std::size_t>(row * kBoardSize + col)] = board.kindAt({col, row});
    }
    now.drag = dragSelection;
    return now;
}

// True when the frame must be drawn again.
bool frameChanged() {
    static std::optional<Shown> last;
    static auto lastDrawn = std::chrono::steady_clock::now();
    const Shown now = shownNow();
    const auto clock = std::chrono::steady_clock::now();
    // The page's benchmark asks for every frame, to time them.
    const bool everyFrame = EM_ASM_INT({ return Module.quillDrawEveryFrame ? 1 : 0; });
    if (!frameDue && !everyFrame && last && *last == now && clock - lastDrawn < kHeartbeat)
        return false;
    frameDue = false;
    last = now;
    lastDrawn = clock;
    return true;
}

void showWhosePressesCount() {
    static TurnCursor cursor;
    if (const auto shape = cursor.change(otherSideKeepsPlayerWaiting())) {
        glutSetCursor(*shape == TurnCursor::Shape::Wait ? GLUT_CURSOR_WAIT : GLUT_CURSOR_INHERIT);
    }
}

}  // namespace

void onReshape(int width, int height) {
    frameDue = true;
    fitToView(width, height);
}

void onDisplay() {
    displayFrame();
    page::frameDrawn();
}

void onIdle() {
    if (!gameEnded) {
        playOtherSide();
        showWhosePressesCount();
        if (const OtherSide* side = otherSide()) {
            page::showClocks(side->clocksAt(OtherSide::Clock::now()));
        }
        if (frameChanged())
            onDisplay();
    }
}

void onKey(unsigned char key, int, int) {
    if (key == kEscape && !gameEnded) {
        onClose();
    } else if (!gameEnded) {
        keyForOtherSide(key);  // an online game's offers
    }
}

// The page's buttons for an online game's offers press the keys.
extern "C" EMSCRIPTEN_KEEPALIVE void quillPressKey(int key) {
    onKey(static_cast<unsigned char>(key), 0, 0);
}

void ignoreKeyEvent(unsigned char, int, int) {}
void ignoreSpecialKeyEvent(int, int, int) {}

void onClose() {
    gameEnded = true;
    page::stopFrames();
    glutDisplayFunc([] {});  // the last frame stays on the canvas
    glutMouseFunc(nullptr);
    glutMotionFunc(nullptr);
    glutPassiveMotionFunc(nullptr);
    glutKeyboardFunc(nullptr);
    setOtherSide(nullptr);
    musicPlayer().stopMusic();
    spriteSetHolder.reset();
    glutSetCursor(GLUT_CURSOR_INHERIT);
    page::showGameEnded();
}

}  // namespace quill
