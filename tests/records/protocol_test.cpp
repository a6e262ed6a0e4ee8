// SPDX-License-Identifier: MIT
// The engine text protocol as scripted sessions: each step is a command and
// the reply it must get. A refused command must leave the game as it was, so
// most scripts end by showing the board.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "engine/text_protocol.h"

namespace quill::engine {
namespace {

struct Step {
    std::string command;
    std::string reply;  // without the empty line that ends every reply
};

struct Script {
    const char* name;
    std::vector<Step> steps;
};

void PrintTo(const Script& script, std::ostream* os) {
    *os << script.name;
}

const std::string kOpening =
    "BBBBBBBBB/........./........./........./........./........./........./........./WWWWWWWWW";
const std::string kOpeningWhite = kOpening + " w";
// White to move wins with e9-d9: d9 and f9 each give the empty e9 a white half.
const std::string kWhiteWinsAtE9 =
    "BBBw.wBBB/........./........./........./........./........./........./........./WWWWWWWWW w";
const std::string kEmpty =
    "........./........./........./........./........./........./........./........./.........";
// White has a single half, Black one whole disk, on e5: emptying e5 leaves
// neither side two halves.
const std::string kLastBlackDisk =
    "........./........./........./........./w...B..../........./........./........./......... w";
const std::string kBlackToMove =
    "BBBBBBBBB/........./........./........./....w..../........./........./........./WWWW.WWWW b";

const Script kScripts[] = {
    {"Identity",
     {{"protocol_version", "= 1"},
      {"name", "= Quillmere"},
      {"version", "= 1.2.3"},
      {"list_commands",
       "= protocol_version\nname\nversion\nlist_commands\nquit\nclear_board\nsetboard\n"
       "showboard\nplay\ngenmove\nlevel\nlegal_moves"}}},
    {"TheOpening", {{"showboard", "= " + kOpeningWhite}}},
    {"MovesPrintTheConsoleLines",
     {{"play e1-e3", "= Black's Turn"},
      {"play e9-e7", "= White's Turn"},
      {"play d2-c2", "= Black's Turn"},
      {"showboard",
       "= BBBB.BBBB/........./........./........./........./........./........./........./"
       "WWWW.WWWW b"}}},
    {"AWinEndsTheGame",
     {{"setboard " + kWhiteWinsAtE9, "= "},
      {"play e9-d9", "= WHITE WINS!"},
      {"showboard",
       "= BBB.W.BBB/........./........./........./........./........./........./........./"
       "WWWWWWWWW x"},
      {"play e1-e3", "? game over"},
      {"genmove", "? game over"},
      {"legal_moves", "= "},
      {"clear_board", "= "},
      {"showboard", "= " + kOpeningWhite}}},
    {"RefusedDragsChangeNothing",
     {{"play e5-e5", "? illegal move"},  // released where it was pressed
      {"play a5-i5", "? illegal move"},  // the mirror lies off the board
      {"play e1-e1", "? illegal move"},
      {"play a1-b1", "? illegal move"},  // along the home row, the mirror is off the board
      {"showboard", "= " + kOpeningWhite}}},
    {"MalformedInputChangesNothing",
     {{"play", "? play needs its argument"},
      {"play e2-c4 e2-c4", "? play has too many arguments"},
      {"play E2-c4", "? malformed move: a cell's letter is a-i"},
      {"play e0-c4", "? malformed move: a cell's digit is 1-9"},
      {"play e2-c10", "? malformed move: a move is two cells joined by '-', as e2-c4"},
      {"play e2c4", "? malformed move: a move is two cells joined by '-', as e2-c4"},
      {"play j2-c4", "? malformed move: a cell's letter is a-i"},
      {"setboard", "? setboard needs its argument"},
      {"setboard " + kOpening, "? setboard needs its argument"},
      {"setboard " + kOpening + " W", "? malformed position: the side to move is w, b, x or d"},
      {"setboard " + kOpening + " x",
       "? malformed position: side x marks a won game, but nobody has won"},
      {"setboard BBBBBBBBB w",
       "? malformed position: a position is nine ranks of nine cells separated by '/', a space "
       "and w, b, x or d"},
      {"setboard " + kOpening + " d",
       "? malformed position: side d marks a game nobody can win, but a side has two halves left"},
      {"setboard " + kOpeningWhite + " w", "? setboard has too many arguments"},
      {"level", "? level needs its argument"},
      {"level expert", "? the levels are easy, normal and hard"},
      {"level Hard", "? the levels are easy, normal and hard"},
      {"name please", "? name takes no argument"},
      {"showboard now", "? showboard takes no argument"},
      {"Play e1-e3", "? unknown command"},
      {"boardshow", "? unknown command"},
      {"showboard", "= " + kOpeningWhite}}},
    {"BytesThatAreNotCommands",
     {{std::string("play e1-e3\0", 11), "? the command holds a control character"},
      {"play\x01 e1-e3", "? the command holds a control character"},
      {"play e1-e3\x1b", "? the command holds a control character"},
      {"play e1-e3\x7f", "? the command holds a control character"},
      {"play \xff\xfe", "? the command is not UTF-8 text"},
      {"play \xc0\xaf", "? the command is not UTF-8 text"},      // an overlong '/'
      {"play \xed\xa0\x80", "? the command is not UTF-8 text"},  // a lone surrogate
      {"play \xe2\x82", "? the command is not UTF-8 text"},      // cut short
      {"play \xc3\xa9", "? malformed move: a move is two cells joined by '-', as e2-c4"},
      {"\xe2\x9c\x93", "? unknown command"},
      {std::string(100000, 'x'), "? the line is longer than 4096 bytes"},
      {"showboard", "= " + kOpeningWhite}}},
    {"SpacingTabsAndLineEnds",
     {{"  play\te1-e3  ", "= Black's Turn"},
      {"showboard\r", "= " + kOpening.substr(0, 80) + "WWWW.WWWW b"}}},
    {"SetboardTakesEitherSide",
     {{"setboard " + kBlackToMove, "= "},
      {"showboard", "= " + kBlackToMove},
      {"play e9-e5", "= White's Turn"}}},
    {"Levels", {{"level easy", "= "}, {"level normal", "= "}, {"level hard", "= "}}},
    // An empty board, once a game to play on, is one nobody can win: drawn at
    // once. (That every legal move is named once per outcome is checked
    // against the rules model in protocol_rules_test.cpp.)
    {"ABoardNobodyCanWinIsDrawnWhenSet",
     {{"setboard " + kEmpty + " b", "= "},
      {"showboard", "= " + kEmpty + " d"},
      {"legal_moves", "= "},
      {"genmove", "? game over"},
      {"setboard " + kEmpty + " d", "= "},
      {"showboard", "= " + kEmpty + " d"},
      {"setboard " + kWhiteWinsAtE9, "= "},
      {"showboard", "= " + kWhiteWinsAtE9}}},
    {"AGameNobodyCanWinAnyMoreEndsDrawn",
     {{"setboard " + kLastBlackDisk, "= "},
      {"play e5-d5", "= Nobody can win any more: the game is drawn."},
      {"showboard",
       "= ........./........./........./........./w......../........./........./"
       "........./......... d"},
      {"play a5-b5", "? game over"},
      {"genmove", "? game over"},
      {"legal_moves", "= "},
      {"clear_board", "= "},
      {"showboard", "= " + kOpeningWhite}}},

    {"GenmoveTakesTheWinInOne",
     {{"setboard " + kWhiteWinsAtE9, "= "}, {"genmove", "= e9-d9"}, {"genmove", "? game over"}}},
    {"Quit", {{"quit", "= "}}},
};

class ProtocolScript : public ::testing::TestWithParam<Script> {};

TEST_P(ProtocolScript, EachCommandGetsItsReply) {
    ProtocolSession session("1.2.3", Level::Easy, 7);
    for (const Step& step : GetParam().steps) {
        EXPECT_EQ(session.answer(step.command), step.reply + "\n\n")
            << "command: " << step.command.substr(0, 80);
    }
}

INSTANTIATE_TEST_SUITE_P(Sessions, ProtocolScript, ::testing::ValuesIn(kScripts),
                         [](const auto& row) { return std::string(row.param.name); });

// A controller counts replies: a comment or a blank line that got one would
// put every later reply out of step, so none does, whatever it holds.
TEST(ProtocolSession, BlankAndCommentLinesGetNoReply) {
    ProtocolSession session("1", Level::Easy);
    const std::string lines[] = {
        "",
        "   ",
        "\t",
        "\r",
        "\r\r",
        " \r\t\r",
        "# a comment",
        "  #play e1-e3",
        "# caf\xe9",  // Latin-1, not UTF-8
        "# note\x07",
        "#\0",
        "\t# \x1b[2J",                  // control bytes
        "# " + std::string(5000, 'x'),  // longer than any command
        "#\r\r",
    };
    for (const std::string& line : lines) {
        EXPECT_EQ(session.answer(line), "") << '"' << line.substr(0, 40) << '"';
    }
    EXPECT_EQ(session.answer("showboard"), "= " + kOpeningWhite + "\n\n");
}

// The length limit holds for the line as it came, with its DOS line end.
TEST(ProtocolSession, TheLengthLimitCountsTheCarriageReturn) {
    const std::string move = "play e1-e3";
    const std::string refused = "? the line is longer than 4096 bytes\n\n";
    const struct {
        std::string line;
        std::string reply;
    } cases[] = {
        {move + std::string(4096 - move.size(), ' '), "= Black's Turn\n\n"},
        {move + std::string(4095 - move.size(), ' ') + "\r", "= Black's Turn\n\n"},
        {move + std::string(4096 - move.size(), ' ') + "\r", refused},
        {move + std::string(4097 - move.size(), ' '), refused},
    };
    for (const auto& c : cases) {
        ProtocolSession session("1", Level::Easy);
        EXPECT_EQ(session.answer(c.line), c.reply) << c.line.size() << " bytes";
    }
}

// A side that can no longer win while the other still can is noted once, on
// the notes stream, apart from the replies.
TEST(ProtocolSession, ASideThatCanNoLongerWinIsNotedOnce) {
    ProtocolSession session("1", Level::Easy);
    std::ostringstream notes;
    session.noteChancesTo(notes);
    const std::string whiteDiskAtE5 =
        "........./........./........./........./B...W..../........./........./........./......... "
        "b";
    EXPECT_EQ(session.answer("setboard " + whiteDiskAtE5), "= \n\n");
    EXPECT_EQ(notes.str(), "") << "setting a board notes nothing";
    EXPECT_EQ(session.answer("play e5-d5"), "= White's Turn\n\n");
    const std::string whiteNote =
        "White can no longer win: fewer than two white halves are left. Black still can.\n";
    EXPECT_EQ(notes.str(), whiteNote);
    EXPECT_EQ(session.answer("play c3-c4"), "= Black's Turn\n\n");
    EXPECT_EQ(session.answer("genmove").substr(0, 2), "= ");
    EXPECT_EQ(notes.str(), whiteNote) << "once only";
}

// The computer answers with a move the rules accept in any position it can be
// given, however odd, at every level.
TEST(ProtocolSession, GenmoveFindsAMoveInOddPositions) {
    const std::string odd[] = {
        "b.......b/........./........./........./........./........./........./........./w.......w "
        "w",
        "MMMMMMMMM/MMMMMMMMM/MMMMMMMMM/MMMMMMMMM/MMMMMMMMM/MMMMMMMMM/MMMMMMMMM/MMMMMMMMM/MMMMMMMMM "
        "b",
        "bbbbbbbbb/........./........./........./........./........./........./........./wwwwwwwww "
        "w",
        "BBBw.wBBB/........./........./........./........./........./........./........./WWWb.bWWW "
        "b",
        "w.w.w.w.w/bbbbbbbbb/........./MWMBMWMBM/........./........./wwwwwwwww/........./b.b.b.b.b "
        "w",
    };
    for (const char* level : {"easy", "normal", "hard"}) {
        for (const std::string& position : odd) {
            ProtocolSession session("1", Level::Easy);
            ASSERT_EQ(session.answer(std::string("level ") + level), "= \n\n");
            ASSERT_EQ(session.answer("setboard " + position), "= \n\n") << position;
            const std::string move = session.answer("genmove");
            ASSERT_EQ(move.substr(0, 2), "= ") << level << " in " << position;
            ProtocolSession check("1", Level::Easy);
            check.answer("setboard " + position);
            EXPECT_EQ(check.answer("play " + move.substr(2, 5)).substr(0, 2), "= ")
                << move << " is not a move in " << position;
        }
    }
}

std::string run(const std::string& input) {
    ProtocolSession session("1", Level::Easy);
    std::istringstream in(input);
    std::ostringstream out;
    runProtocol(session, in, out);
    return out.str();
}

TEST(ProtocolStream, StopsAtQuitOrTheEndOfInput) {
    EXPECT_EQ(run("name\nquit\nname\n"), "= Quillmere\n\n= \n\n");
    EXPECT_EQ(run("name\nname"), "= Quillmere\n\n= Quillmere\n\n") << "a last line without its end";
    EXPECT_EQ(run(""), "");
    EXPECT_EQ(run("\n\n"), "");
}

TEST(ProtocolStream, AnOverlongLineIsDroppedAndTheNextIsRead) {
    const std::string reply = run(std::string(1'000'000, 'a') + "\nname\n");
    EXPECT_EQ(reply, "? the line is longer than 4096 bytes\n\n= Quillmere\n\n");
    // A '\r' as the 4097th byte, and more after it: not a move.
    EXPECT_EQ(run("play e1-e3" + std::string(4086, ' ') + "\r more\nshowboard\n"),
              "? the line is longer than 4096 bytes\n\n= " + kOpeningWhite + "\n\n");
    // An overlong comment is still a comment, and the lines after it are read.
    EXPECT_EQ(run("# " + std::string(1'000'000, 'c') + "\n\r\r\nname\n"), "= Quillmere\n\n");
}

}  // namespace
}  // namespace quill::engine
