// SPDX-License-Identifier: MIT
// The notation: every cell, move and position form it accepts, and the ways
// text can fail to be one.

#include "game/notation.h"

#include <gtest/gtest.h>

#include <string>

namespace quill {
namespace {

TEST(Notation, CellsAreFilesFromTheLeftAndRanksFromTheBottom) {
    struct Case {
        CellCoord cell;
        const char* name;
    };
    const Case cases[] = {
        {{0, 8}, "a1"}, {{8, 0}, "i9"}, {{0, 0}, "a9"}, {{8, 8}, "i1"}, {{4, 6}, "e3"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cellName(c.cell), c.name);
        const std::optional<CellCoord> parsed = parseCell(c.name);
        ASSERT_TRUE(parsed) << c.name;
        EXPECT_EQ(*parsed, c.cell) << c.name;
    }
}

TEST(Notation, EveryCellAndEveryDragHasOneNameThatReadsBack) {
    for (int a = 0; a < kCellCount; ++a) {
        for (int h = 0; h < kCellCount; ++h) {
            const CellCoord anchor{a % kBoardSize, a / kBoardSize};
            const CellCoord hover{h % kBoardSize, h / kBoardSize};
            const std::string name = moveName(anchor, hover);
            const std::optional<NamedDrag> parsed = parseMove(name);
            ASSERT_TRUE(parsed) << name;
            EXPECT_EQ(*parsed, (NamedDrag{anchor, hover})) << name;
        }
    }
    const NamedDrag drag = *parseMove("e2-c4");
    EXPECT_EQ(drag.mirror(),
              (CellCoord{6, 9}));  // g0: the mirror of a named drag may lie off the board
}

TEST(Notation, MalformedCellsAndMovesAreRefusedWithAReason) {
    const std::string bad[] = {
        "",
        "e",
        "e2c4",
        "e2 c4",
        "e2-c",
        "e2-c45",
        "e2-c4 ",
        " e2-c4",
        "e2--c4",
        "e2_c4",
        "E2-c4",
        "e2-C4",
        "j2-c4",
        "e2-c0",
        "e0-c4",
        "e2-c10",
        "`2-c4",
        "e2-c:",
        "e2-c4x",
        "e2-c4\n",
        "e\xc3\xa9-c4",
        "\xff\xfe-c4",
        std::string("e2\0c4", 5),
        std::string("e2-c4\0", 6),
        "-e2c4",
        "1e-4c",
        "e2-",
        "-c4",
    };
    for (const std::string& text : bad) {
        std::string why;
        EXPECT_FALSE(parseMove(text, &why)) << '"' << text << '"';
        EXPECT_FALSE(why.empty()) << '"' << text << '"';
    }
    for (const char* text : {"", "a", "a0", "a10", "j1", "A1", "1a", "a1 ", "\x80\x80"}) {
        std::string why;
        EXPECT_FALSE(parseCell(text, &why)) << '"' << text << '"';
        EXPECT_FALSE(why.empty());
    }
}

const char* const kOpening =
    "BBBBBBBBB/........./........./........./........./........./........./........./WWWWWWWWW w";

TEST(Notation, TheOpeningPositionReadsAndWritesBack) {
    EXPECT_EQ(positionText(Board(), WhiteTurn), kOpening);
    const std::optional<GamePosition> parsed = parsePosition(kOpening);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->phase, WhiteTurn);
    EXPECT_EQ(positionText(parsed->board, parsed->phase), kOpening);
}

TEST(Notation, PositionsKeepEveryKindAndTheSide) {
    struct Case {
        const char* text;
        GamePhase phase;
        CellCoord probe;
        PieceKind kind;
    };
    const Case cases[] = {
        // Each kind's letter, at a1 (bottom-left) and i9 (top-right).
        {"........M/........./........./........./........./........./........./........./"
         "w........ b",
         BlackTurn,
         {0, 8},
         HalfWhite},
        {"........M/........./........./........./........./........./........./........./"
         "w........ b",
         BlackTurn,
         {8, 0},
         Mixed},
        {"b......../........./........./....W..../........./........./........./........./"
         "......... w",
         WhiteTurn,
         {0, 0},
         HalfBlack},
        {"b......../........./........./....W..../........./........./........./........./"
         "......... w",
         WhiteTurn,
         {4, 3},
         White},
        // Won games: x, read as the win the board shows.
        {"....W..../........./........./........./........./........./........./........./"
         "......... x",
         WhiteWon,
         {4, 0},
         White},
        {"........./........./........./........./........./........./........./........./"
         "..B...... x",
         BlackWon,
         {2, 8},
         Black},
        // Drawn games: d, where nobody can win any more.
        {"........./........./........./........./....M..../........./........./........./"
         "......... d",
         Drawn,
         {4, 4},
         Mixed},
        {"b......../........./........./........./........./........./........./........./"
         "........w d",
         Drawn,
         {8, 8},
         HalfWhite},
        // A board where nobody can win, still marked as a turn: the two-player
        // game plays on there, and old positions say so.
        {"b......../........./........./........./........./........./........./........./"
         "........w b",
         BlackTurn,
         {0, 0},
         HalfBlack},
    };
    for (const Case& c : cases) {
        const std::optional<GamePosition> parsed = parsePosition(c.text);
        ASSERT_TRUE(parsed) << c.text;
        EXPECT_EQ(parsed->phase, c.phase) << c.text;
        EXPECT_EQ(parsed->board.kindAt(c.probe), c.kind) << c.text;
        EXPECT_EQ(positionText(parsed->board, parsed->phase), c.text);
    }
}

TEST(Notation, MalformedPositionsAreRefusedWithAReason) {
    const std::string opening = kOpening;
    auto with = [&](std::size_t at, const std::string& text) {
        std::string changed = opening;
        changed.replace(at, text.size(), text);
        return changed;
    };
    const std::string bad[] = {
        "",
        opening.substr(0, opening.size() - 1),  // no side
        opening.substr(0, opening.size() - 2),  // no space, no side
        opening + " ",                          // trailing text
        opening + "\n",
        " " + opening,
        with(9, "."),  // ten cells in a rank, eight in the next
        with(9, "|"),
        with(89, "\t"),  // not a space before the side
        with(90, "W"),   // sides are lower case
        with(90, "B"),
        with(90, "-"),
        with(90, "x"),  // x, but nobody has won
        with(0, "W"),   // won for White, but marked w
        with(80, "B"),  // won for Black, but marked w
        with(90, "d"),  // d, but both can still win
        with(90, "D"),
        "....W..../........./........./........./........./........./........./........./......... "
        "d",
        "b......../........./........./........./........./........./........./........./......bw. "
        "d",
        with(3, "m"),  // letters are . W B M w b only
        with(3, "0"),
        with(3, "\x01"),
        with(3, std::string(1, '\0')),
        with(3, "\xc3\xa9").substr(0, opening.size()),  // not ASCII
        std::string(opening.size(), '.'),
        "BBBBBBBBB/BBBBBBBBB w",
    };
    for (const std::string& text : bad) {
        std::string why;
        EXPECT_FALSE(parsePosition(text, &why)) << '"' << text << '"';
        EXPECT_FALSE(why.empty()) << '"' << text << '"';
    }
}

}  // namespace
}  // namespace quill
