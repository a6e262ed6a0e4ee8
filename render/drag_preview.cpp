// SPDX-License-Identifier: MIT
// The drag preview: marks on the anchor, hover and mirror cells, a line from
// the pointer through the anchor to the pointer's mirror image, and the
// pieces the release would leave. Between drags, the cell under the pointer
// is marked.

#include "game/board.h"
#include "game/drag_selection.h"
#include "game/game_phase.h"
#include "render/board_scene.h"
#include "render/drag_line.h"
#include "render/gl.h"
#include "render/sprite_state.h"
#include "render/sprites.h"

namespace quill {
namespace {

void drawCellMark(CellCoord cell, int list) {
    const WorldPoint centre = cellCentre(cell.col, cell.row);
    glPushMatrix();
    glTranslatef(centre.x, centre.y, 0);
    glScalef(kCellMarkSize, kCellMarkSize, 1);
    callSprite(list);
    glPopMatrix();
}

int anchorMark() {
    return sprites() ? sprites()->overlay2List : kNoList;
}
int targetMark() {
    return sprites() ? sprites()->overlay1List : kNoList;
}

void drawPieceAt(CellCoord cell, PieceKind kind) {
    board.drawPiece(cell.col, cell.row, kind);
}

}  // namespace

void DragSelection::drawDragPreview() const {
    spriteStateOn();
    if (hasAnchor()) {
        drawCellMark(anchor(), anchorMark());
        const WorldPoint pointer{pointerX, pointerY};
        const WorldPoint centre{anchorCentreX, anchorCentreY};
        const WorldPoint mirrorPointer{mirrorPointerX, mirrorPointerY};
        if (!anchor().isOnBoard()) {
            // Pressed at the window's right or bottom edge: there is no cell
            // to read, so the mark alone is shown.
        } else if (hover() == anchor()) {
            drawPieceAt(anchor(), board.kindAt(anchor()));
        } else if (!hover().isOnBoard()) {
            // Nothing more while the pointer is past the board.
        } else if (mirror().isOnBoard()) {
            const WorldPoint line[] = {pointer, centre, mirrorPointer};
            drawDragLine(line, 3);
            drawCellMark(hover(), targetMark());
            drawCellMark(mirror(), targetMark());
            if (board.kindAt(hover()) == Empty && board.kindAt(mirror()) == Empty) {
                drawPieceAt(anchor(), board.kindAt(anchor()));
            } else {
                const PullResult result = board.pullBetween(hover(), mirror());
                drawPieceAt(anchor(), result.anchorKind);
                drawPieceAt(hover(), result.hoverKind);
                drawPieceAt(mirror(), result.mirrorKind);
            }
        } else if (anchorRow == kTopRow || anchorRow == kBottomRow) {
            const WorldPoint line[] = {pointer, centre};
            drawDragLine(line, 2);
            drawCellMark(hover(), targetMark());
            if (board.kindAt(hover()) == Empty) {
                drawPieceAt(anchor(), board.kindAt(anchor()));
            } else {
                const PullResult result = pullRule(board.kindAt(hover()), Empty);
                drawPieceAt(anchor(), result.anchorKind);
                drawPieceAt(hover(), result.hoverKind);
            }
        }
    } else if (hover().isOnBoard()) {
        drawCellMark(hover(), targetMark());
        drawPieceAt(hover(), board.kindAt(hover()));
    }
    spriteStateOff();
}

}  // namespace quill
