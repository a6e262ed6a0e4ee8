// SPDX-License-Identifier: MIT
// Game records: what the reader takes and where it stops, what the writer
// leaves in the file, and a replay played through the running game's own
// release path.

#include "game/record.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/callbacks.h"
#include "app/recording.h"
#include "app/start_folder.h"
#include "game/board.h"
#include "game/drag_selection.h"
#include "game/game_phase.h"
#include "game/move_listeners.h"
#include "game/notation.h"
#include "game/turn.h"
#include "players/other_side.h"
#include "players/replay_player.h"
#include "render/gl.h"
#include "support/fresh_game.h"

namespace quill {
namespace {

// Later tables in this file are built from this string during start-up, so it must stay defined
// above them. It is 35 bytes long with its line end, which the disk-limit tests count on.
const std::string kHeader = "# Quillmere game record, version 1\n";

struct ReadCase {
    const char* name;
    std::string text;
    std::vector<std::string> moves;  // as named, in order
    int errorLine;                   // -1: read to the end
    std::string error;
};

// GoogleTest finds this by argument-dependent lookup, so it has to sit in the namespace of the
// type. Without it a failing case would be shown as raw bytes.
void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.name;
}

const ReadCase kReadCases[] = {
    {"MovesInOrder", kHeader + "e1-e3\ne9-e7\n", {"e1-e3", "e9-e7"}, -1, ""},
    {"HeaderAlone", kHeader, {}, -1, ""},
    {"NoLastLineEnd", kHeader + "e1-e3", {"e1-e3"}, -1, ""},
    {"CommentsBlanksAndDosLineEnds",
     kHeader + "# White opens\r\n\r\n  e1-e3 \r\n\t\n# BLACK WINS!\n",
     {"e1-e3"},
     -1,
     ""},
    {"RefusedDragsAreStillMovesToTheReader", kHeader + "e5-e5\n", {"e5-e5"}, -1, ""},
    {"StopsAtTheFirstLineThatIsNotAMove",
     kHeader + "e1-e3\ne9\ne9-e7\n",
     {"e1-e3"},
     3,
     "not a move: a move is two cells joined by '-', as e2-c4"},
    {"TwoMovesOnALine",
     kHeader + "e1-e3 e9-e7\n",
     {},
     2,
     "not a move: a move is two cells joined by '-', as e2-c4"},
    {"RanksOutOfRange",
     kHeader + "e1-e3\ne0-e7\n",
     {"e1-e3"},
     3,
     "not a move: a cell's digit is 1-9"},
    {"UpperCase", kHeader + "E1-e3\n", {}, 2, "not a move: a cell's letter is a-i"},
    {"NulByte",
     kHeader + std::string("e1-e3\0", 6) + "\n",
     {},
     2,
     "not a move: a move is two cells joined by '-', as e2-c4"},
    {"NotUtf8", kHeader + "\xff\xfe-e3\n", {}, 2, "not a move: a cell's letter is a-i"},
    {"Empty", "", {}, 0, "the file is empty"},
    {"NoHeader",
     "e1-e3\n",
     {},
     1,
     "not a Quillmere game record (its first line should be '# Quillmere game record, version "
     "1')"},
    {"AnotherGamesRecord",
     "# Some other game record, version 1\n",
     {},
     1,
     "not a Quillmere game record (its first line should be '# Quillmere game record, version "
     "1')"},
    {"ALaterVersion",
     "# Quillmere game record, version 2\ne1-e3\n",
     {},
     1,
     "record version '2' is not one this game reads (it reads version 1)"},
    {"TooLarge",
     kHeader + std::string(kMaxRecordBytes, '#'),
     {},
     0,
     "the file is larger than any game record"},
};

class RecordReading : public ::testing::TestWithParam<ReadCase> {};

TEST_P(RecordReading, TakesTheMovesUpToTheFirstBadLine) {
    const ReadCase& c = GetParam();
    const GameRecord record = readRecord(c.text);
    std::vector<std::string> names;
    for (const RecordedMove& recorded : record.moves) {
        // The cells are turned back into text, so the comparison is in the record's own notation
        // and a failure prints readable moves.
        names.push_back(moveName(recorded.move.anchor, recorded.move.hover));
    }
    EXPECT_EQ(names, c.moves);
    // An assertion rather than an expectation: if an error is missing or unexpected, comparing its
    // line and message would mean nothing.
    ASSERT_EQ(record.error.has_value(), c.errorLine >= 0);
    if (record.error) {
        EXPECT_EQ(record.error->line, c.errorLine);
        EXPECT_EQ(record.error->message, c.error);
    }
}

// The case names become part of the test names, so they must be unique within the table and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, RecordReading, ::testing::ValuesIn(kReadCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(RecordReading, MovesKeepTheirLineNumbers) {
    const GameRecord record = readRecord(kHeader + "# note\n\ne1-e3\ne9-e7\n");
    ASSERT_EQ(record.moves.size(), 2u);
    EXPECT_EQ(record.moves[0].line, 4);
    EXPECT_EQ(record.moves[1].line, 5);
}

// TempDir ends with a separator, so the name can be appended directly. Each test passes a name of
// its own, so that one test's file is not another's.
std::string temporaryPath(const char* name) {
    return ::testing::TempDir() + "quillmere_" + name;
}

// The file is opened afresh, so this sees what the writer has handed to the system and not what
// still waits in its buffer. That is what lets the tests check flushing while the writer is open.
// A file that cannot be opened reads as an empty string.
std::string contentsOf(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(RecordFiles, UnreadableFilesStopAtLineZero) {
    EXPECT_EQ(readRecordFile("/nonexistent/record.txt").error->message,
              "No such file or directory");
    // Only the line is checked here, not the system's wording for a folder.
    EXPECT_EQ(readRecordFile(::testing::TempDir()).error->line, 0) << "a folder is no record";
}

TEST(RecordFiles, TheWriterFlushesEachMoveAndNotesTheWin) {
    const std::string path = temporaryPath("writer.txt");
    RecordWriter writer;
    std::string why;
    ASSERT_TRUE(writer.open(path, &why)) << why;
    EXPECT_EQ(contentsOf(path), kHeader) << "the header is there before any move";
    // Columns count from 0 at file a and rows from 0 at rank 9, so {4, 8} is e1 and {4, 6} is e3.
    // The phase is the one after the move; an ordinary turn adds no line of its own.
    writer.write({{4, 8}, {4, 6}}, BlackTurn);
    EXPECT_EQ(contentsOf(path), kHeader + "e1-e3\n") << "each move is in the file at once";
    // A finished game adds its console line behind a '#', so the reader skips it and still counts
    // two moves below.
    writer.write({{4, 0}, {3, 0}}, WhiteWon);
    EXPECT_EQ(contentsOf(path), kHeader + "e1-e3\ne9-d9\n# WHITE WINS!\n");
    const GameRecord readBack = readRecordFile(path);
    EXPECT_FALSE(readBack.error);
    EXPECT_EQ(readBack.moves.size(), 2u);
    std::remove(path.c_str());
}

TEST(RecordFiles, AFileThatCannotBeCreatedIsRefused) {
    RecordWriter writer;
    std::string why;
    EXPECT_FALSE(writer.open("/nonexistent/folder/record.txt", &why));
    EXPECT_EQ(why, "No such file or directory");
    // The same string is passed again, so this also shows that a new reason replaces the old one
    // instead of being added to it.
    EXPECT_FALSE(writer.open(::testing::TempDir(), &why));
    EXPECT_EQ(why, "Is a directory");
    writer.write({{4, 8}, {4, 6}}, BlackTurn);  // a writer that never opened writes nothing
}

// A disk that fills up, without a filesystem of its own: the process may not
// let a file grow past `limit` bytes (RLIMIT_FSIZE), and the write that would
// is cut short there or refused, as on a full disk. `free()` makes room again.
class FullDisk {
public:
    // Only the soft limit is lowered. The hard limit keeps its saved value, because an
    // unprivileged process could not raise that again and free() would fail. The limit holds for
    // the whole process, not just the record, so the object should live no longer than the writes
    // under test.
    explicit FullDisk(rlim_t limit) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        oldSignal_ = std::signal(SIGXFSZ, SIG_IGN);  // a refused write, not a killed process
        rlimit full = saved_;
        full.rlim_cur = limit;
        setrlimit(RLIMIT_FSIZE, &full);
    }
    // The limit is lifted before the signal handler goes back; in the other order a write in
    // between could kill the process. Calling free() a second time does no harm, as it sets the
    // same saved limits again.
    ~FullDisk() {
        free();
        std::signal(SIGXFSZ, oldSignal_);
    }
    void free() { setrlimit(RLIMIT_FSIZE, &saved_); }

private:
    rlimit saved_{};
    // Holds what std::signal returned, so that a handler installed earlier comes back and not
    // merely the default.
    void (*oldSignal_)(int) = SIG_DFL;
};

TEST(RecordFiles, AFullDiskEndsTheRecordWithItsLastWholeLine) {
    const std::string path = temporaryPath("full.txt");
    RecordWriter writer;
    std::string why;
    ASSERT_TRUE(writer.open(path, &why)) << why;
    // These are e1-e3, b9-b7 and c2-i6. The writer gets cells and a phase, not a board, so the
    // moves need not follow from one another. Three different ones let the read-back notice a lost
    // or repeated line.
    const NamedDrag moves[] = {{{4, 8}, {4, 6}}, {{1, 0}, {1, 2}}, {{2, 7}, {8, 3}}};
    std::size_t written = 0;
    {
        FullDisk disk(8 * 1024);  // not a multiple of a move's line: the last write is cut
        // The bound of 2000 ends the loop if the limit never takes effect, and the check below
        // then fails instead of the test running on.
        while (written < 2000 && writer.write(moves[written % 3], BlackTurn, &why)) {
            ++written;
        }
        EXPECT_EQ(why, "File too large");
        // A move takes 6 bytes with its line end. Of 8192 bytes the header uses 35, leaving 8157:
        // room for 1359 moves and 3 bytes of the next. The range is kept wide so that the test
        // does not hang on that exact count.
        EXPECT_GT(written, 1000u);
        EXPECT_LT(written, 2000u);
        disk.free();  // room again: the record stays stopped, with no line cut short
        for (int more = 0; more < 10; ++more) {
            EXPECT_FALSE(writer.write(moves[more % 3], BlackTurn, &why));
        }
    }
    const std::string text = contentsOf(path);
    ASSERT_FALSE(text.empty());
    // The 3 bytes of the move that did not fit must be gone again, or the file would end inside a
    // line and the reader would report it as not a move.
    EXPECT_EQ(text.back(), '\n') << "the file ends with a whole line";
    const GameRecord readBack = readRecord(text);
    EXPECT_FALSE(readBack.error) << readBack.error->line << ": " << readBack.error->message;
    ASSERT_EQ(readBack.moves.size(), written) << "every move written, and none after";
    for (std::size_t i = 0; i < written; ++i) {
        // An assertion, so that one shifted line stops the loop instead of reporting more than a
        // thousand mismatches.
        ASSERT_EQ(readBack.moves[i].move, moves[i % 3]) << "move " << i + 1;
    }
    std::remove(path.c_str());
}

TEST(RecordFiles, AMovesTimeIsAOneLineCommentThatReadersSkip) {
    const std::string path = temporaryPath("timed.txt");
    RecordWriter writer;
    std::string why;
    ASSERT_TRUE(writer.open(path, &why)) << why;
    writer.write({{4, 8}, {4, 6}}, BlackTurn);
    EXPECT_TRUE(writer.comment("White took 4.2 s, 4:58 left", &why)) << why;
    EXPECT_TRUE(writer.comment("a line\nbreak stays one line"));
    writer.write({{4, 0}, {3, 0}}, WhiteTurn);
    EXPECT_EQ(contentsOf(path), kHeader +
                                    "e1-e3\n# White took 4.2 s, 4:58 left\n# a line break stays "
                                    "one line\ne9-d9\n");
    const GameRecord readBack = readRecordFile(path);
    EXPECT_FALSE(readBack.error);
    EXPECT_EQ(readBack.moves.size(), 2u);
    std::remove(path.c_str());
}

TEST(RecordFiles, TheWriterNotesADraw) {
    const std::string path = temporaryPath("drawn.txt");
    RecordWriter writer;
    std::string why;
    ASSERT_TRUE(writer.open(path, &why)) << why;
    // The cells are e5 and d5: row 4 is rank 5, as rows count down from rank 9.
    writer.write({{4, 4}, {3, 4}}, Drawn);
    EXPECT_EQ(contentsOf(path), kHeader + "e5-d5\n# Nobody can win any more: the game is drawn.\n");
    std::remove(path.c_str());
}

// Each player empties its own home row, a whole disk a move (a home-row pull
// from an empty cell): after White's ninth move White has no half left, after
// Black's ninth nobody has.
std::vector<std::string> emptyingMoves() {
    // Gives 18 moves, White's and Black's in turn: a1-a5, a9-a5, b1-b5 and so on to i9-i5. White's
    // ninth is therefore move 17 and Black's ninth is move 18.
    std::vector<std::string> moves;
    // A std::string and not the bare literal, because a loop over the literal would also visit its
    // terminating NUL and add two bogus moves.
    for (const char file : std::string("abcdefghi")) {
        moves.push_back(std::string{file, '1', '-', file, '5'});
        moves.push_back(std::string{file, '9', '-', file, '5'});
    }
    return moves;
}

// The lines printed by a game that White opens: each names the side to move next, so the first, at
// index 0, is Black's. An odd count ends with Black to move.
std::string turnLines(std::size_t count) {
    std::string lines;
    for (std::size_t i = 0; i < count; ++i) {
        lines += i % 2 == 0 ? "Black's Turn\n" : "White's Turn\n";
    }
    return lines;
}

// Expected on standard error after move 17, when White's last whole disk, its last two halves, is
// gone.
const std::string kWhiteNote =
    "White can no longer win: fewer than two white halves are left. Black still can.\n";
const std::string kDrawnNote = "Nobody can win any more: the game is drawn.\n";

// The running game, headless: moves made by drags reach the record, and a
// replay makes them again through the drag record's release.
class RunningGame : public ::testing::Test {
protected:
    using Clock = OtherSide::Clock;

    void SetUp() override { testing::startFreshGame(WhiteTurn); }
    // The other side, the listeners and the board are globals that outlive a test. Left in place,
    // a recorder or a replay from one test would act on the moves of the next.
    void TearDown() override {
        setOtherSide(nullptr);
        clearMoveListeners();
        testing::startFreshGame();
    }

    // A drag from one cell to another, as the motion callbacks and a press give it.
    static void drag(const char* name) {
        // The result is used unchecked, so the name must be a well-formed move. It need not be a
        // legal one: tests pass refused drags too.
        const NamedDrag move = *parseMove(name);
        const WorldPoint anchor = cellCentre(move.anchor.col, move.anchor.row);
        const WorldPoint hover = cellCentre(move.hover.col, move.hover.row);
        // The hover comes before the press because beginDrag takes no cell: the drag is anchored
        // where the pointer already is. Swapping the two would anchor it at the cell left by the
        // previous drag.
        dragSelection.updateHover(anchor.x, anchor.y);
        dragSelection.beginDrag();
        dragSelection.updateHover(hover.x, hover.y);
        dragSelection.endDrag();
    }

    // Steps the replay in steps of 100 ms of its clock until it is finished.
    static std::string replayToTheEnd(ReplayPlayer& replay) {
        ::testing::internal::CaptureStdout();
        // The clock is read once and then advanced by hand, so nothing sleeps. A thousand steps
        // cover 100 seconds of replay time; the bound keeps a replay that never finishes from
        // hanging the test.
        Clock::time_point now = Clock::now();
        for (int step = 0; step < 1000 && !replay.isFinished(); ++step) {
            replay.update(now);
            now += std::chrono::milliseconds(100);
        }
        return ::testing::internal::GetCapturedStdout();
    }
};

TEST_F(RunningGame, EveryMoveMadeIsRecordedAndRefusedDragsAreNot) {
    const std::string path = temporaryPath("game.txt");
    ASSERT_TRUE(startRecording(path));
    ::testing::internal::CaptureStdout();
    // Five drags but three moves: e5-e5 is released where it was pressed, and a5-i5 has its mirror
    // off the board. Neither prints a line or reaches the file.
    for (const char* move : {"e1-e3", "e5-e5", "e9-e7", "a5-i5", "d2-c2"}) {
        drag(move);
    }
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Black's Turn\nWhite's Turn\nBlack's Turn\n");
    EXPECT_EQ(contentsOf(path), kHeader + "e1-e3\ne9-e7\nd2-c2\n");
    std::remove(path.c_str());
}

TEST_F(RunningGame, AMoveTheDiskRefusesIsToldOnceAndPlayGoesOn) {
    const std::string path = temporaryPath("refused.txt");
    ASSERT_TRUE(startRecording(path));
    // Standard error goes through a pipe: the size limit would cut a file short.
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    // Text still buffered would otherwise come out after the switch, land in the pipe and be taken
    // for part of the message.
    std::fflush(stderr);
    const int savedStderr = dup(STDERR_FILENO);
    dup2(pipeEnds[1], STDERR_FILENO);
    {
        // That is 35 + 6 + 3 = 44 bytes. The first move ends at byte 41; the second would end at
        // 47 and is cut at 44.
        FullDisk disk(kHeader.size() + 6 + 3);  // room for the first move and half the second
        for (const char* move : {"e1-e3", "e9-e7", "d2-c2"}) {
            drag(move);
        }
    }
    std::fflush(stderr);
    dup2(savedStderr, STDERR_FILENO);
    close(savedStderr);
    // With standard error restored, this is the last write end. Once it is closed, the read below
    // returns 0 if nothing was told, instead of waiting for ever.
    close(pipeEnds[1]);
    std::string told(4096, '\0');
    // read returns -1 on failure, which would turn into an enormous size; the maximum makes it an
    // empty string, and the comparison then fails plainly.
    told.resize(static_cast<std::size_t>(
        std::max<ssize_t>(0, read(pipeEnds[0], told.data(), told.size()))));
    close(pipeEnds[0]);
    // The third move goes unrecorded too, but the message names only the second, where the gap
    // begins.
    EXPECT_EQ(told, "quillmere: the record " + path +
                        " is incomplete from move 2 (e9-e7) on: File too large\n");
    EXPECT_EQ(gamePhase, BlackTurn) << "all three moves were made";
    EXPECT_EQ(contentsOf(path), kHeader + "e1-e3\n");
    std::remove(path.c_str());
}

// The two-player game at one mouse plays on where nobody can win, and says
// nothing; a game against another side ends there, drawn, and its record says so.
TEST_F(RunningGame, OnlyAGameAgainstAnotherSideEndsWhereNobodyCanWin) {
    for (const bool againstAnotherSide : {false, true}) {
        testing::startFreshGame(WhiteTurn);
        deadGamesEnd = againstAnotherSide;  // as setOtherSide sets it
        const std::string path = temporaryPath("dead.txt");
        ASSERT_TRUE(startRecording(path));
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        std::string record = kHeader;
        // The same 18 moves are made in both rounds, and the expected file grows along with them:
        // the last one is recorded even when it ends the game.
        for (const std::string& move : emptyingMoves()) {
            drag(move.c_str());
            record += move + "\n";
        }
        if (!againstAnotherSide) {
            drag("e5-e4");  // the game goes on
        }
        const std::string notes = ::testing::internal::GetCapturedStderr();
        const std::string lines = ::testing::internal::GetCapturedStdout();
        // Listeners from this round must not survive into the next, which starts a new recording
        // at the same path.
        clearMoveListeners();
        if (againstAnotherSide) {
            EXPECT_EQ(gamePhase, Drawn);
            // Eighteen moves but 17 turn lines: the last move draws the game, and that is told on
            // standard error instead.
            EXPECT_EQ(lines, turnLines(17));
            EXPECT_EQ(notes, kWhiteNote + kDrawnNote);
            EXPECT_EQ(contentsOf(path), record + "# " + kDrawnNote);
        } else {
            EXPECT_EQ(gamePhase, BlackTurn);
            // The 18 moves and e5-e4 make 19, each with its turn line. The nineteenth is White's,
            // which leaves Black to move.
            EXPECT_EQ(lines, turnLines(19));
            EXPECT_EQ(notes, "");
            EXPECT_EQ(contentsOf(path), record + "e5-e4\n");
        }
        std::remove(path.c_str());
    }
    // The flag was set directly above, not through setOtherSide, so it is put back by hand.
    deadGamesEnd = false;
}

// A replay is a game against another side: it ends where nobody can win, as
// the recorded game did, and a move recorded after that (by the two-player
// game, which plays on) stops it.
TEST_F(RunningGame, AReplayEndsDrawnWhereNobodyCanWin) {
    std::string record = kHeader;
    for (const std::string& move : emptyingMoves()) {
        record += move + "\n";
    }
    for (const std::string& ending : {"# " + kDrawnNote, std::string("e5-e4\n")}) {
        testing::startFreshGame(WhiteTurn);
        setOtherSide(std::make_unique<ReplayPlayer>("game.txt", readRecord(record + ending)));
        // The global keeps ownership. The reference holds until setOtherSide is called again,
        // which happens at the start of the next round.
        auto& replay = static_cast<ReplayPlayer&>(*otherSide());
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(replayToTheEnd(replay), turnLines(17));
        const std::string stops =
            ending[0] == '#' ? ""
                             : "quillmere: game.txt:20: e5-e4 comes after the game was drawn; the "
                               "replay stops here\n";
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), kWhiteNote + kDrawnNote + stops);
        EXPECT_EQ(gamePhase, Drawn);
        // A finished replay still keeps the mouse from making moves, though it no longer shows the
        // player as waiting.
        EXPECT_TRUE(otherSideOwnsPresses());
        EXPECT_FALSE(otherSideKeepsPlayerWaiting());
    }
}

TEST_F(RunningGame, AReplayMakesTheMovesAgainWithTheSameLines) {
    const Board opening = board;
    // The title screen comes first, to show that an update there starts no drag. The phase is then
    // set by hand to let the replay begin.
    testing::startFreshGame(Title);
    ReplayPlayer replay("game.txt", readRecord(kHeader + "e1-e3\ne9-e7\nd2-c2\n"));
    EXPECT_TRUE(replay.ownsPresses());
    replay.update(Clock::now());
    EXPECT_FALSE(dragSelection.dragging) << "nothing is shown before the game is under way";
    gamePhase = WhiteTurn;
    const std::string printed = replayToTheEnd(replay);
    EXPECT_EQ(printed, "Black's Turn\nWhite's Turn\nBlack's Turn\n");
    const std::optional<GamePosition> expected = parsePosition(
        "BBBB.BBBB/........./........./........./........./........./........./........./"
        "WWWW.WWWW b");
    // Comparing texts covers the side to move as well as the cells. The third move, d2-c2, runs
    // between empty cells: it changes no disk but still passes the turn to Black.
    EXPECT_EQ(positionText(board, gamePhase), positionText(expected->board, expected->phase));
    EXPECT_FALSE(dragSelection.dragging);
}

TEST_F(RunningGame, AReplayShowsEachMoveAsADragBeforeMakingIt) {
    setOtherSide(std::make_unique<ReplayPlayer>("game.txt", readRecord(kHeader + "e1-e3\n")));
    OtherSide& replay = *otherSide();
    const Clock::time_point start = Clock::now();
    // The first update only puts the drag on show. The time is handed in, so the test can step to
    // the exact moment of release.
    replay.update(start);
    EXPECT_TRUE(dragSelection.dragging);
    EXPECT_TRUE(replay.ownsDragRecord());
    EXPECT_EQ(dragSelection.anchor(), (CellCoord{4, 8}));
    EXPECT_EQ(dragSelection.hover(), (CellCoord{4, 6}));
    ::testing::internal::CaptureStdout();
    onMouseButton(GLUT_LEFT_BUTTON, GLUT_UP, 0, 0);  // the player cannot release it
    onMouseButton(GLUT_LEFT_BUTTON, GLUT_DOWN, 0, 0);
    // One millisecond short of kShowFor nothing may be printed, neither by the replay nor by the
    // player's clicks. At exactly kShowFor the move is made, so the limit itself counts as
    // reached.
    replay.update(start + MoveShow::kShowFor - std::chrono::milliseconds(1));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    ::testing::internal::CaptureStdout();
    replay.update(start + MoveShow::kShowFor);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Black's Turn\n");
    EXPECT_FALSE(replay.ownsDragRecord());
}

struct StopCase {
    const char* name;
    std::string record;
    std::string lines;  // printed before the replay stops
    std::string error;  // its one line on standard error
};

void PrintTo(const StopCase& c, std::ostream* os) {
    *os << c.name;
}

const StopCase kStopCases[] = {
    {"ARefusedDrag", kHeader + "e1-e3\n# a comment\ne5-e5\ne9-e7\n", "Black's Turn\n",
     "quillmere: game.txt:4: e5-e5 is a drag the rules refuse; the replay stops here\n"},
    {"ALineThatIsNotAMove", kHeader + "e1-e3\nresign\n", "Black's Turn\n",
     "quillmere: game.txt:3: not a move: a move is two cells joined by '-', as e2-c4; the replay "
     "stops here\n"},
    // Black brings black halves to c1 and e1, then fills d1 between them.
    {"AMoveAfterTheWin", kHeader + "e1-e3\ne1-e9\na5-a4\nc1-c9\na5-a4\nd1-c1\ni5-h5\n",
     "Black's Turn\nWhite's Turn\nBlack's Turn\nWhite's Turn\nBlack's Turn\nBLACK WINS!\n",
     "quillmere: game.txt:8: i5-h5 comes after the game was won; the replay stops here\n"},
    {"NotARecord", "e1-e3\n", "",
     "quillmere: game.txt:1: not a Quillmere game record (its first line should be '# Quillmere "
     "game record, version 1'); the replay stops here\n"},
};

// WithParamInterface adds the parameter alone. TestWithParam would bring a second ::testing::Test
// base beside the one from RunningGame.
class ReplayStops : public RunningGame, public ::testing::WithParamInterface<StopCase> {};

TEST_P(ReplayStops, AtTheBadLineWithTheMovesBeforeItMade) {
    const StopCase& c = GetParam();
    // The player is built before standard error is captured, so the expected message must come
    // while the replay is stepped, even for NotARecord, which has no move to play.
    ReplayPlayer replay("game.txt", readRecord(c.record));
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(replayToTheEnd(replay), c.lines);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.error);
    EXPECT_TRUE(replay.isFinished());
}

INSTANTIATE_TEST_SUITE_P(Table, ReplayStops, ::testing::ValuesIn(kStopCases),
                         [](const auto& row) { return std::string(row.param.name); });

// The wait cursor: only while the replay plays, and only on the board.
TEST_F(RunningGame, AReplayKeepsThePlayerWaitingOnlyWhileItPlaysOnTheBoard) {
    setOtherSide(std::make_unique<ReplayPlayer>("game.txt", readRecord(kHeader + "e1-e3\n")));
    const struct {
        GamePhase phase;
        bool waits;
    } phases[] = {{Title, false}, {Instructions, false}, {WhiteTurn, true}, {BlackTurn, true}};
    for (const auto& row : phases) {
        // The phase is changed without an update in between, so the answer has to follow the
        // current phase and not one remembered from the last step.
        gamePhase = row.phase;
        EXPECT_EQ(otherSideKeepsPlayerWaiting(), row.waits) << "phase " << row.phase;
    }
    gamePhase = WhiteTurn;
    ::testing::internal::CaptureStdout();
    Clock::time_point now = Clock::now();
    // Twenty steps span two seconds of replay time, enough to show the single move, make it and
    // find the record at its end.
    for (int step = 0; step < 20; ++step, now += std::chrono::milliseconds(100)) {
        otherSide()->update(now);
    }
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Black's Turn\n");
    EXPECT_FALSE(otherSideKeepsPlayerWaiting()) << "the replay is over: the player may look on";
    EXPECT_TRUE(otherSideOwnsPresses()) << "but still cannot move";
}

TEST_F(RunningGame, AnUnreadableRecordIsReportedAtOnce) {
    ::testing::internal::CaptureStderr();
    // Here the capture starts before the player is built, because a file that could not be read is
    // reported by the constructor. With no line to point at, the message names just the file.
    ReplayPlayer replay("missing.txt", readRecordFile("/nonexistent/missing.txt"));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "quillmere: cannot replay missing.txt: No such file or directory\n");
    EXPECT_TRUE(replay.isFinished());
    // Updating a finished replay must do nothing: the board is still the opening one, with White
    // to move.
    replay.update(Clock::now());
    EXPECT_EQ(positionText(board, gamePhase), positionText(Board(), WhiteTurn));
}

}  // namespace
}  // namespace quill

namespace quill {
namespace {

// The installed launcher starts the game in its data folder and says where
// it was started from; files named on the command line are opened there.
TEST(RecordPaths, RelativePathsAreOpenedInTheFolderTheLauncherStartedIn) {
    const std::string here = std::filesystem::current_path();
    // current_path reports a resolved path, so a temporary folder reached through a symbolic link,
    // or written with a trailing separator, would not compare equal without this.
    const std::string start = std::filesystem::canonical(::testing::TempDir()).string();
    struct Case {
        const char* startedIn;  // null: not set
        bool relative;          // a file was named by a relative path
        std::string openedIn;   // empty: refused
        const char* why;
    };
    // The start folder matters only when a relative path was named: with an absolute one, even an
    // empty value is accepted and the folder stays as it is. Unset and empty differ: unset means
    // the current folder will do, while empty with a relative path is refused.
    const Case cases[] = {
        {nullptr, true, here, ""},
        {start.c_str(), true, start, ""},
        {start.c_str(), false, here, ""},
        {"", false, here, ""},
        {"", true, "", "the folder the game was started in is gone or cannot be named"},
        {"/nonexistent/folder", true, "",
         "cannot enter the folder the game was started in, /nonexistent/folder: No such file"},
    };
    for (const Case& c : cases) {
        if (c.startedIn == nullptr) {
            unsetenv("QUILLMERE_STARTED_IN");
        } else {
            setenv("QUILLMERE_STARTED_IN", c.startedIn, 1);
        }
        std::string openedIn;
        std::string why;
        // The callback notes the folder it runs in. If the opening is refused it is not called,
        // and openedIn stays empty, as the table expects.
        const bool opened = openInStartFolder(
            c.relative, [&] { openedIn = std::filesystem::current_path(); }, &why);
        const std::string name = std::string(c.startedIn ? c.startedIn : "(unset)") +
                                 (c.relative ? ", relative" : ", absolute");
        EXPECT_EQ(opened, !c.openedIn.empty()) << name;
        EXPECT_EQ(openedIn, c.openedIn) << name;
        // Tests that the reason starts with the expected text, which leaves the rest of the
        // system's wording free. An empty expectation matches anything, so the cases that succeed
        // do not check the reason.
        EXPECT_EQ(why.rfind(c.why, 0), 0u) << name << ": " << why;
        // The working folder belongs to the whole process, so a call that did not return would
        // upset the cases after it, which compare with the same starting folder.
        EXPECT_EQ(std::filesystem::current_path(), here) << name << ": back in the data folder";
    }
    unsetenv("QUILLMERE_STARTED_IN");
}

}  // namespace
}  // namespace quill
