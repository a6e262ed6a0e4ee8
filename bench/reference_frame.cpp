// SPDX-License-Identifier: MIT
#include "reference_frame.h"

#include <cstdint>
#include <vector>

#include "app/view_camera.h"
#include "game/board.h"
#include "game/drag_selection.h"
#include "render/board_scene.h"
#include "render/gl.h"
#include "render/png_image.h"

namespace bench {
namespace {

using quill::WorldPoint;

// The slots below must stay inside this side length, because build() copies their rows in without
// a bounds check; the lowest ends at row 640.
constexpr int kAtlasSide = 1024;

// Where each image sits in the atlas: the two board-sized ones side by side
// in the top half, the 128-pixel sprites in a row below them.
struct AtlasSlot {
    const char* path;
    int x;
    int y;
    int side;
};

// These values index kSlots, so both lists keep the same order. A name added here without its row
// there would leave a zeroed slot with a null path.
enum Slot {
    Background,
    Grid,
    WhiteDisk,
    BlackDisk,
    HalfDisk,
    HalfWhiteDisk,
    HalfBlackDisk,
    TargetMark,
    AnchorMark,
    kSlotCount
};

constexpr AtlasSlot kSlots[kSlotCount] = {
    {"./images/background.png", 0, 0, 512},
    {"./images/grid.png", 512, 0, 512},
    {"./images/white_disk.png", 0, 512, 128},
    {"./images/black_disk.png", 128, 512, 128},
    {"./images/half_disk.png", 256, 512, 128},
    {"./images/half_white_disk.png", 384, 512, 128},
    {"./images/half_black_disk.png", 512, 512, 128},
    {"./images/overlay1.png", 640, 512, 128},
    {"./images/overlay2.png", 768, 512, 128},
};

// Texture coordinates and position are interleaved; draw() hands GL the addresses of s and x with
// sizeof(Vertex) as the stride, so the field order matters.
struct Vertex {
    float s, t, x, y;
};

std::vector<Vertex> vertices;  // filled by captureScene, read by draw

// Gives -1 for a kind without an image, such as Empty, which addPiece() takes as nothing to draw.
int slotOfKind(quill::PieceKind kind) {
    switch (kind) {
        case quill::White:
            return WhiteDisk;
        case quill::Black:
            return BlackDisk;
        case quill::Mixed:
            return HalfDisk;
        case quill::HalfWhite:
            return HalfWhiteDisk;
        case quill::HalfBlack:
            return HalfBlackDisk;
        default:
            return -1;
    }
}

// A quad as the sprite lists draw it: counter-clockwise, the image's top row at the top.
void addQuad(int slot, float centreX, float centreY, float size) {
    const AtlasSlot& a = kSlots[slot];
    // BlackDisk, at x 128 and y 512 with side 128, gets s from 0.125 to 0.25 and t from 0.5 to
    // 0.625.
    const float s0 = static_cast<float>(a.x) / kAtlasSide;
    const float s1 = static_cast<float>(a.x + a.side) / kAtlasSide;
    const float t0 = static_cast<float>(a.y) / kAtlasSide;
    const float t1 = static_cast<float>(a.y + a.side) / kAtlasSide;
    const float h = size / 2;
    // Rows are stored top first, so the larger t belongs to the lower edge of the quad.
    vertices.push_back({s0, t1, centreX - h, centreY - h});
    vertices.push_back({s1, t1, centreX + h, centreY - h});
    vertices.push_back({s1, t0, centreX + h, centreY + h});
    vertices.push_back({s0, t0, centreX - h, centreY + h});
}

void addPiece(quill::CellCoord cell, quill::PieceKind kind) {
    if (slotOfKind(kind) >= 0) {
        const WorldPoint centre = quill::cellCentre(cell.col, cell.row);
        addQuad(slotOfKind(kind), centre.x, centre.y, quill::kPieceSize);
    }
}

void addMark(quill::CellCoord cell, int slot) {
    const WorldPoint centre = quill::cellCentre(cell.col, cell.row);
    addQuad(slot, centre.x, centre.y, quill::kCellMarkSize);
}

}  // namespace

bool ReferenceFrame::build() {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(kAtlasSide) * kAtlasSide * 4, 0);
    for (const AtlasSlot& slot : kSlots) {
        quill::RgbaImage image;
        // The size must match exactly, since the copy below reads side rows of side pixels from
        // the image.
        if (!quill::loadPngFile(slot.path, slot.side, image) || image.width != slot.side ||
            image.height != slot.side) {
            return false;
        }
        for (int row = 0; row < slot.side; ++row) {
            const std::uint8_t* from =
                image.pixels.data() + static_cast<std::size_t>(row) * slot.side * 4;
            // Four bytes a pixel: row 0 of Grid starts at byte 2048, row 1 at (1024 + 512) * 4 =
            // 6144.
            std::uint8_t* to =
                pixels.data() + (static_cast<std::size_t>(slot.y + row) * kAtlasSide + slot.x) * 4;
            std::copy(from, from + slot.side * 4, to);
        }
    }
    // The texture is created only once every image is in place, so a failed load leaves atlas_ as
    // it was.
    glGenTextures(1, &atlas_);
    glBindTexture(GL_TEXTURE_2D, atlas_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    // Only level 0 is uploaded, and GL's default minifying filter wants mipmaps; without this line
    // the texture would be incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kAtlasSide, kAtlasSide, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 pixels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return true;
}

// Lays the vertices out in three runs, quads, line strip, quads, and records the length of each
// for draw(). They are drawn in the order added, so the background goes first and the grid last.
void ReferenceFrame::captureScene() {
    using namespace quill;
    vertices.clear();
    addQuad(Background, 0, 37.5f, kBoardSpriteSize);
    for (int row = 0; row < kBoardSize; ++row) {
        for (int col = 0; col < kBoardSize; ++col) {
            addPiece({col, row}, board.kindAt({col, row}));
        }
    }
    // The preview of a two-sided pull (the case the crowded board shows), or
    // the hover mark and piece between drags.
    const DragSelection& drag = dragSelection;
    std::vector<Vertex> afterLine;
    // Cleared on each capture, or a line from an earlier pull would still be counted after the
    // drag ends.
    lineVertices_ = 0;
    if (drag.hasAnchor() && drag.hover().isOnBoard() && drag.mirror().isOnBoard() &&
        drag.hover() != drag.anchor()) {
        addMark(drag.anchor(), AnchorMark);
        // This count is also the index of the line's first vertex, so it is taken after the anchor
        // mark and before the line is added.
        quadVerticesBeforeLine_ = static_cast<int>(vertices.size());
        // The line takes its colour from the anchor mark's corner texel, as in the game.
        const AtlasSlot& mark = kSlots[AnchorMark];
        // Half a texel in is the texel's centre, where linear filtering takes nothing from its
        // neighbours: 768.5 / 1024 for s and 512.5 / 1024 for t. All three vertices share the
        // point, so the colour is constant along the line.
        const float s = (mark.x + 0.5f) / kAtlasSide;
        const float t = (mark.y + 0.5f) / kAtlasSide;
        // Two segments meeting at the anchor's centre, one to the pointer and one to its mirror.
        vertices.push_back({s, t, drag.pointerX, drag.pointerY});
        vertices.push_back({s, t, drag.anchorCentreX, drag.anchorCentreY});
        vertices.push_back({s, t, drag.mirrorPointerX, drag.mirrorPointerY});
        lineVertices_ = 3;
        addMark(drag.hover(), TargetMark);
        addMark(drag.mirror(), TargetMark);
        // The predicted pieces are added after the marks and the board's current pieces, so they
        // are drawn over both.
        const PullResult result = board.pullBetween(drag.hover(), drag.mirror());
        addPiece(drag.anchor(), result.anchorKind);
        addPiece(drag.hover(), result.hoverKind);
        addPiece(drag.mirror(), result.mirrorKind);
    } else {
        // A drag that fails the test above, say with its mirror off the board, gets neither mark
        // nor line.
        if (!drag.hasAnchor() && drag.hover().isOnBoard()) {
            addMark(drag.hover(), TargetMark);
            // The piece is added a second time because the mark just added is drawn over the
            // first.
            addPiece(drag.hover(), board.kindAt(drag.hover()));
        }
        quadVerticesBeforeLine_ = static_cast<int>(vertices.size());
    }
    addQuad(Grid, 0, 37.5f, kBoardSpriteSize);
    // With 10 pieces on the board and a pull predicting three, 48 vertices come before the line
    // and 75 in all, leaving 75 - 48 - 3 = 24: two marks, three pieces and the grid.
    quadVerticesAfterLine_ =
        static_cast<int>(vertices.size()) - quadVerticesBeforeLine_ - lineVertices_;
}

// Needs build() and captureScene() first: the array pointers below take the address of
// vertices[0], which exists only after a capture.
void ReferenceFrame::draw() const {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    quill::applyViewCamera();
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GREATER, 0);
    glBindTexture(GL_TEXTURE_2D, atlas_);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnableClientState(GL_VERTEX_ARRAY);
    // Set again each frame, as a capture may have moved the vector's storage.
    glTexCoordPointer(2, GL_FLOAT, sizeof(Vertex), &vertices[0].s);
    glVertexPointer(2, GL_FLOAT, sizeof(Vertex), &vertices[0].x);
    glDrawArrays(GL_QUADS, 0, quadVerticesBeforeLine_);
    if (lineVertices_ > 0) {
        // The line is drawn opaque, but the alpha test stays on, so its texel must have an alpha
        // above zero to show.
        glDisable(GL_BLEND);
        glColor4f(0, 0, 1, 1);
        glLineWidth(8);
        glDrawArrays(GL_LINE_STRIP, quadVerticesBeforeLine_, lineVertices_);
        glEnable(GL_BLEND);
        // The current colour persists in GL and would tint the textured quads that follow, in this
        // frame and the next.
        glColor4f(1, 1, 1, 1);
    }
    glDrawArrays(GL_QUADS, quadVerticesBeforeLine_ + lineVertices_, quadVerticesAfterLine_);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    glutSwapBuffers();
}

}  // namespace bench
