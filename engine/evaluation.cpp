#include "engine/evaluation.h"

#include <algorithm>
#include <array>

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

    SideRules(int row, GamePhase t, PieceKind w, PieceKind h) : goalRow(row), turn(t), whole(w), half(h) {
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
constexpr int kGiverOnGoalRow = 30;    // a cell of the goal row that gives the player's half
constexpr int kGiverParity = 20;       // each of the two parities holding one: the next half threatens
constexpr int kHalfElsewhere = 2;      // a half of the player's colour to bring to the goal row
constexpr int kHalvesCounted = 16;     // beyond this many, more halves elsewhere add nothing
constexpr int kThreat = 60;            // the player not to move threatens: the other must answer
constexpr int kThreatOnManyCells = 400;  // threats over three cells or more: one answer rarely does

struct GoalRowReading {
    int winningPulls = 0;
    int threatCells = 0;  // cells in some winning pull
    int givers = 0;
    int parities = 0;
    Move firstPull;
};

GoalRowReading readGoalRow(const Position& position, const SideRules& rules) {
    GoalRowReading reading;
    std::array<PieceKind, kBoardSize> row{};
    bool parityHeld[2] = {false, false};
    for (int col = 0; col < kBoardSize; ++col) {
        row[col] = position.kindAt({col, rules.goalRow});
        if (rules.gives[row[col]]) {
            ++reading.givers;
            parityHeld[col % 2] = true;
        }
    }
    reading.parities = parityHeld[0] + parityHeld[1];
    unsigned cells = 0;
    for (int anchor = 1; anchor < kBoardSize - 1; ++anchor) {
        const int reach = std::min(anchor, kBoardSize - 1 - anchor);
        for (int d = 1; d <= reach; ++d) {
            if (rules.completes[row[anchor - d]][row[anchor + d]]) {
                if (reading.winningPulls == 0) {
                    reading.firstPull = moveOf({anchor, rules.goalRow}, {anchor - d, rules.goalRow});
                }
                ++reading.winningPulls;
                cells |= (1u << (anchor - d)) | (1u << (anchor + d));
            }
        }
    }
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

int standing(const Position& position, const SideRules& rules, const GoalRowReading& goal,
             bool toMove) {
    int score = kGiverOnGoalRow * goal.givers + kGiverParity * goal.parities +
                kHalfElsewhere * std::min(halvesOffGoalRow(position, rules), kHalvesCounted);
    if (!toMove && goal.winningPulls > 0) {
        score += kThreat + (goal.threatCells >= 3 ? kThreatOnManyCells : 0);
    }
    return score;
}

}  // namespace

int countWinningPulls(const Position& position, Side side) {
    return readGoalRow(position, rulesOf(side)).winningPulls;
}

Move winningPull(const Position& position, Side side) {
    return readGoalRow(position, rulesOf(side)).firstPull;
}

int evaluate(const Position& position, int ply) {
    const SideRules& mine = rulesOf(sideOf(position.mover()));
    const SideRules& theirs = rulesOf(otherSide(sideOf(position.mover())));
    const GoalRowReading myGoal = readGoalRow(position, mine);
    if (myGoal.winningPulls > 0) {
        return kWinScore - (ply + 1);
    }
    const GoalRowReading theirGoal = readGoalRow(position, theirs);
    return standing(position, mine, myGoal, true) - standing(position, theirs, theirGoal, false);
}

}  // namespace quill::engine
