// SPDX-License-Identifier: MIT
#pragma once
// How good a position is, written for this game. A whole disk can only be
// completed on a goal row, at the anchor of a pull along that row: a home-row
// pull gives its anchor one half at most, and a hover or mirror only ever
// loses halves. So the evaluation reads the goal rows: the winning pulls each
// player has there, the cells that could give such a pull its halves, and the
// halves each player has elsewhere to bring there with a home-row pull.

#include <vector>

#include "engine/moves.h"
#include "engine/position.h"

namespace quill::engine {

// Far above any sum of the goal-row terms. A win found `ply` moves from the
// root scores kWinScore - ply, so a quicker win scores higher.
constexpr int kWinScore = 1'000'000;
constexpr int kWinBound = kWinScore - 1000;

enum class Side { White = 0, Black = 1 };

inline Side sideOf(GamePhase turn) {
    return turn == BlackTurn ? Side::Black : Side::White;
}
inline Side otherSide(Side side) {
    return side == Side::White ? Side::Black : Side::White;
}

// The pulls along `side`'s goal row that, made in `side`'s turn, complete its
// whole disk there: how many, and the first as a move (none when there is none).
int countWinningPulls(const Position& position, Side side);
Move winningPull(const Position& position, Side side);
// The cells of `side`'s goal row that would complete its whole disk with one
// more half of its colour.
int giversOnGoalRow(const Position& position, Side side);

// One winning pull on a goal row, as the other player sees it: a threat to
// be answered at once.
struct Threat {
    Move pull;            // along the goal row: the anchor, and one giving cell as the hover
    int span = 0;         // columns from one giving cell to the other: 2, 4, 6 or 8
    int mixedGivers = 0;  // how many of the two giving cells are mixed disks (the rest are halves)
};

// Every winning pull `side` has on its goal row.
std::vector<Threat> threatsOf(const Position& position, Side side);

// The score for the player to move, `ply` moves from the root of a search
// (positive is good for the player to move): a win next move when that player
// has a winning pull, else the weighed goal-row terms of both players. With
// `ownPlanOnly` the other player's build-up is not weighed, only a threat it
// has standing: a beginner's eye, on its own plan. With `widePlans` a giving
// cell counts for more the nearer it stands to either end of a goal row: the
// threats it can make later span more columns, and a person sees those less
// often.
int evaluate(const Position& position, int ply, bool ownPlanOnly = false, bool widePlans = false);

}  // namespace quill::engine
