// SPDX-License-Identifier: MIT
#include "render/board_scene.h"

#include "game/board.h"
#include "game/drag_selection.h"
#include "render/gl.h"
#include "render/screen_panels.h"
#include "render/sprite_state.h"
#include "render/sprites.h"

namespace quill {

// While the sprites are missing, every kind gets kNoList, so callers need no null check of their
// own.
int spriteListOf(int kind) {
    const SpriteSet* set = sprites();
    if (set == nullptr) {
        return kNoList;
    }
    switch (kind) {
        case White:
            return set->whiteDiskList;
        case Black:
            return set->blackDiskList;
        case Mixed:
            return set->halfDiskList;
        case HalfBlack:
            return set->halfBlackDiskList;
        case HalfWhite:
            return set->halfWhiteDiskList;
        default:
            return kNoList;
    }
}

// Expects the sprite state to be on already: drawBoard and drawDragPreview switch it on once
// around all their pieces.
void Board::drawPiece(int col, int row, int kind) const {
    if (kind == Empty) {
        return;
    }
    const WorldPoint centre = cellCentre(col, row);
    glPushMatrix();
    // The move comes before the scale so that the centre stays in world units; the other way
    // round, a centre at x = 10 would land at 65.
    glTranslatef(centre.x, centre.y, 0);
    glPushMatrix();
    glScalef(kPieceSize, kPieceSize, 1);
    callSprite(spriteListOf(kind));
    glPopMatrix();
    glPopMatrix();
}

// Kind by kind: pieces never overlap, so the order does not change the
// picture, and each kind's sprites follow one another (the browser draws a
// kind's pieces together).
void Board::drawBoard() const {
    spriteStateOn();
    // Starts just past Empty, so a kind is drawn here only if its value lies between Empty and
    // kPieceKindCount.
    for (int kind = Empty + 1; kind < kPieceKindCount; ++kind) {
        for (int row = 0; row < kBoardSize; ++row) {
            for (int col = 0; col < kBoardSize; ++col) {
                if (kindAt({col, row}) == kind)
                    drawPiece(col, row, kind);
            }
        }
    }
    spriteStateOff();
}

void drawGridOverlay() {
    spriteStateOn();
    glPushMatrix();
    // 37.5 is half of kBoardSpriteSize, so the two have to change together.
    glTranslatef(0, 37.5f, 0);
    glScalef(kBoardSpriteSize, kBoardSpriteSize, 1);
    callSprite(sprites() ? sprites()->gridList : kNoList);
    glPopMatrix();
    spriteStateOff();
}

void drawGameScene() {
    screenPanels().drawBackground();
    board.drawBoard();
    // The preview draws pieces again on cells drawBoard has already filled, so it has to come
    // after it to show the release's result.
    dragSelection.drawDragPreview();
    drawGridOverlay();
}

}  // namespace quill
