// SPDX-License-Identifier: MIT
// Whole games between two headless players on one quillmere-server node with
// its SQLite store, every move checked against the rules model.

#include <gtest/gtest.h>

#include "game/notation.h"
#include "server_node.h"
#include "support/rules_model.h"

namespace quill::online::testing {
namespace {

// White pulls single white halves onto a9 and c9, then b9 whole between them.
const std::vector<std::string> kWhiteWins = {"a9-a1", "e5-e4", "c9-c1", "e5-e4", "b9-a9"};

// Plays `moves` from the players' current ply; each is seen by both, and
// both boards stay the model's.
void play(Player& white, Player& black, const std::vector<std::string>& moves,
          quill::testing::RulesModel& model) {
    for (const std::string& move : moves) {
        Player& mover = white.game.myTurn() ? white : black;
        ASSERT_TRUE(mover.game.myTurn()) << "nobody's turn before " << move;
        const int ply = mover.game.ply() + 1;
        mover.client.send(MoveRequest{ply, move});
        for (Player* player : {&white, &black}) {
            const MoveMade made = player->expect<MoveMade>();
            EXPECT_EQ(made.ply, ply);
            EXPECT_EQ(made.move, move);
        }
        const auto drag = parseMove(move);
        ASSERT_NE(model.releaseCells(drag->anchor.col, drag->anchor.row, drag->hover.col, drag->hover.row), "");
        for (int row = 0; row < 9; ++row) {
            for (int col = 0; col < 9; ++col) {
                ASSERT_EQ(white.game.position().board.kindAt({col, row}), model.kindAt(col, row));
                ASSERT_EQ(black.game.position().board.kindAt({col, row}), model.kindAt(col, row));
            }
        }
    }
}

// Seats two players by invite code, the creator as `creatorSide`; returns them white first.
void seatByCode(Player& creator, Player& joiner, const std::string& address) {
    creator.enter(address);
    joiner.enter(address);
    creator.client.send(Create{SideChoice::Random});
    const Seated seated = creator.expect<Seated>();
    ASSERT_TRUE(seated.code);
    joiner.client.send(Join{*seated.code});
    const Seated second = joiner.expect<Seated>();
    EXPECT_EQ(second.game, seated.game);
    EXPECT_EQ(second.side, otherSide(seated.side));
    EXPECT_FALSE(second.code);
    EXPECT_NE(second.token, seated.token);
    for (Player* player : {&creator, &joiner}) {
        const Start start = player->expect<Start>();
        EXPECT_EQ(start.game, seated.game);
    }
}

TEST(OnlineGame, TwoPlayersByInviteCodePlayToAWin) {
    TempFolder folder;
    ServerNode node(folder.path(), {});
    Player a, b;
    seatByCode(a, b, node.address());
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
    seatByCode(a, b, node.address());
    // Forty raw drag frames at once: fewer are relayed, and the last one relayed is the newest.
    for (int x = 0; x < 40; ++x) {
        a.client.sendFrame(encode(ClientMessage(DragUpdate{Drag{true, {4, 4}, x, 100}})));
    }
    int relayed = 0;
    Drag last;
    while (last.x != 39) {
        last = b.expect<OpponentDrag>().drag;
        ++relayed;
    }
    EXPECT_LT(relayed, 40);
}

}  // namespace
}  // namespace quill::online::testing
