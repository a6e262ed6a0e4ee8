// SPDX-License-Identifier: MIT
#include "engine/evaluation.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "game/pull_result.h"

namespace quill::engine {
namespace {

// What the evaluation needs to know of one player, read off the pull rule
// once rather than restated.
struct SideRules {
    int goalRow;
    GamePhase turn;
    PieceKind whole;
    PieceKind half;
    // completes[a][b]: a pull between kinds a and b in this player's turn
    // leaves this player's whole disk in the anchor.
    std::array<std::array<bool, kPieceKindCount>, kPieceKindCount> completes{};
    // gives[k]: kind k completes a whole disk with a single half of this player's colour.
    std::array<bool, kPieceKindCount> gives{};
    // The halves of this player's colour each kind holds.
    std::array<int, kPieceKindCount> halves{};

    SideRules(int row, GamePhase t, PieceKind w, PieceKind h)
        : goalRow(row), turn(t), whole(w), half(h) {
        for (int a = 0; a < kPieceKindCount; ++a) {
            for (int b = 0; b < kPieceKindCount; ++b) {
                completes[a][b] = pullRule(PieceKind(a), PieceKind(b), turn).anchorKind == whole;
            }
            gives[a] = completes[a][half];
        }
        halves[whole] = 2;
        halves[half] = 1;
        halves[Mixed] = 1;
    }
};

const SideRules& rulesOf(Side side) {
    static const SideRules white(kTopRow, WhiteTurn, White, HalfWhite);
    static const SideRules black(kBottomRow, BlackTurn, Black, HalfBlack);
    return side == Side::White ? white : black;
}

// The weights, in hundredths of a half on the goal row.
constexpr int kGiverOnGoalRow = 30;  // a cell of the goal row that gives the player's half
constexpr int kGiverParity = 20;    // each of the two parities holding one: the next half threatens
constexpr int kHalfElsewhere = 2;   // a half of the player's colour to bring to the goal row
constexpr int kHalvesCounted = 16;  // beyond this many, more halves elsewhere add nothing
constexpr int kThreat = 60;         // the player not to move threatens: the other must answer
constexpr int kThreatOnManyCells = 400;  // threats over three cells or more: one answer rarely does
constexpr int kWideGiver = 15;           // a step towards either end of a goal row, for wide plans

struct GoalRowReading {
    int winningPulls = 0;
    int threatCells = 0;  // cells in some winning pull
    int givers = 0;
    int wideGivers = 0;  // steps from the middle third: 2 in columns 0 and 8, 1 in 1 and 7
    int parities = 0;
    Move firstPull;
};

// Calls visit(anchorCol, d) for every pull along the goal row, anchor at
// anchorCol and giving cells d columns either side, that completes the
// player's whole disk. `row` holds the goal row's kinds.
template <typename Visit>
void forEachWinningPull(const std::array<PieceKind, kBoardSize>& row, const SideRules& rules,
                        Visit visit) {
    for (int anchor = 1; anchor < kBoardSize - 1; ++anchor) {
        const int reach = std::min(anchor, kBoardSize - 1 - anchor);
        for (int d = 1; d <= reach; ++d) {
            if (rules.completes[row[anchor - d]][row[anchor + d]]) {
                visit(anchor, d);
            }
        }
    }
}

std::array<PieceKind, kBoardSize> goalRowOf(const Position& position, const SideRules& rules) {
    std::array<PieceKind, kBoardSize> row{};
    for (int col = 0; col < kBoardSize; ++col) {
        row[col] = position.kindAt({col, rules.goalRow});
    }
    return row;
}

GoalRowReading readGoalRow(const Position& position, const SideRules& rules) {
    GoalRowReading reading;
    const std::array<PieceKind, kBoardSize> row = goalRowOf(position, rules);
    bool parityHeld[2] = {false, false};
    for (int col = 0; col < kBoardSize; ++col) {
        if (rules.gives[row[col]]) {
            ++reading.givers;
            reading.wideGivers += std::max(0, std::abs(col - kBoardSize / 2) - 2);
            parityHeld[col % 2] = true;
        }
    }
    reading.parities = parityHeld[0] + parityHeld[1];
    unsigned cells = 0;
    forEachWinningPull(row, rules, [&](int anchor, int d) {
        if (reading.winningPulls == 0) {
            reading.firstPull = moveOf({anchor, rules.goalRow}, {anchor - d, rules.goalRow});
        }
        ++reading.winningPulls;
        cells |= (1u << (anchor - d)) | (1u << (anchor + d));
    });
    reading.threatCells = __builtin_popcount(cells);
    return reading;
}

int halvesOffGoalRow(const Position& position, const SideRules& rules) {
    int halves = 0;
    for (int slot = 0; slot < kCellCount; ++slot) {
        if (slot / kBoardSize != rules.goalRow) {
            halves += rules.halves[position.kindAtSlot(slot)];
        }
    }
    return halves;
}

// What the player has built towards a whole disk on its goal row.
int buildUp(const Position& position, const SideRules& rules, const GoalRowReading& goal,
            bool widePlans) {
    return kGiverOnGoalRow * goal.givers + kGiverParity * goal.parities +
           kHalfElsewhere * std::min(halvesOffGoalRow(position, rules), kHalvesCounted) +
           (widePlans ? kWideGiver * goal.wideGivers : 0);
}

// What a threat standing for the player not to move is worth to it.
int threatValue(const GoalRowReading& goal) {
    if (goal.winningPulls == 0) {
        return 0;
    }
    return kThreat + (goal.threatCells >= 3 ? kThreatOnManyCells : 0);
}

}  // namespace

int countWinningPulls(const Position& position, Side side) {
    return readGoalRow(position, rulesOf(side)).winningPulls;
}

Move winningPull(const Position& position, Side side) {
    return readGoalRow(position, rulesOf(side)).firstPull;
}

int giversOnGoalRow(const Position& position, Side side) {
    return readGoalRow(position, rulesOf(side)).givers;
}

std::vector<Threat> threatsOf(const Position& position, Side side) {
    const SideRules& rules = rulesOf(side);
    const std::array<PieceKind, kBoardSize> row = goalRowOf(position, rules);
    std::vector<Threat> threats;
    forEachWinningPull(row, rules, [&](int anchor, int d) {
        Threat threat;
        threat.pull = moveOf({anchor, rules.goalRow}, {anchor - d, rules.goalRow});
        threat.span = 2 * d;
        threat.mixedGivers = (row[anchor - d] == Mixed) + (row[anchor + d] == Mixed);
        threats.push_back(threat);
    });
    return threats;
}

int evaluate(const Position& position, int ply, bool ownPlanOnly, bool widePlans) {
    const SideRules& mine = rulesOf(sideOf(position.mover()));
    const SideRules& theirs = rulesOf(otherSide(sideOf(position.mover())));
    const GoalRowReading myGoal = readGoalRow(position, mine);
    if (myGoal.winningPulls > 0) {
        return kWinScore - (ply + 1);
    }
    const GoalRowReading theirGoal = readGoalRow(position, theirs);
    const int theirStanding = threatValue(theirGoal) +
                              (ownPlanOnly ? 0 : buildUp(position, theirs, theirGoal, widePlans));
    return buildUp(position, mine, myGoal, widePlans) - theirStanding;
}

}  // namespace quill::engine
