// SPDX-License-Identifier: MIT
#pragma once
// What a person at the board is likely to see. A threat is two giving cells
// on a goal row with the anchor midway between them; a person takes in a pair
// of plain halves two columns apart at a glance, and sees a pair less often
// the farther apart its cells stand, the more of them are mixed disks (which
// show both colours), and when the move that made it pulled from far away.
// The easy level misses threats by this measure, and the hard level makes
// the threats it rates least likely to be seen.

#include <vector>

#include "engine/evaluation.h"
#include "engine/moves.h"

namespace quill::engine {

// True for a pull whose hover stands four or more cells from its anchor, in
// rows or columns: the eye does not follow it from the cell it came from.
bool isFarPull(Move move);

// The chance a person notices `threat`, made by a move that `madeFromAfar`.
double noticeChance(const Threat& threat, bool madeFromAfar);

// The chance a person misses every threat of `threats`, all made by one move.
double missChance(const std::vector<Threat>& threats, bool madeFromAfar);

}  // namespace quill::engine
