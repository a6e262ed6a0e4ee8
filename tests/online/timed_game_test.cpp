// SPDX-License-Identifier: MIT
// Timed games on a real node: a side that stops moving loses on time with no
// message of its own, a side that never makes its first move gets the game
// aborted, the clocks come with every move and with a resumed seat, a clock
// stops at a day however long the game, draws are offered, declined, offered
// too soon and agreed, and a rematch swaps the sides.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>
#include <vector>

#include "game/move.h"
#include "game/reach.h"
#include "game_support.h"
#include "server/limits.h"
#include "server_node.h"

namespace quill::online::testing {
namespace {

using Clock = std::chrono::steady_clock;

const TimeControl kQuarterMinute{std::chrono::seconds(15), std::chrono::seconds(0)};
const TimeControl k1plus2{std::chrono::minutes(1), std::chrono::seconds(2)};
const TimeControl k180plus180{std::chrono::minutes(180), std::chrono::seconds(180)};

// White creates a game on `control`, others may watch, and Black joins it;
// both have `start`.
void seatBoth(const std::string& address, Player& white, Player& black,
              const TimeControl& control) {
    white.enter(address);
    white.client.send(Create{SideChoice::White, control, true});
    const Seated seated = white.expect<Seated>();
    black.enter(address);
    black.client.send(Join{*seated.code});
    black.expect<Seated>();
    const Start start = black.expect<Start>();
    EXPECT_EQ(start.control, control);
    EXPECT_EQ(start.clocks, (Clocks{control.base, control.base, Side::White}));
    white.expect<Start>();
}

// The side to move sends `move`; both see it. Returns the clocks it came with.
Clocks playOne(Player& mover, Player& other, const std::string& move) {
    mover.client.send(MoveRequest{mover.game.ply() + 1, move});
    const MoveMade made = mover.expect<MoveMade>();
    EXPECT_EQ(other.expect<MoveMade>().move, move);
    EXPECT_TRUE(made.clocks) << "the newest move carries the clocks";
    return made.clocks.value_or(Clocks{});
}

// Waits for `end` on every one of `players`, reading them all meanwhile (so
// that they answer the server's pings), past any other message.
std::vector<End> awaitEnds(const std::vector<Player*>& players,
                           std::chrono::milliseconds patience) {
    std::vector<std::optional<End>> ends(players.size());
    const auto until = Clock::now() + patience;
    auto missing = [&] {
        return std::any_of(ends.begin(), ends.end(), [](const auto& end) { return !end; });
    };
    while (missing() && Clock::now() < until) {
        for (std::size_t i = 0; i < players.size(); ++i) {
            if (ends[i])
                continue;
            const auto message = players[i]->client.next(10ms);
            if (!message)
                continue;
            players[i]->game.take(*message);
            if (const auto* end = std::get_if<End>(&*message))
                ends[i] = *end;
        }
    }
    std::vector<End> found;
    for (const auto& end : ends) {
        EXPECT_TRUE(end) << "no end came";
        found.push_back(end.value_or(End{}));
    }
    return found;
}

TEST(TimedGame, ASilentSideLosesOnTimeAndANeverStartedOneIsAborted) {
    TempFolder folder;
    ServerNode node(folder.path(), {});
    // Two games at once: one where White stops after the first moves, one
    // where White never makes its first.
    Player white, black, idleWhite, idleBlack;
    seatBoth(node.address(), white, black, kQuarterMinute);
    seatBoth(node.address(), idleWhite, idleBlack, kQuarterMinute);
    playOne(white, black, "a9-a1");
    const Clocks clocks = playOne(black, white, "e5-e4");
    EXPECT_EQ(clocks.black, kQuarterMinute.base) << "the first moves are free";
    EXPECT_GT(clocks.white, kQuarterMinute.base - 1s) << "White's clock has only begun";
    EXPECT_EQ(clocks.running, Side::White);
    const auto whiteToMove = Clock::now();

    // All four read on, so that every one answers the server's pings.
    const std::vector<End> flagged = awaitEnds({&black, &white}, 20s);
    const auto flagAfter = Clock::now() - whiteToMove;
    for (const End& end : flagged) {
        EXPECT_EQ(end.outcome, (Outcome{Result::Black, EndCause::Time}));
    }
    // Never before the time and the most lag allowed have run out.
    EXPECT_GE(flagAfter, kQuarterMinute.base);
    std::printf("flag fell %.0f ms after White was to move (its time and lag allowance: %lld ms)\n",
                std::chrono::duration<double, std::milli>(flagAfter).count(),
                static_cast<long long>((kQuarterMinute.base + kMostLagPerMove).count()));

    // The other game, where White never moved: aborted 30 s after the start.
    for (const End& end : awaitEnds({&idleBlack, &idleWhite}, 20s)) {
        EXPECT_EQ(end.outcome, (Outcome{Result::None, EndCause::Aborted}));
    }
}

TEST(TimedGame, ClocksComeWithEachMoveAndWithAResumedSeat) {
    TempFolder folder;
    ServerNode node(folder.path(), {});
    Player white, black;
    seatBoth(node.address(), white, black, k1plus2);
    playOne(white, black, "a9-a1");
    playOne(black, white, "e5-e4");
    std::this_thread::sleep_for(1500ms);
    const Clocks afterWhite = playOne(white, black, "c9-c1");
    // White thought about 1.5 s less the lag allowed, then gained 2 s.
    EXPECT_GT(afterWhite.white, k1plus2.base);
    EXPECT_LT(afterWhite.white, k1plus2.base + 1s);
    // Black's clock runs from the move: told a moment later, it has just begun.
    EXPECT_LE(afterWhite.black, k1plus2.base);
    EXPECT_GT(afterWhite.black, k1plus2.base - 1s);
    EXPECT_EQ(afterWhite.running, Side::Black);

    std::this_thread::sleep_for(1000ms);
    black.client.drop();
    EXPECT_FALSE(white.expect<Opponent>().present);
    Player again;
    again.game = black.game;
    std::string why;
    ASSERT_TRUE(again.client.connect(node.address(), kPatience, &why)) << why;
    again.client.send(Hello{});
    again.expect<Welcome>();
    again.client.send(again.game.resumeMessage());
    const Resumed resumed = again.expect<Resumed>();
    EXPECT_EQ(resumed.control, k1plus2);
    EXPECT_EQ(resumed.clocks.white, afterWhite.white);
    EXPECT_EQ(resumed.clocks.running, Side::Black);
    // Black's clock ran while it was away.
    EXPECT_LT(resumed.clocks.black, k1plus2.base - 900ms);
}

// Sends one side's moves no faster than a node reads a connection's
// messages (server/limits.h), with room to spare: the first ones at once,
// the rest at a steady rate under the node's.
class Pace {
public:
    void beforeSend() {
        if (sent_ == 0)
            first_ = Clock::now();
        if (sent_ > kAtOnce)
            std::this_thread::sleep_until(first_ + (sent_ - kAtOnce) * kInterval);
        ++sent_;
    }

private:
    static constexpr int kAtOnce = static_cast<int>(server::kMessageBurst) - 10;
    static constexpr auto kInterval =
        std::chrono::microseconds(static_cast<long>(1e6 / (server::kMessagesPerSecond - 2)));
    Clock::time_point first_{};
    int sent_ = 0;
};

// The next message of `player`, which must be an M, past the counts of
// watchers that may come at any time.
template <typename M>
M expectPastWatchers(Player& player) {
    for (;;) {
        const auto message = player.client.next(kPatience);
        if (!message) {
            ADD_FAILURE() << "no message came; the connection "
                          << (player.client.isOpen() ? "is open" : "ended: ")
                          << player.client.closeReason();
            return M{};
        }
        EXPECT_TRUE(player.game.take(*message)) << encode(*message);
        if (const M* found = std::get_if<M>(&*message))
            return *found;
        if (!std::holds_alternative<Watchers>(*message)) {
            ADD_FAILURE() << "unexpected message " << encode(*message);
            return M{};
        }
    }
}

// On 180+180 a side that moves at once gains three minutes a move, and by
// ply 843 its clock would hold more than a day, which no client reads: every
// player and watcher would refuse the node's messages. The clock stops at
// kLongestClock instead; both players and a watcher follow the game to its
// end, every message read.
TEST(TimedGame, AClockStopsAtADayAndEveryoneFollowsTheGameToItsEnd) {
    // Pulls between two empty cells in the middle of the board: moves the
    // rules take that change nothing, so neither side ever wins and nobody's
    // halves run out (no dead draw).
    const std::string pulls[] = {"e5-e6", "e5-e4"};  // White's, Black's
    // The first two moves are free; then each side's increments pass a day,
    // and a few more moves are made at the cap.
    const int increments =
        static_cast<int>((kLongestClock - k180plus180.base) / k180plus180.increment);
    const int plies = 2 + 2 * (increments + 4);
    {
        GamePosition rules;
        for (int ply = 1; ply <= plies; ++ply) {
            const auto drag = parseMove(pulls[(ply - 1) % 2]);
            ASSERT_TRUE(drag);
            ASSERT_TRUE(
                makeMove(rules.board, rules.phase, drag->anchor, drag->hover, drag->mirror()))
                << "ply " << ply;
            rules.phase = phaseAfterMoveOrDraw(rules.board, rules.phase);
            ASSERT_TRUE(isTurnPhase(rules.phase)) << "the game ended at ply " << ply;
        }
    }

    TempFolder folder;
    ServerNode node(folder.path(), {});
    Player white, black, watcher;
    seatBoth(node.address(), white, black, k180plus180);
    watcher.enter(node.address());
    watcher.client.send(Watch{white.game.game()});
    watcher.expect<Watching>();

    Pace whitePace, blackPace;
    Clocks last;
    for (int ply = 1; ply <= plies; ++ply) {
        const bool whiteMoves = ply % 2 == 1;
        Player& mover = whiteMoves ? white : black;
        (whiteMoves ? whitePace : blackPace).beforeSend();
        mover.client.send(MoveRequest{ply, pulls[(ply - 1) % 2]});
        for (Player* player : {&white, &black, &watcher}) {
            const MoveMade made = expectPastWatchers<MoveMade>(*player);
            ASSERT_EQ(made.ply, ply) << "every message read, past a day too";
            ASSERT_TRUE(made.clocks);
            last = *made.clocks;
        }
        ASSERT_LE(std::max(last.white, last.black), kLongestClock);
    }
    // Black moved last, at once: its clock is at the cap, and White's runs
    // down from it.
    EXPECT_EQ(last.black, kLongestClock);
    EXPECT_LE(last.white, kLongestClock);
    EXPECT_GT(last.white, kLongestClock - 10s);

    white.client.send(Leave{});
    for (Player* player : {&white, &black, &watcher}) {
        EXPECT_EQ(expectPastWatchers<End>(*player).outcome,
                  (Outcome{Result::Black, EndCause::Left}));
    }
}

TEST(Offers, ADrawIsDeclinedRefusedTooSoonThenAgreed) {
    TempFolder folder;
    ServerNode node(folder.path(), {});
    Player white, black;
    seatBoth(node.address(), white, black, k1plus2);
    black.client.send(Decline{OfferKind::Draw});
    black.expectError("no-offer");
    white.client.send(Offer{OfferKind::Draw});
    EXPECT_EQ(white.expect<Offered>().side, Side::White);
    EXPECT_EQ(black.expect<Offered>().side, Side::White);
    black.client.send(Decline{OfferKind::Draw});
    EXPECT_EQ(white.expect<Declined>().side, Side::Black);
    EXPECT_EQ(black.expect<Declined>().side, Side::Black);
    white.client.send(Offer{OfferKind::Draw});
    white.expectError("too-soon");
    playOne(white, black, "a9-a1");
    playOne(black, white, "e5-e4");
    white.client.send(Offer{OfferKind::Draw});
    white.expect<Offered>();
    black.expect<Offered>();
    black.client.send(Offer{OfferKind::Draw});
    for (Player* player : {&white, &black}) {
        EXPECT_EQ(player->expect<End>().outcome, (Outcome{Result::Drawn, EndCause::Agreed}));
    }
    white.client.send(Offer{OfferKind::Draw});
    white.expectError("game-over");
}

TEST(Offers, ARematchSwapsTheSidesOnTheSameClock) {
    TempFolder folder;
    ServerNode node(folder.path(), {});
    Player white, black;
    seatBoth(node.address(), white, black, k1plus2);
    white.client.send(Offer{OfferKind::Rematch});
    white.expectError("game-on");
    white.client.send(Leave{});
    for (Player* player : {&white, &black}) {
        EXPECT_EQ(player->expect<End>().outcome, (Outcome{Result::Black, EndCause::Left}));
    }
    black.client.send(Offer{OfferKind::Rematch});
    EXPECT_EQ(white.expect<Offered>().what, OfferKind::Rematch);
    black.expect<Offered>();
    white.client.send(Offer{OfferKind::Rematch});
    const Seated nowBlack = white.expect<Seated>();
    const Seated nowWhite = black.expect<Seated>();
    EXPECT_EQ(nowBlack.side, Side::Black);
    EXPECT_EQ(nowWhite.side, Side::White);
    EXPECT_EQ(nowBlack.game, nowWhite.game);
    EXPECT_EQ(white.expect<Start>().control, k1plus2);
    black.expect<Start>();
    // The new game plays: the old Black moves first now.
    black.client.send(MoveRequest{1, "a9-a1"});
    EXPECT_EQ(white.expect<MoveMade>().move, "a9-a1");
}

}  // namespace
}  // namespace quill::online::testing
