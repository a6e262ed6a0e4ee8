// SPDX-License-Identifier: MIT
#include "app/turn_cursor.h"

namespace quill {

// Compares the wanted shape with the last one returned; a first change(false) yields nothing, as
// shown_ starts Normal.
std::optional<TurnCursor::Shape> TurnCursor::change(bool playerWaits) {
    const Shape wanted = playerWaits ? Shape::Wait : Shape::Normal;
    if (wanted == shown_) {
        return std::nullopt;
    }
    shown_ = wanted;
    return wanted;
}

}  // namespace quill
