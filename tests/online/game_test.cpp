// SPDX-License-Identifier: MIT
// Whole games between two headless players on one quillmere-server node with
// its SQLite store, every move checked against the rules model.

#include <gtest/gtest.h>

#include "game_support.h"

namespace quill::online::testing {
namespace {

TEST(OnlineGame, TwoPlayersByInviteCodePlayToAWin) {
    TempFolder folder;
    ServerNode node(folder.path(), {});
    Player a, b;
    seatByCode(a, node.address(), b, node.address(), SideChoice::Random);
    Player& white = a.game.side() == Side::White ? a : b;
    Player& black = a.game.side() == Side::White ? b : a;
    // The drag is relayed to the opponent only.
    white.client.sendDrag(Drag{true, {4, 7}, 200, 300});
    EXPECT_EQ(black.expect<OpponentDrag>().drag, (Drag{true, {4, 7}, 200, 300}));

    quill::testing::RulesModel model;
    play(white, black, kWhiteWins, model);
    EXPECT_TRUE(model.over());
    for (Player* player : {&white, &black}) {
        EXPECT_EQ(player->expect<End>().outcome, (Outcome{Result::White, EndCause::Win}));
    }
    // After the end a move is refused, and the players may start again.
    white.client.send(MoveRequest{6, "e5-e4"});
    white.expectError("not-in-game");
    white.client.send(Seek{});
    EXPECT_EQ(white.expect<Seated>().code, std::nullopt);
}

TEST(OnlineGame, TwoSeekersArePairedAndBlackCanWin) {
    TempFolder folder;
    ServerNode node(folder.path(), {});
    Player a, b;
    a.enter(node.address());
    b.enter(node.address());
    a.client.send(Seek{});
    const Seated first = a.expect<Seated>();
    b.client.send(Seek{});
    const Seated second = b.expect<Seated>();
    EXPECT_EQ(first.game, second.game);
    a.expect<Start>();
    b.expect<Start>();
    Player& white = a.game.side() == Side::White ? a : b;
    Player& black = a.game.side() == Side::White ? b : a;
    // Black mirrors White's winning line onto the bottom row.
    quill::testing::RulesModel model;
    play(white, black, {"e5-e6", "a1-a9", "e5-e6", "c1-c9", "e5-e6", "b1-a1"}, model);
    for (Player* player : {&white, &black}) {
        EXPECT_EQ(player->expect<End>().outcome, (Outcome{Result::Black, EndCause::Win}));
    }
}

TEST(OnlineGame, TheDragIsCoalescedToTheNewest) {
    TempFolder folder;
    ServerNode node(folder.path(), {});
    Player a, b;
    seatByCode(a, node.address(), b, node.address(), SideChoice::Random);
    // Forty raw drag frames at once from the side to move: fewer are relayed,
    // and the last one relayed is the newest.
    Player& mover = a.game.side() == Side::White ? a : b;
    Player& other = &mover == &a ? b : a;
    for (int x = 0; x < 40; ++x) {
        mover.client.sendFrame(encode(ClientMessage(DragUpdate{Drag{true, {4, 4}, x, 100}})));
    }
    int relayed = 0;
    Drag last;
    while (last.x != 39) {
        last = other.expect<OpponentDrag>().drag;
        ++relayed;
    }
    EXPECT_LT(relayed, 40);
}

}  // namespace
}  // namespace quill::online::testing
