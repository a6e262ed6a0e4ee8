// SPDX-License-Identifier: MIT
// Pointer mapping from window pixels to cells, and the drag record's life.

#include <gtest/gtest.h>

#include "game/board.h"
#include "game/drag_selection.h"
#include "game/game_phase.h"
#include "input/pointer_state.h"
#include "input/view.h"
#include "support/fresh_game.h"

namespace quill {
namespace {

// A cell is 512 / 9, about 56.9 pixels, so the table takes the pixels on both sides of each
// border: 56 is in cell 0 and 57 in cell 1. Low values clamp to cell 0, but 512 and beyond give 9,
// one past the last cell of the board.
struct PixelCase {
    int pixel;
    int cell;
};

// The same table holds for columns (x) and rows (y).
const PixelCase kPixelTable[] = {
    {-500, 0}, {-1, 0},  {0, 0},   {56, 0},  {57, 1},  {113, 1}, {114, 2},  {170, 2},
    {171, 3},  {227, 3}, {228, 4}, {284, 4}, {285, 5}, {341, 5}, {342, 6},  {398, 6},
    {399, 7},  {455, 7}, {456, 8}, {511, 8}, {512, 9}, {513, 9}, {4000, 9},
};

// The tests change the global gamePhase, dragSelection and board, so startFreshGame runs after
// each one. The press before any motion depends on this, as it expects the initial pointer.
class PointerTest : public ::testing::Test {
protected:
    void TearDown() override { testing::startFreshGame(); }
};

TEST_F(PointerTest, PixelsMapToCellsWithClamping) {
    for (const PixelCase& c : kPixelTable) {
        // One handler is used for x and the other for y, with the second coordinate held at 300,
        // so both motion paths go through the same table.
        onPassiveMotion(c.pixel, 300);
        EXPECT_EQ(dragSelection.hoverCol, c.cell) << "x = " << c.pixel;
        onMouseMotion(300, c.pixel);
        EXPECT_EQ(dragSelection.hoverRow, c.cell) << "y = " << c.pixel;
    }
}

struct WorldCase {
    double x, y;             // window pixels
    float offsetX, offsetY;  // from the window's centre, after clamping
    float worldX, worldY;
    int windowX, windowY;  // and back to pixels, as another window is told
};

// Offsets are the clamped pixel minus 256, and 256 pixels span 37.5 world units. World y grows
// upwards from 0 at the bottom edge: pixel y 400 gives offset 144 and 37.5 - 144 * 37.5 / 256 =
// 16.40625.
const WorldCase kWorldTable[] = {
    {0, 0, -256, -256, -37.5f, 75.0f, 0, 0},      // top-left corner
    {256, 256, 0, 0, 0.0f, 37.5f, 256, 256},      // centre
    {512, 512, 256, 256, 37.5f, 0.0f, 512, 512},  // bottom-right corner
    {100, 400, -156, 144, -22.851562f, 16.40625f, 100, 400},
    {-40, 600, -256, 256, -37.5f, 0.0f, 0, 512},  // outside: clamped to the window
    {9000, -3, 256, -256, 37.5f, 75.0f, 512, 0},
};

TEST_F(PointerTest, WindowPixelsInWorldUnits) {
    EXPECT_NEAR(view().visibleHalfExtent(), 37.5, 1e-13);
    PointerState& pointer = pointerState();
    for (const WorldCase& c : kWorldTable) {
        pointer.pointerToWorld(c.x, c.y);
        EXPECT_FLOAT_EQ(pointer.offsetX, c.offsetX) << c.x << ", " << c.y;
        EXPECT_FLOAT_EQ(pointer.offsetY, c.offsetY) << c.x << ", " << c.y;
        EXPECT_NEAR(pointer.worldX, c.worldX, 1e-5) << c.x << ", " << c.y;
        EXPECT_NEAR(pointer.worldY, c.worldY, 1e-5) << c.x << ", " << c.y;
        EXPECT_EQ(pointer.windowX(), c.windowX) << c.x << ", " << c.y;
        EXPECT_EQ(pointer.windowY(), c.windowY) << c.x << ", " << c.y;
    }
}

// The rounding applies to the pixel, not to the offset: -10.5 gives 245.5 and then 246, whereas
// rounding the offset to -11 first would give 245.
struct OffsetCase {
    float offset;  // from the window's centre, in pixels
    int pixel;
};

// Offsets between whole pixels round to the nearest; past the window they clamp.
const OffsetCase kOffsetTable[] = {
    {10.4f, 266}, {10.5f, 267},  {-10.5f, 246}, {-256.4f, 0},
    {-256.6f, 0}, {256.4f, 512}, {300, 512},
};

TEST_F(PointerTest, OffsetsBackToWindowPixels) {
    // A local object suffices, because windowX and windowY follow from the offsets set here
    // without a call to pointerToWorld.
    PointerState pointer;
    for (const OffsetCase& c : kOffsetTable) {
        pointer.offsetX = c.offset;
        pointer.offsetY = c.offset;
        EXPECT_EQ(pointer.windowX(), c.pixel) << c.offset;
        EXPECT_EQ(pointer.windowY(), c.pixel) << c.offset;
    }
}

TEST_F(PointerTest, DragAnchorsOnTheHoverAndMirrorsThroughIt) {
    gamePhase = WhiteTurn;
    onPassiveMotion(256, 256);  // cell (4, 4)
    dragSelection.beginDrag();
    EXPECT_TRUE(dragSelection.dragging);
    EXPECT_EQ(dragSelection.anchor(), (CellCoord{4, 4}));
    // The mirror is 2 * anchor - hover on each axis, so before the pointer leaves the anchor all
    // three are the same cell.
    EXPECT_EQ(dragSelection.mirror(), (CellCoord{4, 4}));
    EXPECT_FLOAT_EQ(dragSelection.anchorCentreX, cellCentre(4, 4).x);

    onMouseMotion(370, 310);  // cell (6, 5)
    EXPECT_EQ(dragSelection.hover(), (CellCoord{6, 5}));
    // From anchor (4, 4) and hover (6, 5): 2 * 4 - 6 = 2 and 2 * 4 - 5 = 3.
    EXPECT_EQ(dragSelection.mirror(), (CellCoord{2, 3}));
    // The exact pointer position is reflected too, through the centre of the anchor cell and not
    // through the point where the press happened.
    EXPECT_FLOAT_EQ(dragSelection.mirrorPointerX,
                    2 * dragSelection.anchorCentreX - dragSelection.pointerX);
    EXPECT_TRUE(dragSelection.invariantsHold());

    onMouseMotion(600, 310);  // past the right edge: column 9, mirror column -1
    EXPECT_EQ(dragSelection.hover(), (CellCoord{9, 5}));
    EXPECT_EQ(dragSelection.mirror(), (CellCoord{-1, 3}));

    ::testing::internal::CaptureStdout();
    // With hover and mirror both off the board the release makes no move: nothing is printed and
    // the turn stays with White.
    dragSelection.endDrag();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(dragSelection.dragging);
    EXPECT_FALSE(dragSelection.hasAnchor());
    EXPECT_EQ(dragSelection.anchorCentreX, 0);
    // Ending a drag resets the anchor but leaves the hover, which follows the pointer whether or
    // not a drag is on.
    EXPECT_EQ(dragSelection.hover(), (CellCoord{9, 5}));
    EXPECT_EQ(dragSelection.mirror(), (CellCoord{-1, 3}));  // kept from the drag
    EXPECT_EQ(gamePhase, WhiteTurn);
    EXPECT_TRUE(dragSelection.invariantsHold());
}

TEST_F(PointerTest, ReleaseMakesTheMoveThenClearsTheAnchor) {
    gamePhase = WhiteTurn;
    onPassiveMotion(256, 420);  // (4, 7)
    dragSelection.beginDrag();
    onMouseMotion(256, 470);  // (4, 8), mirror (4, 6)
    ::testing::internal::CaptureStdout();
    dragSelection.endDrag();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Black's Turn\n");
    // The white disk at (4, 8) gives one half to the anchor and keeps the other. The empty mirror
    // cell (4, 6) has nothing to add, so the anchor is half white and not a whole disk.
    EXPECT_EQ(board.kindAt({4, 7}), HalfWhite);
    EXPECT_EQ(board.kindAt({4, 8}), HalfWhite);
    EXPECT_EQ(gamePhase, BlackTurn);
}

TEST_F(PointerTest, PressBeforeAnyMotionAnchorsNowhereAndMakesNoMove) {
    gamePhase = WhiteTurn;
    dragSelection.beginDrag();
    EXPECT_TRUE(dragSelection.dragging);
    // Being in a drag and having an anchor are separate states; endDrag has to cope with the first
    // without the second.
    EXPECT_FALSE(dragSelection.hasAnchor());
    // The initial (0, 0) is in world units: the middle column at the bottom edge, which is pixel
    // row 512 and so row 9.
    EXPECT_EQ(dragSelection.hover(), (CellCoord{4, 9}));  // from the initial pointer (0, 0)
    EXPECT_TRUE(dragSelection.invariantsHold());
    ::testing::internal::CaptureStdout();
    dragSelection.endDrag();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(gamePhase, WhiteTurn);
}

TEST_F(PointerTest, ReleaseWithoutPressChangesNothing) {
    gamePhase = WhiteTurn;
    onPassiveMotion(100, 100);
    ::testing::internal::CaptureStdout();
    // No beginDrag came before, so this must leave the turn and the hover as the motion set them.
    dragSelection.endDrag();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(gamePhase, WhiteTurn);
    EXPECT_EQ(dragSelection.hover(), (CellCoord{1, 1}));
}

}  // namespace
}  // namespace quill
