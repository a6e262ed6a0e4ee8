// SPDX-License-Identifier: MIT
#pragma once
// The pointer's shape says whose move it is: while the other side keeps the
// player waiting (the computer thinking, then showing its drag; a record
// playing back) the player's presses do nothing, and the toolkit's wait cursor
// says so. It is set only when it changes. No GL, GLUT or SDL here: the idle
// callback sets the shape.

#include <optional>

namespace quill {

class TurnCursor {
public:
    enum class Shape { Normal, Wait };

    // The shape to set now, given whether the player is kept waiting, or
    // nothing when the shape shown is still the right one.
    std::optional<Shape> change(bool playerWaits);

private:
    Shape shown_ = Shape::Normal;
};

}  // namespace quill
