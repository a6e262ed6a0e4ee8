// SPDX-License-Identifier: MIT
#include "game/notation.h"

#include <utility>

#include "game/move.h"
#include "game/reach.h"

namespace quill {
namespace {

// Converts cells, drags and whole positions to the text notation and back. Parsers build on one
// another, a move from two cells, and report failure by returning nothing with an optional reason.
// A position is checked in stages: its length, then separators and cells while the board is
// filled, and last the side letter against what that board shows.
constexpr char kFirstFile = 'a';
constexpr char kFirstRank = '1';
// 9 * 10 + 1 = 91: 81 cells, 8 slashes, the space and the side letter.
constexpr std::size_t kPositionLength = kBoardSize * (kBoardSize + 1) + 1;  // ranks, '/'s, side

// The notation's letter for each piece kind, in PieceKind order.
constexpr char kKindLetters[kPieceKindCount] = {'.', 'W', 'B', 'M', 'b', 'w'};

// Rows count down from the top and ranks up from the bottom, so row 0 is rank 9 and row 8 is rank
// 1. The same subtraction undoes itself in rowOfRank.
int rankOf(int row) {
    return kBoardSize - row;
}
int rowOfRank(int rank) {
    return kBoardSize - rank;
}

// Gives every parser one way to fail; a null `why` just drops the reason.
template <typename T>
std::optional<T> refuse(std::string* why, std::string reason) {
    if (why != nullptr) {
        *why = std::move(reason);
    }
    return std::nullopt;
}

// Case matters: 'W' is a whole white disk, 'w' a single white half. The index found is the kind's
// value, so the letters must stay in PieceKind order.
std::optional<PieceKind> kindOfLetter(char letter) {
    for (int kind = 0; kind < kPieceKindCount; ++kind) {
        if (kKindLetters[kind] == letter) {
            return static_cast<PieceKind>(kind);
        }
    }
    return std::nullopt;
}

// The phase a finished position's board shows, by the scan every move ends
// with; the other player's turn stands for "nobody has won".
GamePhase winnerShown(const Board& cells) {
    // BlackTurn is only a placeholder mover: without a winner the result is WhiteTurn, which
    // callers read as not won.
    return phaseAfterMove(cells, BlackTurn);
}

}  // namespace

std::string cellName(CellCoord cell) {
    // Column 4, row 7 has rank 2 and gives "e2".
    return {static_cast<char>(kFirstFile + cell.col),
            static_cast<char>(kFirstRank + rankOf(cell.row) - 1)};
}

std::string moveName(CellCoord anchor, CellCoord hover) {
    return cellName(anchor) + "-" + cellName(hover);
}

std::string positionText(const Board& cells, GamePhase phase) {
    std::string text;
    text.reserve(kPositionLength);
    for (int row = 0; row < kBoardSize; ++row) {
        if (row > 0) {
            text += '/';
        }
        for (int col = 0; col < kBoardSize; ++col) {
            text += kKindLetters[cells.kindAt({col, row})];
        }
    }
    text += ' ';
    // Both wins are written as 'x'; parsePosition finds the winner again from the board.
    text += phase == WhiteTurn ? 'w' : phase == BlackTurn ? 'b' : phase == Drawn ? 'd' : 'x';
    return text;
}

std::optional<CellCoord> parseCell(std::string_view text, std::string* why) {
    if (text.size() != 2) {
        return refuse<CellCoord>(why, "a cell is a letter a-i and a digit 1-9");
    }
    const char file = text[0];
    const char rank = text[1];
    if (file < kFirstFile || file >= kFirstFile + kBoardSize) {
        return refuse<CellCoord>(why, "a cell's letter is a-i");
    }
    if (rank < kFirstRank || rank >= kFirstRank + kBoardSize) {
        return refuse<CellCoord>(why, "a cell's digit is 1-9");
    }
    // Reverses cellName: "e2" gives column 4 and, from rank 2, row 7.
    return CellCoord{file - kFirstFile, rowOfRank(rank - kFirstRank + 1)};
}

std::optional<NamedDrag> parseMove(std::string_view text, std::string* why) {
    if (text.size() != 5 || text[2] != '-') {
        return refuse<NamedDrag>(why, "a move is two cells joined by '-', as e2-c4");
    }
    const std::optional<CellCoord> anchor = parseCell(text.substr(0, 2), why);
    if (!anchor) {
        // parseCell has already filled in `why`, so its more exact reason is kept.
        return std::nullopt;
    }
    const std::optional<CellCoord> hover = parseCell(text.substr(3, 2), why);
    if (!hover) {
        return std::nullopt;
    }
    return NamedDrag{*anchor, *hover};
}

std::optional<GamePosition> parsePosition(std::string_view text, std::string* why) {
    // Checked first so that every index below stays inside the text.
    if (text.size() != kPositionLength) {
        return refuse<GamePosition>(
            why,
            "a position is nine ranks of nine cells separated by '/', a space and w, b, x or d");
    }
    GamePosition position;
    for (int row = 0; row < kBoardSize; ++row) {
        // Each rank takes ten characters with its separator: row 8 starts at 80, its space is at
        // 89 and the side letter at 90.
        const std::size_t rankStart = static_cast<std::size_t>(row) * (kBoardSize + 1);
        const char separator = text[rankStart + kBoardSize];
        const char expected = row + 1 < kBoardSize ? '/' : ' ';
        if (separator != expected) {
            return refuse<GamePosition>(
                why, row + 1 < kBoardSize ? "ranks are nine cells each, separated by '/'"
                                          : "the ranks end with a space and the side to move");
        }
        for (int col = 0; col < kBoardSize; ++col) {
            const std::optional<PieceKind> kind = kindOfLetter(text[rankStart + col]);
            if (!kind) {
                return refuse<GamePosition>(why, "a cell is one of . W B M w b");
            }
            position.board.setKindAt({col, row}, *kind);
        }
    }
    // Needs the whole board filled, since a win is looked for on both the top and bottom rows.
    const GamePhase shown = winnerShown(position.board);
    const bool won = shown == WhiteWon || shown == BlackWon;
    switch (text.back()) {
        case 'w':
            position.phase = WhiteTurn;
            break;
        case 'b':
            position.phase = BlackTurn;
            break;
        case 'x':
            if (!won) {
                return refuse<GamePosition>(why, "side x marks a won game, but nobody has won");
            }
            position.phase = shown;
            // Returns here because the check after the switch refuses won boards, which is right
            // only for w and b.
            return position;
        case 'd':
            if (won) {
                return refuse<GamePosition>(why, "side d marks a drawn game, but this one is won");
            }
            if (!nobodyCanWin(position.board)) {
                return refuse<GamePosition>(
                    why, "side d marks a game nobody can win, but a side has two halves left");
            }
            position.phase = Drawn;
            return position;
        default:
            return refuse<GamePosition>(why, "the side to move is w, b, x or d");
    }
    if (won) {
        return refuse<GamePosition>(why, "the game on this board is already won: its side is x");
    }
    return position;
}

}  // namespace quill
