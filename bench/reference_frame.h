// SPDX-License-Identifier: MIT
#pragma once
// The yardstick for the game scene: the same layers (background, pieces, the
// drag preview's marks, line and pieces, the grid) with the same blending,
// drawn with as few GL calls as possible: one texture atlas holding every
// image, one client vertex array, state set once a frame.

namespace bench {

class ReferenceFrame {
public:
    // Builds the atlas from ./images; needs the GL context. False when an image is missing.
    bool build();
    // Takes the quads and the preview line from the running game's board and drag record.
    void captureScene();
    // One frame: clear, draw, swap.
    void draw() const;

private:
    unsigned int atlas_ = 0;
    int quadVerticesBeforeLine_ = 0;  // background, pieces and the anchor mark
    int lineVertices_ = 0;
    int quadVerticesAfterLine_ = 0;  // target marks, predicted pieces and the grid
};

}  // namespace bench
