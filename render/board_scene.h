// SPDX-License-Identifier: MIT
#pragma once
// The game scene: background, pieces, drag preview and grid, in that order.

namespace quill {

constexpr float kPieceSize = 6.5f;          // a piece leaves about 0.92 units free on each side
constexpr float kCellMarkSize = 8.333333f;  // a cell mark covers its whole cell
constexpr float kBoardSpriteSize = 75.0f;   // panels and the grid cover the board square

// The grid image over the whole board, above everything else.
void drawGridOverlay();
// The whole scene; the camera must already be applied.
void drawGameScene();

// The sprite of a piece kind, or no list for Empty and unknown values.
int spriteListOf(int kind);

}  // namespace quill
