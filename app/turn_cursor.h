#pragma once
// The pointer's shape says whose move it is: while the other side has the
// move (the computer thinking, then showing its drag) the player's presses do
// nothing, and the toolkit's wait cursor says so. The shape follows the same
// question the press handler asks, so the two cannot disagree. It is set only
// when it changes. No GL, GLUT or SDL here: the idle callback sets the shape.

#include <optional>

namespace quill {

class TurnCursor {
public:
    enum class Shape { Normal, Wait };

    // The shape to set now, given whether the other side owns the presses, or
    // nothing when the shape shown is still the right one.
    std::optional<Shape> change(bool otherSideOwnsPresses);

private:
    Shape shown_ = Shape::Normal;
};

}  // namespace quill
