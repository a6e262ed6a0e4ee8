// SPDX-License-Identifier: MIT
#pragma once
// The store's behaviour, written once for every database: each test makes
// a fresh store through the fixture's `makeStore`.

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "server/limits.h"
#include "server/secrets.h"
#include "server/store.h"

namespace quill::server::testing {

using online::Outcome;
using online::Result;
using online::Side;

// Makes a store that no other test has used.
using StoreMaker = std::function<std::unique_ptr<GameStore>()>;

// The parameter is a function that makes a store, not a store, so that no test sees the games of
// another. A database joins in by instantiating this suite with its own StoreMaker, as the SQLite
// tests do. The tests hand the time to the store as an argument, so minutes of play pass without
// waiting.
class StoreCases : public ::testing::TestWithParam<StoreMaker> {
protected:
    // GetParam() gives the maker and the second pair of brackets calls it. If the assertion fails,
    // GoogleTest skips the test body, which uses the pointer unchecked.
    void SetUp() override {
        store = GetParam()();
        ASSERT_TRUE(store);
    }
    std::unique_ptr<GameStore> store;
    // The moment at which each test begins, in milliseconds. It is a fixed number rather than the
    // real clock; later moments are written as offsets from it.
    const std::int64_t now = 1'000'000;
};

// Each side's first move, so that a game left alone runs on its clocks (on
// the default control, minutes) and is not aborted for want of them.
inline void playFirstMoves(GameStore& store, GameId id, std::int64_t at) {
    // Plies count from 1 and the odd ones are White's. A failed ASSERT leaves only this function,
    // not the test that called it, which then goes on with a game short of its first moves.
    ASSERT_EQ(store.submitMove(id, Side::White, 1, "a9-a1", 0, at).verdict, MoveVerdict::Made);
    ASSERT_EQ(store.submitMove(id, Side::Black, 2, "e5-e4", 0, at).verdict, MoveVerdict::Made);
}

// The creator takes Black here, so the joiner must be given White: the seat handed out is the one
// left over, not a fixed side.
TEST_P(StoreCases, InviteCodeSeatsTheOtherSideOnce) {
    const std::string code = newInviteCode();
    const GameId id = store->createGame(Side::Black, code, Audience::Private,
                                        online::kDefaultControl, tokenHash("a"), "n1", now);
    // The game can be looked up as soon as it is created, but it starts only when the second seat
    // is taken.
    EXPECT_FALSE(store->game(id)->started);
    // A code that was never attached to a game finds no seat, and the attempt leaves the real
    // invite open for the next call.
    EXPECT_FALSE(store->joinByCode(newInviteCode(), tokenHash("x"), "n1", now));
    const auto seat = store->joinByCode(code, tokenHash("b"), "n1", now);
    ASSERT_TRUE(seat);
    EXPECT_EQ(seat->game, id);
    EXPECT_EQ(seat->side, Side::White);
    EXPECT_FALSE(store->joinByCode(code, tokenHash("c"), "n1", now));  // the code is used up
    const auto view = store->game(id);
    EXPECT_TRUE(view->started);
    // Creating and joining both leave the seat held by the node named in the call; no separate
    // holdSeat is needed.
    EXPECT_TRUE(view->white.held && view->black.held);
    EXPECT_EQ(store->seatOf(id, tokenHash("a")), Side::Black);
    EXPECT_EQ(store->seatOf(id, tokenHash("b")), Side::White);
    // The refused join must not have left its token behind on either seat.
    EXPECT_FALSE(store->seatOf(id, tokenHash("c")));
    // An id this new store has not given out yields an empty result rather than an error.
    EXPECT_FALSE(store->game(id + 1000));
}

TEST_P(StoreCases, SeekPairsWithTheOldestHeldSeek) {
    EXPECT_FALSE(store->joinSeek(online::kDefaultControl, tokenHash("a"), "n1", now));
    const GameId first = store->createGame(Side::White, std::nullopt, Audience::Listed,
                                           online::kDefaultControl, tokenHash("a"), "n1", now);
    const GameId second = store->createGame(Side::Black, std::nullopt, Audience::Listed,
                                            online::kDefaultControl, tokenHash("b"), "n1", now);
    // The deadline is still a minute ahead, so the seek has not ended. That its seat is no longer
    // held is enough to keep it from being paired.
    store->releaseSeat(first, Side::White, "n1", now + 60'000);  // its player has gone
    const auto seat = store->joinSeek(online::kDefaultControl, tokenHash("c"), "n2", now);
    ASSERT_TRUE(seat);
    EXPECT_EQ(seat->game, second);
    // The creator of the second game sits as Black, which leaves White.
    EXPECT_EQ(seat->side, Side::White);
    // The second game is now full and the first still has nobody at it, so there is nothing to
    // join.
    EXPECT_FALSE(store->joinSeek(online::kDefaultControl, tokenHash("d"), "n2", now));
}

// The list: seeks waiting for a player who is still there, and games under
// way that began as seeks, newest first and bounded; never a game between
// friends (an invite, waiting or under way), a seek its player left, nor a
// game ended.
TEST_P(StoreCases, ListsSeeksAndGamesUnderWayNewestFirst) {
    // A second control, so that the list is seen to mix controls and to carry each game's own.
    const online::TimeControl blitz{online::Millis(60'000), online::Millis(0)};
    const std::string code = newInviteCode();
    const GameId invite = store->createGame(Side::White, code, Audience::Private,
                                            online::kDefaultControl, tokenHash("a"), "n1", now);
    const GameId paired = store->createGame(Side::Black, std::nullopt, Audience::Listed,
                                            online::kDefaultControl, tokenHash("p"), "n1", now);
    ASSERT_TRUE(store->joinSeek(online::kDefaultControl, tokenHash("q"), "n2", now));
    // Made after the paired game and before the seek: if ended games were not left out, this one
    // would show up between the two expected entries.
    const GameId ended = store->createGame(Side::Black, std::nullopt, Audience::Listed,
                                           online::kDefaultControl, tokenHash("e"), "n1", now);
    ASSERT_TRUE(store->endGame(ended, Outcome{Result::None, online::EndCause::Left}, now));
    const GameId seek = store->createGame(Side::White, std::nullopt, Audience::Listed, blitz,
                                          tokenHash("b"), "n1", now);
    const GameId gone = store->createGame(Side::White, std::nullopt, Audience::Listed, blitz,
                                          tokenHash("c"), "n1", now);
    store->releaseSeat(gone, Side::White, "n1", now + 60'000);  // its player has left
    // The seek was created after the paired game and so comes first. The flag is false for the
    // game still waiting and true for the one under way.
    const std::vector<ListedGame> expected{{seek, false, blitz, 0},
                                           {paired, true, online::kDefaultControl, 0}};
    // A bound of 10 is more than the games that qualify, so whatever is missing was left out by
    // kind and not cut off.
    EXPECT_EQ(store->listedGames(10), expected);

    // The invite joined and under way is the friends' own still.
    ASSERT_TRUE(store->joinByCode(code, tokenHash("g"), "n2", now));
    ASSERT_EQ(store->submitMove(invite, Side::White, 1, "a9-a1", 0, now).verdict,
              MoveVerdict::Made);
    // The same list as before: what keeps the invite out is its audience, not whether it has
    // started.
    EXPECT_EQ(store->listedGames(10), expected);
    EXPECT_EQ(store->game(invite)->audience, Audience::Private);
    EXPECT_EQ(store->game(seek)->audience, Audience::Listed);
    // With room for one entry the newest must remain, so the bound has to apply after the
    // ordering.
    const auto newest = store->listedGames(1);
    ASSERT_EQ(newest.size(), 1u);
    EXPECT_EQ(newest[0].id, seek);
}

TEST_P(StoreCases, MovesAreJudgedAndRecordedOncePerPly) {
    const std::string code = newInviteCode();
    const GameId id = store->createGame(Side::White, code, Audience::Private,
                                        online::kDefaultControl, tokenHash("w"), "n1", now);
    // This very move is accepted once the opponent has joined, so only the missing start stands in
    // its way here.
    EXPECT_EQ(store->submitMove(id, Side::White, 1, "e2-e3", 0, now).verdict,
              MoveVerdict::NotStarted);
    store->joinByCode(code, tokenHash("b"), "n1", now);
    EXPECT_EQ(store->submitMove(id, Side::White, 1, "e2-e3", 0, now).verdict, MoveVerdict::Made);
    // The same side, ply and move again is taken as a repeat of a move already recorded. A player
    // can send a move twice without harm: it gets its own verdict and no second record, as the
    // count of 2 plies further down confirms.
    EXPECT_EQ(store->submitMove(id, Side::White, 1, "e2-e3", 0, now).verdict,
              MoveVerdict::AlreadyMade);
    // Ply 1 is recorded with another move by the other side, so this is a clash and not a repeat.
    EXPECT_EQ(store->submitMove(id, Side::Black, 1, "e8-e7", 0, now).verdict,
              MoveVerdict::PlyTaken);
    // Ply 2 is indeed the next one, but it belongs to Black.
    EXPECT_EQ(store->submitMove(id, Side::White, 2, "e3-e4", 0, now).verdict,
              MoveVerdict::NotYourTurn);
    // One move has been made, so the next ply is 2; a 3 would leave a gap in the record.
    EXPECT_EQ(store->submitMove(id, Side::Black, 3, "e8-e7", 0, now).verdict, MoveVerdict::BadPly);
    // Ply and side are right, so the rules of the game decide. The refusal leaves ply 2 free, and
    // the next call fills it.
    EXPECT_EQ(store->submitMove(id, Side::Black, 2, "e5-e5", 0, now).verdict, MoveVerdict::Illegal);
    EXPECT_EQ(store->submitMove(id, Side::Black, 2, "e8-e7", 0, now).verdict, MoveVerdict::Made);
    // The bound is exclusive: after ply 1 comes ply 2 alone.
    const auto moves = store->movesAfter(id, 1);
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].ply, 2);
    EXPECT_EQ(moves[0].move, "e8-e7");
    EXPECT_EQ(store->game(id)->plies, 2);

    // The first ending stands. A second one reports false and must not replace the outcome, even
    // though it names another winner.
    EXPECT_TRUE(store->endGame(id, {Result::Black, online::EndCause::Left}, now));
    EXPECT_FALSE(store->endGame(id, {Result::White, online::EndCause::Left}, now));
    EXPECT_EQ(store->game(id)->ended, (Outcome{Result::Black, online::EndCause::Left}));
    // White's third ply would be next in turn, but an ended game takes no new moves.
    EXPECT_EQ(store->submitMove(id, Side::White, 3, "e3-e4", 0, now).verdict,
              MoveVerdict::GameOver);
}

TEST_P(StoreCases, AWinningMoveEndsTheGame) {
    const std::string code = newInviteCode();
    const GameId id = store->createGame(Side::White, code, Audience::Private,
                                        online::kDefaultControl, tokenHash("w"), "n1", now);
    store->joinByCode(code, tokenHash("b"), "n1", now);
    // White pulls single white halves onto a9 and c9, then pulls b9 whole between them.
    const char* game[] = {"a9-a1", "e5-e4", "c9-c1", "e5-e4"};
    int ply = 1;
    for (const char* move : game) {
        // Odd plies go to White and even ones to Black. The loop asserts rather than expects,
        // because the winning move needs the position that all four moves lead to.
        const Judgement judged =
            store->submitMove(id, ply % 2 ? Side::White : Side::Black, ply, move, 0, now);
        ASSERT_EQ(judged.verdict, MoveVerdict::Made) << move;
        EXPECT_FALSE(judged.ends);
        ++ply;
    }
    // The judgement carries the outcome along with the verdict, so the caller learns of the ending
    // from the move itself; the same outcome must be recorded in the store.
    const Judgement won = store->submitMove(id, Side::White, 5, "b9-a9", 0, now);
    EXPECT_EQ(won.verdict, MoveVerdict::Made);
    EXPECT_EQ(won.ends, (Outcome{Result::White, online::EndCause::Win}));
    EXPECT_EQ(store->game(id)->ended, won.ends);
    EXPECT_EQ(store->submitMove(id, Side::Black, 6, "e5-e4", 0, now).verdict,
              MoveVerdict::GameOver);
    // A repeat is recognised before the end of the game is considered. Otherwise a player
    // resending the winning move would hear GameOver and not learn that it had counted.
    EXPECT_EQ(store->submitMove(id, Side::White, 5, "b9-a9", 0, now).verdict,
              MoveVerdict::AlreadyMade);
}

TEST_P(StoreCases, GraceRunsOutIntoAnAbandonedGame) {
    const std::string code = newInviteCode();
    const GameId id = store->createGame(Side::White, code, Audience::Private,
                                        online::kDefaultControl, tokenHash("w"), "n1", now);
    store->joinByCode(code, tokenHash("b"), "n1", now);
    playFirstMoves(*store, id, now);
    // The lease outlasts the last sweep, at 70'001, so the only reason left for these sweeps to
    // act is the seat's own deadline.
    store->renewNode("n1", now + 100'000, now);
    // The last argument is the moment the grace ends, not its length.
    store->releaseSeat(id, Side::Black, "n1", now + 60'000);
    EXPECT_EQ(store->game(id)->black.deadline, now + 60'000);
    EXPECT_TRUE(store->sweep(now + 59'000, 60'000).empty());
    store->holdSeat(id, Side::Black, "n1");  // back in time
    // Holding the seat cancelled the first deadline. The sweep at 60'001 would otherwise end the
    // game; it now has to wait for the new deadline at 70'000.
    store->releaseSeat(id, Side::Black, "n1", now + 70'000);
    EXPECT_TRUE(store->sweep(now + 60'001, 60'000).empty());
    // One millisecond past the deadline the game is ended and named in the result; the player who
    // stayed wins.
    EXPECT_EQ(store->sweep(now + 70'001, 60'000), std::vector<GameId>{id});
    EXPECT_EQ(store->game(id)->ended, (Outcome{Result::White, online::EndCause::Abandoned}));
}

TEST_P(StoreCases, ANodeThatStopsRenewingLosesItsSeats) {
    const std::string code = newInviteCode();
    const GameId id = store->createGame(Side::White, code, Audience::Private,
                                        online::kDefaultControl, tokenHash("w"), "n1", now);
    store->joinByCode(code, tokenHash("b"), "n2", now);
    // Both leases run to 5'000, so the sweep at 4'000 finds nothing to do. Only n2 then extends
    // its own, to 10'000, which lets the sweep at 6'000 tell the two nodes apart.
    store->renewNode("n1", now + 5'000, now);
    store->renewNode("n2", now + 5'000, now);
    EXPECT_TRUE(store->sweep(now + 4'000, 60'000).empty());
    store->renewNode("n2", now + 10'000, now + 4'000);
    // n1 is gone: its seat is released with the grace counted from its lease's end.
    EXPECT_EQ(store->sweep(now + 6'000, 60'000), std::vector<GameId>{id});
    // The sweep named this game although it goes on: its result also covers games in which it
    // released a seat.
    const auto view = store->game(id);
    EXPECT_FALSE(view->white.held);
    // The lease ended at 5'000 and the grace is 60'000, which makes 65'000. Counting from the
    // sweep at 6'000 would give 66'000 and make the deadline depend on when somebody swept.
    EXPECT_EQ(view->white.deadline, now + 65'000);
    EXPECT_TRUE(view->black.held);
    EXPECT_FALSE(view->ended);
    // The lease of n2 would have run to 10'000. Dropping the node ends it at once, so a sweep at
    // 6'000 already releases the seat.
    store->dropNode("n2");
    store->sweep(now + 6'000, 60'000);
    EXPECT_FALSE(store->game(id)->black.held);
}

TEST_P(StoreCases, ALeaseSaysWhetherItHadRunOut) {
    // The arguments are the node, the new end of its lease and the present time. True means that
    // no lease was running, so the node's seats may have been released meanwhile.
    EXPECT_TRUE(store->renewNode("n1", now + 5'000, now));  // no lease before
    EXPECT_FALSE(store->renewNode("n1", now + 6'000, now + 1'000));
    EXPECT_FALSE(store->renewNode("n1", now + 11'000, now + 6'000));  // renewed at its end
    EXPECT_TRUE(store->renewNode("n1", now + 17'000, now + 12'000));  // a stall past it
    store->dropNode("n1");
    // The dropped lease would have lasted until 17'000, yet the renewal at 15'000 counts as a new
    // start.
    EXPECT_TRUE(store->renewNode("n1", now + 20'000, now + 15'000));
}

// A seat is held by one connection of one node; only that one lets it go.
TEST_P(StoreCases, OnlyTheHoldingConnectionReleasesItsSeat) {
    const std::string code = newInviteCode();
    // A holder is a node together with a connection number. Both parts matter: the first row below
    // has the same number on two nodes, the second has two numbers on one node.
    const GameId id =
        store->createGame(Side::White, code, Audience::Private, online::kDefaultControl,
                          tokenHash("w"), SeatHolder{"n1", 1}, now);
    store->joinByCode(code, tokenHash("b"), SeatHolder{"n1", 2}, now);
    struct Case {
        SeatHolder resumedBy;  // a newer connection takes the white seat
        SeatHolder releasedBy;
        bool released;
    };
    // The rows run one after another on the same game, so each begins by handing White's seat to a
    // new holder.
    const Case cases[] = {
        {{"n2", 1}, {"n1", 1}, false},  // the older connection, on another node
        {{"n1", 3}, {"n1", 1}, false},  // the older connection, on the same node
        {{"n2", 1}, {"n2", 2}, false},  // another connection of the holding node
        {{"n2", 1}, {"n2", 1}, true},   // the holder itself
    };
    for (const Case& c : cases) {
        // holdSeat takes the seat over from whoever has it; no release is needed first.
        store->holdSeat(id, Side::White, c.resumedBy);
        // A release by anybody but the present holder must change nothing. Otherwise an old
        // connection closing late would put out the player who has already resumed on a new one.
        store->releaseSeat(id, Side::White, c.releasedBy, now + 60'000);
        const auto view = store->game(id);
        EXPECT_EQ(view->white.held, !c.released)
            << c.resumedBy.node << "/" << c.resumedBy.connection << " released by "
            << c.releasedBy.node << "/" << c.releasedBy.connection;
        // Black's seat belongs to another connection of n1 and must stay as it is in every row.
        EXPECT_TRUE(view->black.held);
    }
}

// A node back from a stall takes back the seats released meanwhile, but not
// one a newer connection has taken.
TEST_P(StoreCases, ANodeBackFromAStallRetakesOnlyFreeSeats) {
    const std::string code = newInviteCode();
    const GameId id =
        store->createGame(Side::White, code, Audience::Private, online::kDefaultControl,
                          tokenHash("w"), SeatHolder{"n1", 1}, now);
    store->joinByCode(code, tokenHash("b"), SeatHolder{"n1", 2}, now);
    playFirstMoves(*store, id, now);
    // The lease of n1 ends at 5'000, that of n2 at 20'000. The sweep at 6'000 therefore releases
    // both seats held through n1, and names the game once, not once for each seat.
    store->renewNode("n1", now + 5'000, now);
    store->renewNode("n2", now + 20'000, now);
    EXPECT_EQ(store->sweep(now + 6'000, 60'000), std::vector<GameId>{id});
    EXPECT_FALSE(store->game(id)->white.held);
    store->holdSeat(id, Side::Black, SeatHolder{"n2", 9});  // Black resumed on n2
    // retakeSeat takes a seat that is free or already its own and reports whether it has it.
    // Unlike holdSeat it does not push out another holder, which is why Black's seat on n2 is
    // refused in the next call.
    EXPECT_TRUE(store->retakeSeat(id, Side::White, SeatHolder{"n1", 1}));
    EXPECT_FALSE(store->retakeSeat(id, Side::Black, SeatHolder{"n1", 2}));
    EXPECT_TRUE(store->retakeSeat(id, Side::White, SeatHolder{"n1", 1}));  // already its own
    const auto view = store->game(id);
    EXPECT_TRUE(view->white.held && view->black.held);
    // Retaking has to clear the deadline the sweep had set at 65'000, or the sweep at 200'000
    // would end the game as abandoned.
    EXPECT_FALSE(view->white.deadline);
    // Both leases are extended past the last sweep, so that it cannot release a seat again for
    // want of a renewal.
    store->renewNode("n1", now + 300'000, now + 6'000);
    store->renewNode("n2", now + 300'000, now + 6'000);
    EXPECT_TRUE(store->sweep(now + 200'000, 60'000).empty());
    EXPECT_FALSE(store->game(id)->ended);
}

// The four games differ in what should become of them: two end without an opponent, one keeps
// waiting and one was joined before it ended.
TEST_P(StoreCases, GamesThatNeverStartedAreForgottenAfterTheirEnd) {
    const GameId invite = store->createGame(Side::White, newInviteCode(), Audience::Private,
                                            online::kDefaultControl, tokenHash("a"), "n1", now);
    const GameId seek = store->createGame(Side::Black, std::nullopt, Audience::Listed,
                                          online::kDefaultControl, tokenHash("b"), "n1", now);
    const GameId waiting = store->createGame(Side::Black, std::nullopt, Audience::Listed,
                                             online::kDefaultControl, tokenHash("c"), "n1", now);
    const std::string code = newInviteCode();
    const GameId played = store->createGame(Side::White, code, Audience::Private,
                                            online::kDefaultControl, tokenHash("d"), "n1", now);
    store->joinByCode(code, tokenHash("e"), "n1", now);
    const Outcome unstarted{Result::None, online::EndCause::Left};
    EXPECT_TRUE(store->endGame(invite, unstarted, now + 1'000));
    EXPECT_TRUE(store->endGame(seek, unstarted, now + 5'000));
    EXPECT_TRUE(store->endGame(played, {Result::White, online::EndCause::Left}, now + 1'000));
    // The argument is a cut-off and the comparison is strict: games that ended at exactly 1'000
    // are kept. The number returned is how many games were removed.
    EXPECT_EQ(store->forgetUnstartedGames(now + 1'000), 0);
    // Two games had ended at 1'000, but only the invite goes, because the other one had started.
    EXPECT_EQ(store->forgetUnstartedGames(now + 2'000), 1);
    EXPECT_FALSE(store->game(invite));
    EXPECT_TRUE(store->game(seek));
    EXPECT_EQ(store->forgetUnstartedGames(now + 100'000), 1);
    EXPECT_FALSE(store->game(seek));
    EXPECT_TRUE(store->game(waiting));  // still waiting for someone
    EXPECT_TRUE(store->game(played));   // a record
    // The seat and its token go with the game, so the old token no longer leads anywhere.
    EXPECT_FALSE(store->seatOf(invite, tokenHash("a")));
}

// A game on `control` between two players, started at `start`: White to move.
inline GameId startedGame(GameStore& store, const online::TimeControl& control,
                          std::int64_t start) {
    // Both seats are held through n1, with the tokens "w" and "b". A test may call this more than
    // once on one store, as each game gets a fresh code and seats are looked up by game.
    const std::string code = newInviteCode();
    const GameId id = store.createGame(Side::White, code, Audience::Private, control,
                                       tokenHash("w"), "n1", start);
    store.joinByCode(code, tokenHash("b"), "n1", start);
    // The lease runs for 1'000'000 ms from the start, so that the sweeps around 60'500 judge the
    // clocks and do not release seats.
    store.renewNode("n1", start + 1'000'000, start);
    return id;
}

// One minute and two seconds a move: 60'000 and 2'000 in the sums below.
const online::TimeControl k1plus2{std::chrono::minutes(1), std::chrono::seconds(2)};

TEST_P(StoreCases, EachMoveIsChargedToItsMoversClock) {
    const GameId id = startedGame(*store, k1plus2, now);
    EXPECT_EQ(store->game(id)->control, k1plus2);
    // White is named as the side to move before any move is made, though its clock is not yet
    // charged.
    EXPECT_EQ(store->game(id)->clocksAt(now + 5'000).running, Side::White);
    // The first moves cost nothing: the clocks run after them.
    ASSERT_EQ(store->submitMove(id, Side::White, 1, "a9-a1", 0, now + 20'000).verdict,
              MoveVerdict::Made);
    ASSERT_EQ(store->submitMove(id, Side::Black, 2, "e5-e4", 0, now + 25'000).verdict,
              MoveVerdict::Made);
    // White thinks 7 s on a connection of 100 ms: 6.9 s, then the increment.
    ASSERT_EQ(store->submitMove(id, Side::White, 3, "c9-c1", 100, now + 32'000).verdict,
              MoveVerdict::Made);
    const GameView view = *store->game(id);
    // White's turn began with Black's move at 25'000 and ended at 32'000. Of those 7'000 ms, 100
    // are put down to the connection, so 6'900 are charged and 2'000 added: 55'100 remain.
    EXPECT_EQ(view.whiteClock.left.count(), 60'000 - 6'900 + 2'000);
    // Black has made only its first move, which is neither charged nor given the increment.
    EXPECT_EQ(view.blackClock.left.count(), 60'000);
    EXPECT_EQ(view.whiteClock.lagQuota.count(), 1'000);
    // Black's clock runs from White's move on.
    const online::Clocks clocks = view.clocksAt(now + 42'000);
    // Ten seconds after White's move at 32'000, Black is down from 60'000 to 50'000. Reading the
    // clocks does not change what is stored.
    EXPECT_EQ(clocks.black.count(), 50'000);
    EXPECT_EQ(clocks.running, Side::Black);
    // The flag falls when the turn's start, the time left and the largest allowance for lag are
    // used up: 32'000 + 60'000 + 500 = 92'500 after the start.
    EXPECT_EQ(view.flagAt(), now + 32'000 + 60'000 + 500);
    const auto moves = store->movesAfter(id, 0);
    ASSERT_EQ(moves.size(), 3u);
    // A first move is not timed and so has no time recorded with it. The third move records what
    // was left once the increment was added.
    EXPECT_FALSE(moves[0].leftMs);
    EXPECT_EQ(moves[2].leftMs, 60'000 - 6'900 + 2'000);
}

TEST_P(StoreCases, AMoveAfterTheFlagLosesOnTimeAndTheSweepFlagsTheSilent) {
    const GameId late = startedGame(*store, k1plus2, now);
    store->submitMove(late, Side::White, 1, "a9-a1", 0, now);
    store->submitMove(late, Side::Black, 2, "e5-e4", 0, now);
    // 60 s and the 500 ms lag allowed at most: one more millisecond is too late.
    const Judgement judged = store->submitMove(late, Side::White, 3, "c9-c1", 500, now + 60'501);
    // Even with the full 500 ms taken off, 60'001 ms are charged against 60'000.
    EXPECT_EQ(judged.verdict, MoveVerdict::OutOfTime);
    // Judging the late move ends the game there and then; no sweep has to come by first.
    EXPECT_EQ(store->game(late)->ended, (Outcome{Result::Black, online::EndCause::Time}));
    EXPECT_EQ(store->game(late)->plies, 2) << "the late move is not made";

    const GameId silent = startedGame(*store, k1plus2, now);
    store->submitMove(silent, Side::White, 1, "a9-a1", 0, now);
    store->submitMove(silent, Side::Black, 2, "e5-e4", 0, now);
    // The flag is due at 60'500, and that very millisecond is still in time.
    EXPECT_TRUE(store->sweep(now + 60'500, 60'000).empty()) << "not before the flag falls";
    // White's node flags it: only there is a move of White's on its way known.
    EXPECT_TRUE(store->sweep(now + 60'501, 60'000).empty()) << "held by a node";
    // A node named in the call may flag only a game in which it holds the seat of the side to
    // move; here that is n1.
    EXPECT_FALSE(store->flagGame(silent, now + 60'501, std::string("n2"))) << "not n2's to flag";
    // White has gone: any node's sweep flags the game.
    store->releaseSeat(silent, Side::White, "n1", now + 120'000);
    // The same moment as the sweep that left the game alone; only White's seat has changed. Its
    // deadline, 120'000, is still ahead, so the game is lost on time and not abandoned.
    EXPECT_EQ(store->sweep(now + 60'501, 60'000), std::vector<GameId>{silent});
    EXPECT_EQ(store->game(silent)->ended, (Outcome{Result::Black, online::EndCause::Time}));
    // Without a node the call is not tied to who holds the seat. It still reports false, as an
    // ended game cannot be ended again.
    EXPECT_FALSE(store->flagGame(silent, now + 70'000, std::nullopt)) << "ended once";
}

// The mover pays up to its move's arrival; the opponent's time runs from the
// move's recording, so the node's queue and transaction cost neither side.
TEST_P(StoreCases, AMoveIsChargedToItsArrivalAndTheNextTurnRunsFromItsRecording) {
    const GameId id = startedGame(*store, k1plus2, now);
    playFirstMoves(*store, id, now);
    // The move arrives at 7'000 and is recorded half a second later, so a mix-up of the two times
    // would show in the sums.
    const std::int64_t recorded = now + 7'500;
    ASSERT_EQ(store
                  ->submitMove(id, Side::White, 3, "c9-c1", 0,
                               MoveTimes(now + 7'000, [&] { return recorded; }))
                  .verdict,
              MoveVerdict::Made);
    const GameView view = *store->game(id);
    // Charged up to the arrival: 60'000 - 7'000 + 2'000 = 55'000. Charging up to the recording
    // would leave 54'500.
    EXPECT_EQ(view.whiteClock.left.count(), 60'000 - 7'000 + 2'000);
    EXPECT_EQ(view.turnSince, recorded);
    // Black's second is counted from 7'500. Counted from the arrival, 1'500 ms would be gone and
    // 58'500 left.
    EXPECT_EQ(view.clocksAt(recorded + 1'000).black.count(), 59'000);
    EXPECT_EQ(store->movesAfter(id, 2).at(0).leftMs, 60'000 - 7'000 + 2'000);

    // A move that came in time is made however late it is recorded.
    const std::int64_t flag = *view.flagAt();
    // The arrival, 60'499 ms into the turn, less 500 for lag charges 59'999 and leaves one
    // millisecond. The recording, 5 s after the flag, must not count against Black.
    ASSERT_EQ(store
                  ->submitMove(id, Side::Black, 4, "e5-e6", 500,
                               MoveTimes(flag - 1, [&] { return flag + 5'000; }))
                  .verdict,
              MoveVerdict::Made);
    EXPECT_FALSE(store->game(id)->ended);
}

TEST_P(StoreCases, ASideWithNoFirstMoveGetsTheGameAborted) {
    const GameId white = startedGame(*store, k1plus2, now);
    // The limit itself still counts as in time; one millisecond more aborts the game. White's seat
    // is held by n1, so n1 may flag it.
    EXPECT_FALSE(store->flagGame(white, now + kFirstMoveMs, std::string("n1")));
    EXPECT_TRUE(store->flagGame(white, now + kFirstMoveMs + 1, std::string("n1")));
    EXPECT_EQ(store->game(white)->ended, (Outcome{Result::None, online::EndCause::Aborted}));

    const GameId black = startedGame(*store, k1plus2, now);
    store->submitMove(black, Side::White, 1, "a9-a1", 0, now + 10'000);
    // Black answers 30'001 ms after White's move. The move is refused as out of time, but as it is
    // Black's first the game is aborted with no winner, where a later move would lose.
    EXPECT_EQ(store->submitMove(black, Side::Black, 2, "e5-e4", 0, now + 40'001).verdict,
              MoveVerdict::OutOfTime);
    EXPECT_EQ(store->game(black)->ended, (Outcome{Result::None, online::EndCause::Aborted}));
}

TEST_P(StoreCases, ADrawIsOfferedDeclinedNotOfferedAgainTooSoonThenAgreed) {
    const GameId id = startedGame(*store, k1plus2, now);
    EXPECT_EQ(store->declineDraw(id, Side::Black), OfferVerdict::NoOffer);
    // An offer needs no move to have been made; two players seated are enough.
    EXPECT_EQ(store->offerDraw(id, Side::White, now), OfferVerdict::Offered);
    EXPECT_EQ(store->game(id)->drawOffer, Side::White);
    EXPECT_EQ(store->declineDraw(id, Side::White), OfferVerdict::NoOffer) << "not one's own";
    EXPECT_EQ(store->declineDraw(id, Side::Black), OfferVerdict::Declined);
    EXPECT_FALSE(store->game(id)->drawOffer);
    // A declined player cannot ask again at once. White is still refused after ply 1 and allowed
    // after ply 3, so the wait is lifted by moves; the time passed in is the same throughout.
    EXPECT_EQ(store->offerDraw(id, Side::White, now), OfferVerdict::TooSoon);
    store->submitMove(id, Side::White, 1, "a9-a1", 0, now);
    EXPECT_EQ(store->offerDraw(id, Side::White, now), OfferVerdict::TooSoon);
    // Black's offer lapses when White moves.
    EXPECT_EQ(store->offerDraw(id, Side::Black, now), OfferVerdict::Offered);
    // Black offered while White's wait was still on, so the wait applies to each side by itself.
    store->submitMove(id, Side::Black, 2, "e5-e4", 0, now);
    EXPECT_EQ(store->game(id)->drawOffer, Side::Black) << "its own move keeps it";
    store->submitMove(id, Side::White, 3, "c9-c1", 0, now);
    EXPECT_FALSE(store->game(id)->drawOffer) << "the opponent's move lets it lapse";
    EXPECT_EQ(store->offerDraw(id, Side::White, now), OfferVerdict::Offered);
    // There is no separate call to accept: offering while the opponent's offer stands is the
    // agreement, and it ends the game.
    EXPECT_EQ(store->offerDraw(id, Side::Black, now + 1), OfferVerdict::Accepted);
    EXPECT_EQ(store->game(id)->ended, (Outcome{Result::Drawn, online::EndCause::Agreed}));
    EXPECT_EQ(store->offerDraw(id, Side::White, now), OfferVerdict::GameOver);
}

TEST_P(StoreCases, ARematchSwapsTheSidesOnTheSameControl) {
    const GameId id = startedGame(*store, k1plus2, now);
    // A rematch can be asked for only once the game has ended.
    EXPECT_EQ(store->offerRematch(id, Side::White, now), OfferVerdict::GameOn);
    store->endGame(id, {Result::Black, online::EndCause::Left}, now);
    EXPECT_EQ(store->declineRematch(id, Side::Black), OfferVerdict::NoOffer);
    EXPECT_EQ(store->offerRematch(id, Side::Black, now), OfferVerdict::Offered);
    EXPECT_EQ(store->declineRematch(id, Side::White), OfferVerdict::Declined);
    // White may ask straight after declining Black's request; the refusal binds neither side here.
    EXPECT_EQ(store->offerRematch(id, Side::White, now), OfferVerdict::Offered);
    // As with draws, a second offer accepts the first. It also creates the new game, whose id is
    // then kept with the old one.
    EXPECT_EQ(store->offerRematch(id, Side::Black, now + 1), OfferVerdict::Accepted);
    const std::optional<GameId> rematch = store->game(id)->rematch;
    ASSERT_TRUE(rematch);
    // Whoever played White now takes Black. The seat gets a new token, as the new game does not
    // take over those of the old one.
    const auto first = store->takeRematchSeat(*rematch, Side::Black, tokenHash("w2"), "n1", now);
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->started);
    // A seat of the rematch is given out once; a different token cannot claim it afterwards.
    EXPECT_FALSE(store->takeRematchSeat(*rematch, Side::Black, tokenHash("x"), "n1", now));
    // The game starts with the second seat taken, and the two players may be on different nodes.
    const auto second = store->takeRematchSeat(*rematch, Side::White, tokenHash("b2"), "n2", now);
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->started);
    const GameView view = *store->game(*rematch);
    EXPECT_TRUE(view.started);
    EXPECT_EQ(view.control, k1plus2);
    EXPECT_EQ(store->seatOf(*rematch, tokenHash("w2")), Side::Black);
    EXPECT_EQ(view.audience, Audience::Private) << "a rematch of friends is theirs too";
}

// A rematch needs both players there: the one who asked and left takes its
// request along, nobody can ask one who left, and a rematch one of them never
// came to ends after a while with nobody winning.
TEST_P(StoreCases, ARematchNeedsBothPlayersAndEndsIfOneNeverComes) {
    const GameId left = startedGame(*store, k1plus2, now);
    store->endGame(left, {Result::Black, online::EndCause::Left}, now);
    EXPECT_EQ(store->offerRematch(left, Side::White, now), OfferVerdict::Offered);
    store->releaseSeat(left, Side::White, "n1", now);  // White closes the window
    EXPECT_FALSE(store->game(left)->rematchOffer) << "the request lapses with its asker";
    // White's seat is no longer held, so the request is turned down and, as the next checks show,
    // neither an offer nor a new game is left behind.
    EXPECT_EQ(store->offerRematch(left, Side::Black, now), OfferVerdict::OpponentGone);
    EXPECT_FALSE(store->game(left)->rematchOffer);
    EXPECT_FALSE(store->game(left)->rematch);

    // Both there as it is made, but one never takes its seat.
    const GameId once = startedGame(*store, k1plus2, now);
    store->endGame(once, {Result::Black, online::EndCause::Left}, now);
    store->offerRematch(once, Side::White, now);
    ASSERT_EQ(store->offerRematch(once, Side::Black, now), OfferVerdict::Accepted);
    const GameId rematch = *store->game(once)->rematch;
    // Only Black's seat is taken; White's stays empty, so the rematch exists but does not start.
    ASSERT_TRUE(store->takeRematchSeat(rematch, Side::Black, tokenHash("w2"), "n1", now));
    // The waiting time counts from the making of the rematch and its last millisecond is still
    // allowed; the sweep one millisecond later ends it.
    EXPECT_TRUE(store->sweep(now + kRematchStartTime.count(), 60'000).empty());
    EXPECT_EQ(store->sweep(now + kRematchStartTime.count() + 1, 60'000),
              std::vector<GameId>{rematch});
    // The player who did come is not given a win, since no game was played.
    EXPECT_EQ(store->game(rematch)->ended, (Outcome{Result::None, online::EndCause::Abandoned}));
}

TEST_P(StoreCases, SeeksPairOnlyOnTheSameControl) {
    store->createGame(Side::White, std::nullopt, Audience::Listed, k1plus2, tokenHash("a"), "n1",
                      now);
    // A seek on another control is passed over, not used up: the next call, on the matching
    // control, still finds it.
    EXPECT_FALSE(store->joinSeek(online::kDefaultControl, tokenHash("b"), "n1", now));
    const auto seat = store->joinSeek(k1plus2, tokenHash("c"), "n1", now);
    ASSERT_TRUE(seat);
    EXPECT_EQ(store->game(seat->game)->control, k1plus2);
}

}  // namespace quill::server::testing
