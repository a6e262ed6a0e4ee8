// SPDX-License-Identifier: MIT
// The online opponent as the window game has it, without a window, against a
// real server node: opening by invite and by code, a kept seat taken back, a
// connection taken over and won back, and openings that cannot be made. The
// other player is a headless client of the test's own. The board, the phase
// and the drag record are the running game's, so moves go through the same
// release path as a mouse's.

#include "players/online_player.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "game/board.h"
#include "game/drag_selection.h"
#include "game/game_phase.h"
#include "game/geometry.h"
#include "game/move_listeners.h"
#include "game/notation.h"
#include "players/move_show.h"
#include "players/watch_player.h"
#include "server_node.h"
#include "support/fresh_game.h"

namespace quill {
namespace {

using namespace std::chrono_literals;
using online::testing::kPatience;
using online::testing::Player;
using online::testing::ServerNode;
using online::testing::TempFolder;
using State = OnlinePlayer::State;

// What the shell was asked, kept past the player's end.
struct ShellRecord {
    // Handed back by loadSeat, so a test can fill it in before opening a player to stand for a
    // seat left by an earlier run. It is empty when no seat is kept, as after forgetSeat.
    std::optional<online::Seated> seat;
    std::string invite;
    std::int64_t watchable = 0;  // the game's number when others may watch it
    int begun = 0;
    std::string failure;
    int takenElsewhere = 0;
};

// The seat kept in memory; everything shown is written down.
class RecordingShell : public OnlineShell {
public:
    explicit RecordingShell(std::shared_ptr<ShellRecord> record) : record_(std::move(record)) {}
    std::optional<online::Seated> loadSeat(std::string*) override { return record_->seat; }
    bool keepSeat(const online::Seated& seat, std::string*) override {
        record_->seat = seat;
        return true;
    }
    void forgetSeat() override { record_->seat.reset(); }
    std::string seatPlace() const override { return "memory"; }
    // The code is stored as it is shown, with its dash, so whoever joins with it must turn it back
    // into the canonical form first. joinTheInvite does that.
    void showInvite(const std::string&, const std::string& code, std::int64_t watchable) override {
        record_->invite = code;
        record_->watchable = watchable;
    }
    void gameBegins() override { ++record_->begun; }
    void showFailure(const std::string& why) override { record_->failure = why; }
    void showTakenElsewhere() override { ++record_->takenElsewhere; }

private:
    std::shared_ptr<ShellRecord> record_;
};

// The other player, a headless client. While the window game plays it is
// pumped too, so that what it sends goes out; what it hears meanwhile waits.
struct OtherPlayer : Player {
    // Messages taken off the connection by pump() but not yet applied to `game`. Player's own
    // expect<>() knows nothing of this queue: whatever pump() has moved here must be read through
    // nextMove() or by looking into the queue, and a test may go back to expect<>() only for
    // messages that were not pumped.
    std::deque<online::ServerMessage> heard;

    void pump() {
        for (online::ServerMessage& message : client.poll()) heard.push_back(std::move(message));
    }

    // The next move it sees, past news of the opponent's presence.
    online::MoveMade nextMove() {
        // Queued messages come before fresh ones from the connection, which keeps them in the
        // order they arrived. Each pass waits up to kPatience for one message, so news of the
        // opponent's presence starts the wait anew.
        for (;;) {
            std::optional<online::ServerMessage> message;
            if (!heard.empty()) {
                message = heard.front();
                heard.pop_front();
            } else {
                message = client.next(kPatience);
            }
            if (!message) {
                // The function returns a value, so gtest's ASSERT macros cannot be used in it. It
                // records a failure and returns an empty move, which then also fails a caller that
                // compares it with the expected one.
                ADD_FAILURE() << "no move came";
                return {};
            }
            // Every message goes through the tracker before its kind is looked at, presence news
            // included, so `game` stays in step with what has been read. An End is not skipped
            // here: a caller must stop asking for moves once the last one is made.
            EXPECT_TRUE(game.take(*message)) << online::encode(*message);
            if (const auto* move = std::get_if<online::MoveMade>(&*message))
                return *move;
            if (!std::holds_alternative<online::Opponent>(*message)) {
                ADD_FAILURE() << "unexpected message " << online::encode(*message);
                return {};
            }
        }
    }
};

// Runs the window game's side against a node of its own for each test. The board, the phase and
// the drag record are globals shared by the whole program, hence the fresh game both before and
// after. A test usually opens a player, drives it with playUntil() in place of the idle callback,
// and checks the globals, the shell's record and the notes.
class OnlinePlayerOnANode : public ::testing::Test {
protected:
    void SetUp() override { testing::startFreshGame(WhiteTurn); }
    void TearDown() override {
        // The player leaves the game first, while `notes` and `shell`, which it was given, still
        // exist: gtest runs TearDown before it destroys the fixture. Listeners go next, because
        // those a test added refer to its local variables, which are gone by now; only then is the
        // game reset.
        setOtherSide(nullptr);
        clearMoveListeners();
        testing::startFreshGame();
    }

    OnlineRequest request(OnlineRequest::Way way, const std::string& code = "") const {
        OnlineRequest asked;
        asked.server = node.address();
        asked.way = way;
        asked.code = code;
        asked.side = WhiteTurn;
        return asked;
    }

    // Opens the player as the desktop does and makes it the game's other side.
    OnlinePlayer* open(const OnlineRequest& asked) {
        std::string why;
        auto player =
            OnlinePlayer::open(asked, std::make_unique<RecordingShell>(shell), notes, &why);
        // EXPECT lets the function run on, so the null case returns by itself, and callers check
        // the result with ASSERT_NE.
        EXPECT_TRUE(player) << why;
        if (!player)
            return nullptr;
        // The raw pointer is taken before ownership moves into the game. It is for looking at the
        // player and sending it keys, never for deleting it, and holds only as long as the game
        // keeps the player.
        OnlinePlayer* opened = player.get();
        startOnlinePlayer(std::move(player));
        return opened;
    }

    // Plays the idle callback's part until `done`, or fails the test; the
    // other player is pumped alongside.
    void playUntil(const std::function<bool()>& done, const std::string& what,
                   OtherPlayer* other = nullptr) {
        // One round lets the window's player work, then the other client, and only then tests
        // `done`, so even a condition that already holds gets one round. Without `other`, that
        // client's messages stay on its connection, where expect<>() can still find them.
        for (const auto end = Clock::now() + kPatience; Clock::now() < end;) {
            playOtherSide();
            if (other)
                other->pump();
            if (done())
                return;
            std::this_thread::sleep_for(2ms);
        }
        // FAIL leaves only this function. The calling test goes on to its next line, so later
        // failures in the same test may merely follow from this one.
        FAIL() << "never: " << what << "\n" << notes.str();
    }

    // `black` joins the player's invite, and the game begins.
    void joinTheInvite(OtherPlayer& black, OnlinePlayer* player) {
        // Needs a player already opened by invite, since the code comes from the shell's record.
        // Black's Seated and Start are read straight from its connection, in that order; the
        // window's player hears of the start only when playUntil() runs it, so Black knowing of
        // the game is not enough.
        black.enter(node.address());
        black.client.send(online::Join{online::canonicalCode(shell->invite).value()});
        black.expect<online::Seated>();
        black.expect<online::Start>();
        playUntil([&] { return player->state() == State::Playing; }, "the game begins");
    }

    // This window's move, as the mouse makes it.
    static void release(const std::string& move) {
        // The move must be valid notation, as the result of parseMove is used unchecked. The drag
        // is held at its anchor and let go at the centre of the hover cell, so the release has to
        // work out the move from a position, as it would for a mouse.
        const auto drag = parseMove(move);
        holdDrag(drag->anchor, cellCentre(drag->hover.col, drag->hover.row));
        releaseHeldDrag();
    }

    using Clock = std::chrono::steady_clock;
    TempFolder folder;
    // Declared after `folder` because it is started with that folder's path. Members are destroyed
    // in reverse order, so the node also goes before its folder does.
    ServerNode node{folder.path(), {}};
    std::shared_ptr<ShellRecord> shell = std::make_shared<ShellRecord>();
    // Collects everything said during a test and is never emptied, so a search also finds earlier
    // text. A wait for a phrase proves something new only if the phrase has not appeared before.
    std::ostringstream notes;
};

// White pulls single white halves onto a9 and c9, then b9 whole between them.
const std::vector<std::string> kWhiteWins = {"a9-a1", "e5-e4", "c9-c1", "e5-e4", "b9-a9"};

TEST_F(OnlinePlayerOnANode, AnInviteIsPlayedToAWinThroughTheReleasePath) {
    OnlinePlayer* player = open(request(OnlineRequest::Way::Invite));
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->state(), State::Waiting);
    ASSERT_EQ(shell->invite.size(), online::kCodeLength + 1) << "shown as XXXXX-XXXXX";
    EXPECT_EQ(shell->watchable, 0) << "nobody else may watch a plain invite";
    ASSERT_TRUE(shell->seat);
    EXPECT_TRUE(player->ownsPresses()) << "nobody moves before the opponent comes";

    // Added before the game begins so that the first move's note is caught as well.
    std::vector<std::string> recordNotes;
    addMoveNoteListener([&](const std::string& note) { recordNotes.push_back(note); });
    OtherPlayer black;
    joinTheInvite(black, player);
    EXPECT_EQ(shell->begun, 1);
    EXPECT_FALSE(player->ownsPresses());

    for (std::size_t i = 0; i < kWhiteWins.size(); ++i) {
        const std::string& move = kWhiteWins[i];
        // Plies count from 1 while the index counts from 0: i = 0 is ply 1, White's, made in this
        // window, and i = 1 is ply 2, Black's, sent by the headless client. With five moves White
        // makes the last one, ply 5.
        const int ply = static_cast<int>(i) + 1;
        if (i % 2 == 0) {
            release(move);
        } else {
            // Their drag shows live before their move arrives.
            black.client.sendDrag({true, parseMove(move)->anchor, 250 + ply, 300});
            playUntil([&] { return player->ownsDragRecord(); }, "their drag shows", &black);
            EXPECT_EQ(dragSelection.anchor(), parseMove(move)->anchor);
            black.client.send(online::MoveRequest{ply, move});
            // The phase is BlackTurn after White's release, so this cannot be true too early. It
            // turns to WhiteTurn only once Black's move has come back through the node and been
            // made on this board.
            playUntil([&] { return gamePhase == WhiteTurn; }, "their move " + move + " is made",
                      &black);
            EXPECT_FALSE(player->ownsDragRecord());
        }
        // The node reports a move to the one who made it too, so Black reads one MoveMade for each
        // ply, its own included. Leaving one unread would shift every later comparison by a move.
        EXPECT_EQ(black.nextMove().move, move);
    }
    EXPECT_EQ(gamePhase, WhiteWon);
    // The End is read with expect<>(), which does not look into `heard`, so nothing may be left
    // waiting there.
    ASSERT_TRUE(black.heard.empty());
    black.expect<online::End>();
    playUntil([&] { return player->state() == State::Ended; }, "the game ends");
    EXPECT_FALSE(shell->seat) << "a game over keeps no seat";
    EXPECT_FALSE(player->keepsPlayerWaiting());
    // The record hears each move's time, after the move, ours and theirs alike.
    ASSERT_EQ(recordNotes.size(), kWhiteWins.size());
    EXPECT_EQ(recordNotes[0], "White's first move, off the clock");
    EXPECT_EQ(recordNotes[1], "Black's first move, off the clock");
    // Real time passes between moves, so the seconds taken are left open and the clock may show
    // anything from 5:00 to 5:09.
    EXPECT_TRUE(std::regex_match(recordNotes[2], std::regex(R"(White took \d+\.\d s, 5:0\d left)")))
        << recordNotes[2];
    EXPECT_TRUE(std::regex_match(recordNotes[3], std::regex(R"(Black took \d+\.\d s, 5:0\d left)")))
        << recordNotes[3];
}

TEST_F(OnlinePlayerOnANode, KeysOfferAndAnswerDrawsAndTheClocksCountDown) {
    OnlinePlayer* player = open(request(OnlineRequest::Way::Invite));
    ASSERT_NE(player, nullptr);
    EXPECT_FALSE(player->clocksAt(Clock::now())) << "no clocks before the start";
    OtherPlayer black;
    joinTheInvite(black, player);
    EXPECT_NE(notes.str().find("keys: D offers a draw"), std::string::npos) << notes.str();
    // Each side's first move is off the clock, so one move from each is played first; White's
    // second turn is the first with a clock running.
    release("a9-a1");
    black.nextMove();
    black.client.send(online::MoveRequest{2, "e5-e4"});
    playUntil([&] { return gamePhase == WhiteTurn; }, "Black's move is made", &black);

    // White's clock runs here between the server's messages.
    const auto at = Clock::now();
    const auto clocks = player->clocksAt(at);
    ASSERT_TRUE(clocks);
    EXPECT_EQ(clocks->running, online::Side::White);
    // Both readings are worked out from given times, with no update in between, so the difference
    // is exactly two seconds and no sleep is needed. If White had 300 s at `at`, it has 298 s
    // here, while Black's time stays put.
    const auto later = player->clocksAt(at + 2s);
    EXPECT_EQ(clocks->white - later->white, 2s);
    EXPECT_EQ(later->black, clocks->black);

    // Black offers; N declines it. White offers; Black accepts.
    black.client.send(online::Offer{online::OfferKind::Draw});
    playUntil([&] { return player->tracker().drawOffer() == online::Side::Black; },
              "Black's offer is heard", &black);
    EXPECT_NE(notes.str().find("the opponent offers a draw: D accepts, N declines"),
              std::string::npos);
    player->onKey('n');
    // The decline must have taken effect before the next key: while Black's offer stands, D
    // accepts it instead of making an offer of White's own.
    playUntil([&] { return !player->tracker().drawOffer(); }, "the offer is declined", &black);
    EXPECT_NE(notes.str().find("this window declines the draw"), std::string::npos);
    player->onKey('D');
    playUntil([&] { return player->tracker().drawOffer() == online::Side::White; },
              "White's offer stands", &black);
    // There is no separate message for accepting. An offer of the same kind, sent while the other
    // side's offer stands, settles the draw.
    black.client.send(online::Offer{online::OfferKind::Draw});
    playUntil([&] { return player->state() == State::Ended; }, "the draw is agreed", &black);
    EXPECT_NE(notes.str().find("the game is drawn by agreement"), std::string::npos) << notes.str();
    EXPECT_FALSE(shell->seat);
}

TEST_F(OnlinePlayerOnANode, RMakesARematchWithTheSidesSwappedOnAFreshBoard) {
    OnlinePlayer* player = open(request(OnlineRequest::Way::Invite));
    ASSERT_NE(player, nullptr);
    int newGames = 0;
    addNewGameListener([&] { ++newGames; });
    OtherPlayer black;
    joinTheInvite(black, player);
    release("a9-a1");
    black.nextMove();
    // Leaving during play counts as resigning, but Black's connection stays open, and the rematch
    // below is agreed over it.
    black.client.send(online::Leave{});
    playUntil([&] { return player->state() == State::Ended; }, "Black resigns", &black);
    EXPECT_NE(notes.str().find("Black resigns"), std::string::npos) << notes.str();
    // Noted now because the tracker moves on to the new game's number once the rematch begins.
    const std::int64_t first = player->tracker().game();

    player->onKey('r');
    playUntil([&] { return player->tracker().rematchOffer() == online::Side::White; },
              "White's request stands", &black);
    black.client.send(online::Offer{online::OfferKind::Rematch});
    playUntil([&] { return player->state() == State::Playing; }, "the rematch begins", &black);
    EXPECT_NE(player->tracker().game(), first);
    EXPECT_EQ(player->tracker().side(), online::Side::Black);
    EXPECT_EQ(shell->seat->game, player->tracker().game()) << "the seat follows";
    EXPECT_EQ(newGames, 1) << "the record hears of the new game";
    EXPECT_EQ(gamePhase, WhiteTurn);
    // Column 0, row 8 is a9, a cell the first game's a9-a1 played on, so a board carried over
    // would show here.
    EXPECT_EQ(board.kindAt({0, 8}), Board().kindAt({0, 8})) << "a fresh board";
    EXPECT_TRUE(player->ownsPresses()) << "the old Black moves first now";
    // The opponent, White now, moves; it is made here.
    const online::Seated* seated = nullptr;
    // Black was pumped while the rematch began, so its new Seated lies in `heard`, where
    // expect<>() would miss it. The Seated from joining was read earlier and cannot be mistaken
    // for it.
    for (const online::ServerMessage& message : black.heard) {
        if (const auto* found = std::get_if<online::Seated>(&message))
            seated = found;
    }
    ASSERT_NE(seated, nullptr);
    EXPECT_EQ(seated->side, online::Side::White);
    // The variable keeps its name, but this client plays White now, and plies start again at 1.
    black.client.send(online::MoveRequest{1, "a9-a1"});
    playUntil([&] { return gamePhase == BlackTurn; }, "the new White's move is made", &black);
}

// The opponent who asked for a rematch and left takes the request along:
// this window says so, and R then asks nobody.
TEST_F(OnlinePlayerOnANode, ARematchAskedByOneWhoLeftLapses) {
    OnlinePlayer* player = open(request(OnlineRequest::Way::Invite));
    ASSERT_NE(player, nullptr);
    OtherPlayer black;
    joinTheInvite(black, player);
    black.client.send(online::Leave{});
    playUntil([&] { return player->state() == State::Ended; }, "Black resigns", &black);
    black.client.send(online::Offer{online::OfferKind::Rematch});
    playUntil([&] { return player->tracker().rematchOffer() == online::Side::Black; },
              "Black's request stands", &black);
    black.client.close();
    // Black is closed and no longer pumped; the window's player alone must hear that the opponent
    // has gone.
    playUntil([&] { return notes.str().find("its rematch request lapses") != std::string::npos; },
              "the request lapses with Black");
    EXPECT_FALSE(player->tracker().rematchOffer());
    player->onKey('r');
    playUntil([&] { return notes.str().find("there is no rematch") != std::string::npos; },
              "nobody to ask");
}

// An invite others may watch says how, with the game's number.
TEST_F(OnlinePlayerOnANode, AnInviteOthersMayWatchSaysHow) {
    OnlineRequest asked = request(OnlineRequest::Way::Invite);
    asked.watchable = true;
    OnlinePlayer* player = open(asked);
    ASSERT_NE(player, nullptr);
    const std::int64_t game = player->tracker().game();
    EXPECT_EQ(shell->watchable, game);
    EXPECT_NE(notes.str().find("quillmere --online=" + node.address() +
                               " --watch=" + std::to_string(game)),
              std::string::npos)
        << notes.str();
    OtherPlayer black, stranger;
    joinTheInvite(black, player);
    stranger.enter(node.address());
    stranger.client.send(online::Watch{game});
    stranger.expect<online::Watching>();
}

TEST_F(OnlinePlayerOnANode, AKeptSeatIsTakenBackWithTheGameAsItStands) {
    // A first run of White, its program gone with two moves made.
    Player white;
    Player black;
    white.enter(node.address());
    white.client.send(online::Create{online::SideChoice::White});
    const auto seated = white.expect<online::Seated>();
    black.enter(node.address());
    black.client.send(online::Join{*seated.code});
    black.expect<online::Seated>();
    black.expect<online::Start>();
    white.expect<online::Start>();
    white.client.send(online::MoveRequest{1, "a9-a1"});
    white.expect<online::MoveMade>();
    black.expect<online::MoveMade>();
    black.client.send(online::MoveRequest{2, "e5-e4"});
    black.expect<online::MoveMade>();
    // Dropping the connection is not leaving: White does not resign, and the game stays open.
    // Waiting for Black to hear of it makes sure the node has noticed before the seat is claimed,
    // so the later Opponent message with `present` set reports the return.
    white.client.drop();
    black.expect<online::Opponent>();
    shell->seat = seated;

    // The request asks for a new invite, but the kept seat goes first: the player comes up Playing
    // at ply 2, not Waiting with a fresh code.
    OnlinePlayer* player = open(request(OnlineRequest::Way::Invite));
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->state(), State::Playing);
    EXPECT_EQ(player->tracker().ply(), 2);
    for (int row = 0; row < kBoardSize; ++row) {
        for (int col = 0; col < kBoardSize; ++col) {
            ASSERT_EQ(board.kindAt({col, row}), white.game.position().board.kindAt({col, row}))
                << "the kept game is laid on the board, at " << cellName({col, row});
        }
    }
    EXPECT_EQ(gamePhase, WhiteTurn);
    EXPECT_NE(notes.str().find("back in game"), std::string::npos) << notes.str();
    EXPECT_TRUE(black.expect<online::Opponent>().present);

    release("c9-c1");
    EXPECT_EQ(black.expect<online::MoveMade>().ply, 3);
}

TEST_F(OnlinePlayerOnANode, ASeatTakenInAnotherWindowPlaysOnThereNotHere) {
    OnlinePlayer* player = open(request(OnlineRequest::Way::Invite));
    ASSERT_NE(player, nullptr);
    OtherPlayer black;
    joinTheInvite(black, player);
    release("a9-a1");
    black.expect<online::MoveMade>();

    // The same seat taken in another window (a second tab of the page): the
    // newer one plays, and this one stops for good instead of winning it back.
    Player other;
    other.enter(node.address());
    other.client.send(player->tracker().resumeMessage());
    ASSERT_TRUE(other.client.next(kPatience)) << "resumed";
    playUntil([&] { return player->state() == State::Ended; }, "this window gives way");
    EXPECT_NE(notes.str().find("this game goes on in another window"), std::string::npos)
        << notes.str();
    EXPECT_EQ(shell->takenElsewhere, 1);
    ASSERT_TRUE(shell->seat) << "the kept seat is the newer window's: not forgotten";
    EXPECT_EQ(shell->seat->game, player->tracker().game());
    black.client.send(online::MoveRequest{2, "e5-e4"});
    black.nextMove();
    // Something that must not happen cannot be waited for, so the window is kept running for 300
    // ms, time enough for Black's move or a new claim on the seat to show if either were coming.
    for (const auto end = Clock::now() + 300ms; Clock::now() < end;) {
        playOtherSide();
        std::this_thread::sleep_for(2ms);
    }
    EXPECT_EQ(player->state(), State::Ended) << "nothing takes the seat back";
    EXPECT_EQ(gamePhase, BlackTurn) << "Black's move is not made here";
}

TEST_F(OnlinePlayerOnANode, AWatcherSeesTheGameSoFarThenEachMoveDragAndTheEnd) {
    // Two players, headless, one move in, who let others watch.
    OtherPlayer white;
    OtherPlayer black;
    white.enter(node.address());
    white.client.send(online::Create{online::SideChoice::White, online::kDefaultControl, true});
    const auto seated = white.expect<online::Seated>();
    black.enter(node.address());
    black.client.send(online::Join{*seated.code});
    black.expect<online::Seated>();
    black.expect<online::Start>();
    white.expect<online::Start>();
    white.client.send(online::MoveRequest{1, kWhiteWins[0]});
    white.expect<online::MoveMade>();
    black.expect<online::MoveMade>();

    OnlineRequest asked = request(OnlineRequest::Way::Watch);
    asked.watched = seated.game;
    std::string why;
    auto watcher = WatchPlayer::open(asked, std::make_unique<RecordingShell>(shell), notes, &why);
    ASSERT_TRUE(watcher) << why;
    WatchPlayer* watching = watcher.get();
    startWatchPlayer(std::move(watcher));
    // Read before White is first pumped; afterwards this message would sit in `heard`, out of
    // reach of expect<>().
    EXPECT_EQ(white.expect<online::Watchers>().count, 1) << "the players hear of the watcher";
    playUntil([&] { return watching->madeHere() == 1; }, "the move so far is laid");
    EXPECT_EQ(gamePhase, BlackTurn);
    EXPECT_TRUE(watching->ownsPresses()) << "a watcher's presses do nothing";

    // Black's hand shows as it drags; its move, and the next ones, are made.
    const auto black2 = parseMove(kWhiteWins[1]);
    black.client.sendDrag({true, black2->anchor, 250, 300});
    playUntil([&] { return watching->ownsDragRecord(); }, "Black's drag shows", &white);
    EXPECT_EQ(dragSelection.anchor(), black2->anchor);
    OtherPlayer blackAgain;
    OtherPlayer* blackNow = &black;
    // Starts at 1 because the first move was made before the watcher came. Even indexes are
    // White's; Black's go through `blackNow`, since its connection changes on the way.
    for (std::size_t i = 1; i < kWhiteWins.size(); ++i) {
        OtherPlayer& mover = i % 2 == 0 ? white : *blackNow;
        mover.client.send(online::MoveRequest{static_cast<int>(i) + 1, kWhiteWins[i]});
        playUntil([&] { return watching->madeHere() == static_cast<int>(i) + 1; },
                  "move " + kWhiteWins[i] + " is made", &mover);
        if (i == 2) {
            // Black's connection drops, and Black comes back, while the watcher looks on.
            black.client.drop();
            playUntil(
                [&] { return notes.str().find("Black's connection dropped") != std::string::npos; },
                "the watcher hears Black is away");
            // A new connection takes over Black's seat with a copy of the old tracker, which
            // supplies the resume message. The index is 2 here, so ply 3 is made and Black is to
            // move: ply 4 then comes from the new connection, showing that the watcher follows the
            // seat.
            blackAgain.enter(node.address());
            blackAgain.game = black.game;
            blackAgain.client.send(black.game.resumeMessage());
            playUntil([&] { return notes.str().find("Black is back") != std::string::npos; },
                      "the watcher hears Black is back", &blackAgain);
            blackNow = &blackAgain;
        }
    }
    EXPECT_EQ(gamePhase, WhiteWon);
    playUntil([&] { return watching->state() == WatchPlayer::State::Ended; }, "the end is heard");
    EXPECT_EQ(notes.str().find("refused"), std::string::npos) << notes.str();
}

TEST_F(OnlinePlayerOnANode, WatchingAGameThatIsNotThereSaysSo) {
    OnlineRequest asked = request(OnlineRequest::Way::Watch);
    asked.watched = 4242;
    std::string why;
    // A failed opening returns null and gives its reason through `why`; no player is left to ask.
    EXPECT_FALSE(WatchPlayer::open(asked, std::make_unique<RecordingShell>(shell), notes, &why));
    EXPECT_EQ(why, "no game numbered 4242 can be watched at " + node.address());
}

TEST_F(OnlinePlayerOnANode, AnOpeningThatCannotBeMadeSaysWhyInOneLine) {
    struct Case {
        const char* name;
        OnlineRequest asked;
        const char* saying;
    };
    OnlineRequest nobody = request(OnlineRequest::Way::Seek);
    // An address on this machine where nothing is expected to listen, so the connection itself
    // fails, unlike the first case, where the node answers that no game has the code.
    nobody.server = "ws://127.0.0.1:1";
    const Case cases[] = {
        {"a code no game waits for", request(OnlineRequest::Way::Code, "ABCDEFGHJK"),
         "waits for the code ABCDE-FGHJK"},
        {"nobody listening", nobody, "refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built directly rather than through open(), so the player is still there after failing
        // and its state and reason can be read. The loop does the updating; if the opening were
        // still going on after kPatience, the check for Ended would fail.
        auto player =
            std::make_unique<OnlinePlayer>(c.asked, std::make_unique<RecordingShell>(shell), notes);
        for (const auto end = Clock::now() + kPatience;
             player->isOpening() && Clock::now() < end;) {
            player->update(Clock::now());
            std::this_thread::sleep_for(2ms);
        }
        EXPECT_EQ(player->state(), State::Ended);
        EXPECT_NE(player->failure().find(c.saying), std::string::npos) << player->failure();
        EXPECT_EQ(shell->failure, player->failure()) << "the page shows the same";
        EXPECT_FALSE(shell->seat);
    }
}

}  // namespace
}  // namespace quill
