// SPDX-License-Identifier: MIT
#pragma once
// Seating two players and playing moves between them, checked against the rules model.

#include <gtest/gtest.h>

#include "game/notation.h"
#include "server_node.h"
#include "support/rules_model.h"

namespace quill::online::testing {

// White pulls single white halves onto a9 and c9, then b9 whole between them.
inline const std::vector<std::string> kWhiteWins = {"a9-a1", "e5-e4", "c9-c1", "e5-e4", "b9-a9"};

// Checks both players' boards against the model.
inline void expectModelBoard(const Player& player, const quill::testing::RulesModel& model) {
    for (int row = 0; row < 9; ++row) {
        for (int col = 0; col < 9; ++col) {
            ASSERT_EQ(player.game.position().board.kindAt({col, row}), model.kindAt(col, row))
                << "cell " << cellName({col, row});
        }
    }
}

// Plays `moves`, each made by whoever's turn it is and seen by both players.
inline void play(Player& white, Player& black, const std::vector<std::string>& moves,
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
        ASSERT_NE(model.releaseCells(drag->anchor.col, drag->anchor.row, drag->hover.col,
                                     drag->hover.row),
                  "");
        expectModelBoard(white, model);
        expectModelBoard(black, model);
    }
}

// Seats two players by invite code, on one node or two.
inline void seatByCode(Player& creator, const std::string& creatorAddress, Player& joiner,
                       const std::string& joinerAddress, SideChoice side = SideChoice::White,
                       const TimeControl& control = kDefaultControl) {
    creator.enter(creatorAddress);
    joiner.enter(joinerAddress);
    creator.client.send(Create{side, control});
    const Seated seated = creator.expect<Seated>();
    ASSERT_TRUE(seated.code);
    joiner.client.send(Join{displayCode(*seated.code)});
    const Seated second = joiner.expect<Seated>();
    EXPECT_EQ(second.game, seated.game);
    EXPECT_EQ(second.side, otherSide(seated.side));
    EXPECT_FALSE(second.code);
    EXPECT_NE(second.token, seated.token);
    for (Player* player : {&creator, &joiner}) EXPECT_EQ(player->expect<Start>().game, seated.game);
}

// Pairs two seekers, on one node or two: a game on the list. Each side is
// drawn by the server.
inline void seatBySeek(Player& first, const std::string& firstAddress, Player& second,
                       const std::string& secondAddress) {
    first.enter(firstAddress);
    second.enter(secondAddress);
    first.client.send(Seek{});
    const Seated seated = first.expect<Seated>();
    second.client.send(Seek{});
    EXPECT_EQ(second.expect<Seated>().game, seated.game);
    for (Player* player : {&first, &second}) EXPECT_EQ(player->expect<Start>().game, seated.game);
}

// Takes a dropped player's seat back on a new connection; the moves it missed follow.
inline void resume(Player& player, const std::string& address) {
    const Resume again = player.game.resumeMessage();
    player.enter(address);
    player.client.send(again);
    const Resumed resumed = player.expect<Resumed>();
    EXPECT_EQ(resumed.game, again.game);
}

}  // namespace quill::online::testing
