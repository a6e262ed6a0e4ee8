// SPDX-License-Identifier: MIT
// The board scene in a real window, with solid-colour fixture art: where each
// piece, mark and line lands, what lies on top, and the render state left behind.

#include <gtest/gtest.h>

#include <vector>

#include "app/view_camera.h"
#include "game/board.h"
#include "game/drag_selection.h"
#include "game/game_phase.h"
#include "input/pointer_state.h"
#include "render/board_scene.h"
#include "render/gl.h"
#include "render/screen_panels.h"
#include "render/sprites.h"
#include "support/fresh_game.h"
#include "support/gl_window.h"

namespace quill {
namespace {

using testing::cellPixel;
using testing::closeTo;
using testing::FixtureArt;
using testing::Rgba;

// These constants are initialised from top to bottom, so kArt has to stay above the colours looked
// up in it. at() throws on an unknown file name, which would stop the program before a test runs.
const FixtureArt kArt;
const Rgba kBackground = kArt.solid.at("background.png");
const Rgba kTargetMark = kArt.solid.at("overlay1.png");
const Rgba kAnchorMark = kArt.solid.at("overlay2.png");

// Empty falls through to the background colour, because an empty cell shows whatever lies behind
// it.
Rgba colourOf(PieceKind kind) {
    switch (kind) {
        case White:
            return kArt.solid.at("white_disk.png");
        case Black:
            return kArt.solid.at("black_disk.png");
        case Mixed:
            return kArt.solid.at("half_disk.png");
        case HalfWhite:
            return kArt.solid.at("half_white_disk.png");
        case HalfBlack:
            return kArt.solid.at("half_black_disk.png");
        default:
            return kBackground;
    }
}

// Offsets from a cell's centre, in pixels: inside the 44-pixel piece, and in
// the ring of the cell that only a mark covers.
constexpr int kInsidePiece = 18;
// A piece reaches 22 pixels from the centre and a 57-pixel cell about 28, so 18 is well inside the
// piece and 25 is past it but still in the same cell.
constexpr int kOutsidePiece = 25;

// Slots run along the rows: with nine columns, slot 13 is column 4, row 1.
void clearBoard() {
    for (int slot = 0; slot < kCellCount; ++slot) {
        board.setKindAt({slot % kBoardSize, slot / kBoardSize}, Empty);
    }
}

// The board, the phase and the drag record are globals, so they are reset on both sides of a test.
// The art is loaded again each time as well, since one test swaps the grid image and another
// releases the sprite set.
class SceneTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::loadFixtureArt(kArt);
        // Starting at WhiteTurn skips the title and the instructions.
        testing::startFreshGame(WhiteTurn);
    }
    void TearDown() override { testing::startFreshGame(); }

    // Clearing first matters in tests that check for background: pixels from an earlier draw would
    // otherwise survive in the empty cells.
    static void drawScene() {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        applyViewCamera();
        drawGameScene();
    }
};

// Two opposite corners check the extent of the board, and the off-centre cells check its
// orientation: with columns and rows swapped, the piece for (2, 6) would land on (6, 2), which
// should be empty. The ring samples stay inside the window even at the corners: (8, 8) is centred
// on 484, and 484 + 25 is 509.
TEST_F(SceneTest, EachKindIsCentredOnItsCellAtItsSize) {
    clearBoard();
    const std::vector<std::pair<CellCoord, PieceKind>> placed = {{{0, 0}, White},
                                                                 {{8, 8}, Black},
                                                                 {{4, 4}, Mixed},
                                                                 {{2, 6}, HalfWhite},
                                                                 {{7, 1}, HalfBlack}};
    for (const auto& [cell, kind] : placed) {
        board.setKindAt(cell, kind);
    }
    drawScene();
    for (const auto& [cell, kind] : placed) {
        SCOPED_TRACE(::testing::Message()
                     << "kind " << kind << " at " << cell.col << "," << cell.row);
        EXPECT_PRED2(closeTo, cellPixel(cell.col, cell.row), colourOf(kind));
        for (int d : {-kInsidePiece, kInsidePiece}) {
            EXPECT_PRED2(closeTo, cellPixel(cell.col, cell.row, d, 0), colourOf(kind));
            EXPECT_PRED2(closeTo, cellPixel(cell.col, cell.row, 0, d), colourOf(kind));
        }
        for (int d : {-kOutsidePiece, kOutsidePiece}) {
            EXPECT_PRED2(closeTo, cellPixel(cell.col, cell.row, d, 0), kBackground);
            EXPECT_PRED2(closeTo, cellPixel(cell.col, cell.row, 0, d), kBackground);
        }
    }
    EXPECT_PRED2(closeTo, cellPixel(3, 3), kBackground);
}

TEST_F(SceneTest, TheGridLiesOverThePiecesAndThePreview) {
    FixtureArt art = kArt;
    art.gridCoversLeftHalf = true;
    // kArt is constant, so a copy is changed, and it must be loaded again before the sprites show
    // the change.
    testing::loadFixtureArt(art);
    onPassiveMotion(28, 480);  // hover (0, 8): a White piece under a mark, in the left half
    drawScene();
    EXPECT_PRED2(closeTo, cellPixel(0, 8), testing::kGridGreen);
    EXPECT_PRED2(closeTo, cellPixel(1, 0), testing::kGridGreen);
    // This also shows that the pieces were drawn at all, and that the green on the left is the
    // grid lying on top of them.
    EXPECT_PRED2(closeTo, cellPixel(7, 0), colourOf(Black));  // the right half is clear
}

// No pointer event has arrived since the fresh start, so there is no hover mark to disturb the
// background either.
TEST_F(SceneTest, AnEmptyCellDrawsNothing) {
    clearBoard();
    drawScene();
    for (int row = 0; row < kBoardSize; ++row) {
        for (int col = 0; col < kBoardSize; ++col) {
            EXPECT_PRED2(closeTo, cellPixel(col, row), kBackground);
        }
    }
}

// What a cell should show: the colour at its centre and in its outer ring.
struct CellLook {
    CellCoord cell;
    Rgba centre;
    Rgba ring;
};

struct PreviewCase {
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    GamePhase phase;
    std::vector<std::pair<CellCoord, PieceKind>> pieces;  // on an empty board
    // A column of kNoCell means that no drag is begun, and only the hover cell is set.
    CellCoord anchor;
    CellCoord hover;
    std::vector<CellLook> looks;
};

// GoogleTest finds this overload through the argument's namespace, so it has to stay in the same
// one as PreviewCase. Without it, failures would print the case as raw bytes.
void PrintTo(const PreviewCase& c, std::ostream* os) {
    *os << c.name;
}

// The cell opposite the hover, seen through the anchor, is the mirror: twice the anchor minus the
// hover. In the first case that is (8 - 6, 8 - 5), or (2, 3). Both sides give half a piece: Black
// at (6, 5) is left as HalfBlack, HalfWhite at (2, 3) is used up, and the two halves make Mixed at
// (4, 4).
std::vector<PreviewCase> previewCases() {
    const Rgba bg = kBackground;
    // When the mirror is off the board, the anchor's row decides. From (4, 0) to (4, 3) the mirror
    // is (4, -3), but row 0 is a home row, so a pull from one side is still previewed. From (2, 4)
    // to (7, 4) the mirror is (-3, 4) and row 4 is no home row, so only the anchor is marked.
    return {
        {"FullPreviewShowsThePullsOutcome",
         WhiteTurn,
         {{{6, 5}, Black}, {{2, 3}, HalfWhite}},
         {4, 4},
         {6, 5},
         {{{4, 4}, colourOf(Mixed), kAnchorMark},
          {{6, 5}, colourOf(HalfBlack), kTargetMark},
          {{2, 3}, kTargetMark, kTargetMark},  // predicted empty: the mark alone
          {{5, 3}, bg, bg}}},
        {"FullPreviewWithBothSidesEmptyKeepsTheAnchor",
         BlackTurn,
         {{{4, 4}, White}},
         {4, 4},
         {3, 4},
         {{{4, 4}, colourOf(White), kAnchorMark},
          {{3, 4}, kTargetMark, kTargetMark},
          {{5, 4}, kTargetMark, kTargetMark}}},
        {"MixedSidesFollowTheMover",
         BlackTurn,
         {{{3, 3}, Mixed}, {{5, 5}, Mixed}},
         {4, 4},
         {3, 3},
         {{{4, 4}, colourOf(Black), kAnchorMark},
          {{3, 3}, colourOf(HalfWhite), kTargetMark},
          {{5, 5}, colourOf(HalfWhite), kTargetMark}}},
        {"HomeRowPreview",
         WhiteTurn,
         {{{4, 0}, Black}, {{4, 3}, White}},
         {4, 0},
         {4, 3},
         {{{4, 0}, colourOf(HalfWhite), kAnchorMark},
          {{4, 3}, colourOf(HalfWhite), kTargetMark},
          {{4, 6}, bg, bg}}},
        {"HomeRowPreviewOnTheAnchorsOwnRow",
         WhiteTurn,
         {{{1, 8}, White}, {{6, 8}, Black}},
         {1, 8},
         {6, 8},
         {{{1, 8}, colourOf(HalfBlack), kAnchorMark}, {{6, 8}, colourOf(HalfBlack), kTargetMark}}},
        {"HoverOnTheAnchor",
         WhiteTurn,
         {{{4, 4}, Black}},
         {4, 4},
         {4, 4},
         {{{4, 4}, colourOf(Black), kAnchorMark}, {{3, 4}, bg, bg}}},
        {"HoverOffTheBoard",
         WhiteTurn,
         {{{4, 4}, Black}},
         {4, 4},
         {9, 4},
         {{{4, 4}, kAnchorMark, kAnchorMark}, {{8, 4}, bg, bg}, {{0, 4}, bg, bg}}},
        {"MirrorOffTheBoardAwayFromTheHomeRows",
         WhiteTurn,
         {{{7, 4}, White}},
         {2, 4},
         {7, 4},
         {{{2, 4}, kAnchorMark, kAnchorMark}, {{7, 4}, colourOf(White), bg}}},
        {"NoAnchorMarksTheHoverCell",
         WhiteTurn,
         {{{3, 5}, HalfBlack}},
         {kNoCell, kNoCell},
         {3, 5},
         {{{3, 5}, colourOf(HalfBlack), kTargetMark}}},
        {"NoAnchorAndNoPointerYet",
         WhiteTurn,
         {},
         {kNoCell, kNoCell},
         {kNoCell, kNoCell},
         {{{0, 0}, bg, bg}, {{4, 4}, bg, bg}}},
        {"AnchorPastTheRightEdgeReadsNothing",
         WhiteTurn,
         {{{8, 3}, White}},
         {9, 3},
         {9, 3},
         {{{8, 3}, colourOf(White), bg}}},
    };
}

// Takes its setup and teardown from SceneTest and adds only the parameter, so the cases start from
// the same fresh state as the plain scene tests.
class PreviewTest : public SceneTest, public ::testing::WithParamInterface<PreviewCase> {};

// Builds the case's position directly in the globals instead of playing up to it, which allows
// anchors the pointer could not reach, such as column 9.
TEST_P(PreviewTest, DrawsMarksAndPredictedPieces) {
    const PreviewCase& c = GetParam();
    clearBoard();
    for (const auto& [cell, kind] : c.pieces) {
        board.setKindAt(cell, kind);
    }
    gamePhase = c.phase;
    DragSelection& drag = dragSelection;
    // Enough by itself for the cases without an anchor, which skip the block below.
    drag.hoverCol = c.hover.col;
    drag.hoverRow = c.hover.row;
    if (c.anchor.col != kNoCell) {
        const WorldPoint centre = cellCentre(c.hover.col, c.hover.row);
        // beginDrag() takes its anchor from the pointer's position, so the pointer has to be
        // placed first.
        drag.updateHover(centre.x, centre.y);
        drag.beginDrag();               // anchored where the pointer is ...
        drag.anchorCol = c.anchor.col;  // ... then moved onto the case's anchor
        drag.anchorRow = c.anchor.row;
        const WorldPoint anchorCentre = cellCentre(c.anchor.col, c.anchor.row);
        // The anchor is held both as a cell and as a world point. The two must be changed
        // together, or the drag record would describe two different anchors.
        drag.anchorCentreX = anchorCentre.x;
        drag.anchorCentreY = anchorCentre.y;
        // The same point once more: the first call came before the drag began, and this one runs
        // with the case's own anchor in place.
        drag.updateHover(centre.x, centre.y);
    }
    drawScene();
    for (const CellLook& look : c.looks) {
        SCOPED_TRACE(::testing::Message() << "cell " << look.cell.col << "," << look.cell.row);
        EXPECT_PRED2(closeTo, cellPixel(look.cell.col, look.cell.row), look.centre);
        // Off any line through the centre that the cases draw.
        EXPECT_PRED2(closeTo, cellPixel(look.cell.col, look.cell.row, kOutsidePiece, -12),
                     look.ring);
    }
}

// The last argument names the instances after their cases, so a failure reads HomeRowPreview
// instead of a bare index.
INSTANTIATE_TEST_SUITE_P(Cases, PreviewTest, ::testing::ValuesIn(previewCases()),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// The pointer moves three cells of 57 pixels, from 256 to 427, the centre of column 7. The samples
// at x = 336 and x = 176 fall in columns 5 and 3, clear of the marks in columns 1, 4 and 7.
TEST_F(SceneTest, TheDragLineRunsFromThePointerThroughTheAnchor) {
    clearBoard();
    onPassiveMotion(256, 256);  // (4, 4)
    dragSelection.beginDrag();
    onMouseMotion(256 + 3 * 57, 256);  // hover (7, 4), mirror (1, 4)
    drawScene();
    // Between the anchor and the hover, and between the anchor and the mirror,
    // away from any mark: the line, not the board.
    for (int x : {256 + 80, 256 - 80}) {
        const Rgba line = testing::pixelAt(x, 256);
        // The line's exact colour is not pinned down: it only has to stand out from the background
        // and be more blue than red.
        EXPECT_FALSE(testing::within(line, kBackground, 20)) << "at x = " << x;
        EXPECT_GT(line.b, line.r);
    }
    // Forty pixels below the line the board is bare, so the samples above hit a line and not a
    // filled area.
    EXPECT_PRED2(closeTo, testing::pixelAt(256 + 80, 256 + 40), kBackground);
}

// The state every drawing operation must leave: texturing, blending and the
// alpha test off, opaque white, the modelview matrix current at the same depth.
void expectCleanState(GLint depthBefore) {
    // These are EXPECT checks, not ASSERT, so one run lists all the state an operation left wrong.
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_FALSE(glIsEnabled(GL_ALPHA_TEST));
    GLfloat colour[4];
    glGetFloatv(GL_CURRENT_COLOR, colour);
    EXPECT_EQ(colour[0], 1.0f);
    EXPECT_EQ(colour[1], 1.0f);
    EXPECT_EQ(colour[2], 1.0f);
    EXPECT_EQ(colour[3], 1.0f);
    GLint mode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(mode, GL_MODELVIEW);
    // The depth is compared with the caller's earlier reading, not with a fixed number, so a push
    // without its pop shows up whatever depth the drawing began at.
    GLint depth = 0;
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
    EXPECT_EQ(depth, depthBefore);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// A drag is under way, from (4, 4) to (5, 5), so drawDragPreview has marks and a line to draw and
// does not pass by doing nothing.
TEST_F(SceneTest, EveryDrawingOperationLeavesTheStateClean) {
    onPassiveMotion(256, 256);
    dragSelection.beginDrag();
    onMouseMotion(300, 330);
    struct Operation {
        const char* name;
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*draw)();
    };
    const Operation operations[] = {
        {"drawBackground", [] { screenPanels().drawBackground(); }},
        {"drawTitlePanel", [] { screenPanels().drawTitlePanel(); }},
        {"drawInstructionsPanel", [] { screenPanels().drawInstructionsPanel(); }},
        {"drawBoard", [] { board.drawBoard(); }},
        {"drawDragPreview", [] { dragSelection.drawDragPreview(); }},
        {"drawGridOverlay", [] { drawGridOverlay(); }},
        {"drawGameScene", [] { drawGameScene(); }},
    };
    for (const Operation& operation : operations) {
        SCOPED_TRACE(operation.name);
        GLint depth = 0;
        // Read anew for each operation, so one that leaves the stack unbalanced does not make the
        // following ones fail too.
        glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
        operation.draw();
        expectCleanState(depth);
    }
    GLfloat width = 0;
    glGetFloatv(GL_LINE_WIDTH, &width);
    // The line width is the exception to the clean state: it is expected to stay at 8 after
    // drawing.
    EXPECT_EQ(width, 8.0f);
}

// With the sprites gone, drawing must still go through without a GL error or leftover state.
// Black's pieces start in row 0 and the pointer is over (4, 4), so (0, 0) would otherwise show a
// piece and (4, 4) a mark.
TEST_F(SceneTest, DrawingWithTheSpriteSetReleasedDrawsNoSprites) {
    spriteSetHolder.reset();
    onPassiveMotion(256, 256);
    GLint depth = 0;
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
    drawScene();
    expectCleanState(depth);
    EXPECT_PRED2(closeTo, cellPixel(0, 0), kBackground);  // the panel is not a sprite of the set
    EXPECT_PRED2(closeTo, cellPixel(4, 4), kBackground);
}

}  // namespace
}  // namespace quill
