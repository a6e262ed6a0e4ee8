// SPDX-License-Identifier: MIT
// Every kind of bad input a node meets, each answered as documented, with
// nothing changed and the node alive afterwards.

#include <gtest/gtest.h>

#include <thread>

#include "game_support.h"

namespace quill::online::testing {
namespace {

// Each test gets a new server node, sends it something wrong, early, oversized or excessive over a
// client connection, and checks the error code or close code that comes back. TearDown then
// connects a newcomer, so a test also fails if the bad input left the node unable to greet anyone.
// Where a game continues after refused messages, play() compares both players' boards with a rules
// model, so a refusal that had changed the position would show at the next move.
class BadInput : public ::testing::Test {
protected:
    void SetUp() override {
        // ConnectionsPerAddressAreCapped fills exactly these six places, so the number and that
        // test must change together. The other tests hold at most three connections at once.
        node = std::make_unique<ServerNode>(folder.path(),
                                            std::vector<std::string>{"--max-per-address=6"});
    }
    // Whatever happened, a new player still gets in.
    void TearDown() override {
        // The test body's own players are already destroyed here, because gtest calls TearDown
        // after the body returns. The retries sleep for up to 100 times 20 ms, 2 seconds in all,
        // on top of the time connect itself takes.
        Player fresh;
        // The node may not have seen the test's own connections close yet.
        for (int tries = 0; tries < 100 && !fresh.client.isOpen(); ++tries) {
            if (!fresh.client.connect(node->address(), kPatience))
                std::this_thread::sleep_for(20ms);
        }
        fresh.client.send(Hello{});
        fresh.expect<Welcome>();
    }
    // Declared before node, so it is destroyed after it and the folder outlives the server using
    // it.
    TempFolder folder;
    std::unique_ptr<ServerNode> node;
};

TEST_F(BadInput, MovesOutOfTurnIllegalRepeatedOrAfterTheEndChangeNothing) {
    Player white, black;
    seatByCode(white, node->address(), black, node->address());
    quill::testing::RulesModel model;
    struct Case {
        Player* sender;
        int ply;
        const char* move;
        const char* error;
    };
    // Ply 1 is still to be played in all four cases, so none depends on the one before it. The
    // last move is the one played for real below; here only its ply, one too high, is wrong.
    const Case before[] = {
        {&black, 1, "e8-e7", "not-your-turn"},
        {&white, 1, "e5-e5", "illegal-move"},
        {&white, 1, "a5-b4", "illegal-move"},
        {&white, 2, "a9-a1", "bad-ply"},
    };
    for (const Case& c : before) {
        c.sender->client.send(MoveRequest{c.ply, c.move});
        const Error error = c.sender->expect<Error>();
        EXPECT_EQ(error.code, c.error) << c.move;
        EXPECT_EQ(error.ply, c.ply);
    }
    play(white, black, {"a9-a1"}, model);
    // A repeat, and a second move for a ply already made.
    white.client.send(MoveRequest{1, "a9-a1"});
    // The code depends on what ply 1 already holds: the same move again is already-made, a
    // different move is ply-taken.
    white.expectError("already-made");
    black.client.send(MoveRequest{1, "e8-e7"});
    black.expectError("ply-taken");
    // The same model continues from the first move, so these plies 2 to 5 are checked against the
    // whole game so far.
    play(white, black, {"e5-e4", "c9-c1", "e5-e4", "b9-a9"}, model);
    white.expect<End>();
    black.expect<End>();
    // Five plies were played, so 6 is the next number and the refusal comes from the game being
    // over, not from the ply.
    black.client.send(MoveRequest{6, "e5-e4"});
    black.expectError("not-in-game");
    black.client.send(Leave{});
    black.expectError("not-in-game");
}

TEST_F(BadInput, RacingCopiesOfOneMoveGiveOneMove) {
    Player white, black;
    seatByCode(white, node->address(), black, node->address());
    // One seat is held by one connection, so the race is a burst of copies from it.
    for (int copy = 0; copy < 5; ++copy) white.client.send(MoveRequest{1, "a9-a1"});
    EXPECT_EQ(white.expect<MoveMade>().ply, 1);
    // Starts at 1 because one of the five copies was answered with MoveMade, which leaves four
    // refusals.
    for (int copy = 1; copy < 5; ++copy) white.expectError("already-made");
    EXPECT_EQ(black.expect<MoveMade>().ply, 1);
    black.client.send(MoveRequest{2, "e5-e4"});
    // Had a second copy been relayed, black would read that a9-a1 here instead of its own move.
    EXPECT_EQ(black.expect<MoveMade>().move, "e5-e4");
}

TEST_F(BadInput, MalformedAndBinaryFramesAreAnsweredAndTheConnectionGoesOn) {
    Player player;
    player.enter(node->address());
    // The four fail at different depths: broken JSON, JSON that is not an object, an unknown type,
    // and a known type with an unknown side.
    for (const std::string& frame :
         {std::string("{"), std::string("[]"), std::string(R"({"type":"teleport"})"),
          std::string(R"({"type":"create","side":"green"})")}) {
        player.client.sendFrame(frame);
        player.expectError("malformed");
    }
    player.client.sendFrame(R"({"type":"seek"})", true);
    player.expectError("malformed");
    player.client.send(Seek{});
    player.expect<Seated>();
}

TEST_F(BadInput, AnOversizedFrameEndsTheConnection) {
    Player player;
    player.enter(node->address());
    player.client.sendFrame(std::string(R"({"type":"seek","x":")") + std::string(4000, 'x') +
                            "\"}");
    // The frame is complete JSON of 20 + 4000 + 2 = 4022 bytes, so its size is what ends the
    // connection, where malformed frames only get an error.
    EXPECT_EQ(player.expectClosed(), 1009);  // too big
}

TEST_F(BadInput, SpeakingBeforeHelloOrInAnotherVersionEndsTheConnection) {
    Player early;
    ASSERT_TRUE(early.client.connect(node->address(), kPatience));
    early.client.send(Seek{});
    early.expectError("hello-first");
    EXPECT_EQ(early.expectClosed(), 1008);

    Player old;
    ASSERT_TRUE(old.client.connect(node->address(), kPatience));
    old.client.send(Hello{0});
    old.expectError("bad-version");
    EXPECT_EQ(old.expectClosed(), 1008);
}

TEST_F(BadInput, AClientThatNeverSaysHelloIsClosed) {
    Player silent;
    ASSERT_TRUE(silent.client.connect(node->address(), kPatience));
    // Nothing was sent after connecting, so the node has to close on its own, without a message to
    // react to.
    EXPECT_EQ(silent.expectClosed(), 1008);
}

TEST_F(BadInput, WrongTokensAndCodesSayOnlyNoSuchGame) {
    Player white, black, stranger;
    seatByCode(white, node->address(), black, node->address());
    stranger.enter(node->address());
    // First the right game with a wrong token, then the right token with a wrong game, then an
    // unused code. One shared answer keeps a stranger from learning which part was wrong.
    stranger.client.send(Resume{white.game.game(), std::string(32, 'a'), 0});
    stranger.expectError("no-such-game");
    stranger.client.send(Resume{white.game.game() + 100, white.game.token(), 0});
    stranger.expectError("no-such-game");
    stranger.client.send(Join{"23456-789AB"});
    stranger.expectError("no-such-game");
    // The game went on untouched.
    quill::testing::RulesModel model;
    play(white, black, {"a9-a1"}, model);
}

TEST_F(BadInput, GuessingCodesRunsIntoTheLimit) {
    Player guesser;
    guesser.enter(node->address());
    for (int guess = 0; guess < 10; ++guess) {
        // The last letter changes each time, so these are ten different codes; the eleventh
        // attempt is the first to be limited.
        guesser.client.send(Join{"23456789A" + std::string(1, "BCDEFGHJKL"[guess])});
        guesser.expectError("no-such-game");
    }
    guesser.client.send(Join{"3456789ABC"});
    guesser.expectError("too-many-tries");
    // A new connection from the same address is no way round it.
    Player again;
    again.enter(node->address());
    again.client.send(Join{"3456789ABC"});
    again.expectError("too-many-tries");
}

TEST_F(BadInput, AFloodEndsTheConnection) {
    Player flooder;
    flooder.enter(node->address());
    for (int message = 0; message < 200 && flooder.client.isOpen(); ++message) {
        flooder.client.sendFrame("{}");
    }
    bool floodSaid = false;
    // Answers to earlier frames may still be queued when the connection closes, so reading goes on
    // after the close until the flood error turns up or next() returns nothing.
    while (flooder.client.isOpen() || !floodSaid) {
        const auto message = flooder.client.next(kPatience);
        if (!message)
            break;
        if (const auto* error = std::get_if<Error>(&*message))
            floodSaid = floodSaid || error->code == "flood";
    }
    EXPECT_TRUE(floodSaid);
    EXPECT_EQ(flooder.client.closeCode(), 1008);
}

TEST_F(BadInput, ConnectionsPerAddressAreCapped) {
    std::vector<std::unique_ptr<Player>> players;
    for (int i = 0; i < 6; ++i) {
        players.push_back(std::make_unique<Player>());
        players.back()->enter(node->address());
    }
    // A bare client is used because the test needs the reason connect gives; the refusal must come
    // during the handshake, before any Hello.
    OnlineClient seventh;
    std::string why;
    EXPECT_FALSE(seventh.connect(node->address(), kPatience, &why));
    EXPECT_NE(why.find("handshake"), std::string::npos) << why;
    players.pop_back();  // one leaves: room for another
    Player late;
    for (int tries = 0; tries < 100 && !late.client.isOpen(); ++tries) {
        if (!late.client.connect(node->address(), kPatience))
            std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(late.client.isOpen());
}

}  // namespace
}  // namespace quill::online::testing
