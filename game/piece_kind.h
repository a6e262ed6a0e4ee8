// SPDX-License-Identifier: MIT
#pragma once
// What a cell holds, counted in disk halves.

#include <cstdint>

namespace quill {

enum PieceKind : std::int32_t {
    Empty = 0,
    White = 1,      // two white halves
    Black = 2,      // two black halves
    Mixed = 3,      // one black half and one white half
    HalfBlack = 4,  // a single black half
    HalfWhite = 5,  // a single white half
};

constexpr int kPieceKindCount = 6;

constexpr bool isPieceKind(int value) {
    return value >= Empty && value <= HalfWhite;
}

}  // namespace quill
