// SPDX-License-Identifier: MIT
// A node's listener and sessions against hostile clients: upgrade requests
// left unfinished, descriptors run out, forwarded and IPv6 neighbours'
// addresses, floods of frames that carry no message, connections that only
// make noise, a reader that stops. Each time real players still play.

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "game_support.h"
#include "raw_client.h"
#include "server/limits.h"

namespace quill::online::testing {
namespace {

// Two fresh players get in and play a whole game.
void playAGame(const std::string& address) {
    Player white, black;
    seatByCode(white, address, black, address);
    quill::testing::RulesModel model;
    play(white, black, kWhiteWins, model);
    for (Player* player : {&white, &black})
        EXPECT_EQ(player->expect<End>().outcome, (Outcome{Result::White, EndCause::Win}));
}

std::string text(const ClientMessage& message) {
    return encode(message);
}

std::string times(const std::string& bytes, int count) {
    std::string all;
    for (int i = 0; i < count; ++i) all += bytes;
    return all;
}

std::size_t stillOpen(const std::vector<int>& sockets) {
    return static_cast<std::size_t>(
        std::count_if(sockets.begin(), sockets.end(), [](int s) { return !closedByNode(s); }));
}

void closeAll(std::vector<int>& sockets) {
    for (const int s : sockets) close(s);
    sockets.clear();
}

// Unfinished requests count against the bound on an address's connections
// for the page, and none of them is idle, so none gives way.
TEST(PreUpgrade, OneAddressHoldsNoMoreUnfinishedRequestsThanItsLimit) {
    TempFolder folder;
    ServerNode node(folder.path(), {"--max-per-address=16"}, 200);
    std::vector<int> flood;
    for (int i = 0; i < 250; ++i) {
        const int s = unfinishedRequest(node.port(), "127.0.0.3");
        ASSERT_GE(s, 0);
        flood.push_back(s);
    }
    // Every connection past the limit is closed as it is accepted, long
    // before the unfinished requests would run out of time.
    const std::size_t limit = server::kPageConnectionsPerAddress;
    const auto giveUp = std::chrono::steady_clock::now() + server::kHandshakeTime - 1s;
    while (stillOpen(flood) > limit && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(20ms);
    EXPECT_EQ(stillOpen(flood), limit);
    playAGame(node.address());
    closeAll(flood);
}

TEST(PreUpgrade, OutOfDescriptorsTheNodeRestsAndPlayersStillGetIn) {
    TempFolder folder;
    // Room for a few dozen connections; ten addresses each send their 16 unfinished requests.
    ServerNode node(folder.path(), {"--max-per-address=16"}, 64);
    std::vector<int> flood;
    for (int host = 3; host < 13; ++host) {
        for (int i = 0; i < 16; ++i) {
            const int s = unfinishedRequest(node.port(), "127.0.0." + std::to_string(host));
            ASSERT_GE(s, 0);
            flood.push_back(s);
        }
    }
    std::this_thread::sleep_for(500ms);
    // A node that retried a failing accept at once would keep a core busy;
    // the bound is generous, for a loaded machine.
    const double before = cpuSeconds(node.pid());
    std::this_thread::sleep_for(3s);
    const double used = cpuSeconds(node.pid()) - before;
    EXPECT_LT(used, 1.0) << "CPU seconds in 3 s with the descriptors taken";
    std::cout << "[ figures  ] node CPU with its descriptors taken: " << used << " s in 3 s\n";
    // The unfinished requests still hold their descriptors (kHandshakeTime is
    // not out); each player takes the place of the oldest.
    EXPECT_GT(stillOpen(flood), 0u);
    playAGame(node.address());
    closeAll(flood);
}

// Behind --trust-proxy the client is the forwarded address: the test
// connects straight to the node and plays the proxy.
class Forwarded : public ::testing::Test {
protected:
    // A connection forwarded for `client`; whether the node took it.
    bool connectFor(RawClient& connection, const RawClient::Fields& fields) {
        if (!connection.open(node.port(), "127.0.0.1", fields))
            return false;
        connection.sendText(text(Hello{}));
        return connection.waitForText("welcome", kPatience);
    }
    static RawClient::Fields forwardedFor(const std::string& client) {
        return {{"X-Forwarded-For", client}};
    }

    TempFolder folder;
    ServerNode node{folder.path(), {"--trust-proxy", "--max-per-address=4"}};
};

TEST_F(Forwarded, ClientsOfOneSlash64OrOneProxyAddressShareTheirLimits) {
    struct Case {
        const char* what;
        std::vector<RawClient::Fields> neighbours;  // five clients that count as one
        RawClient::Fields stranger;                 // one that counts apart
    };
    const Case cases[] = {
        {"IPv6 addresses of one /64",
         {forwardedFor("2001:db8:7:9::1"), forwardedFor("2001:db8:7:9::2"),
          forwardedFor("2001:db8:7:9:abcd::1"), forwardedFor("2001:DB8:7:9:ffff:ffff:ffff:ffff"),
          forwardedFor("2001:db8:7:9::5")},
         forwardedFor("2001:db8:7:a::1")},
        {"a client's own X-Forwarded-For before the proxy's",
         {{{"X-Forwarded-For", "203.0.113.1"}, {"X-Forwarded-For", "198.51.100.7"}},
          {{"X-Forwarded-For", "203.0.113.2"}, {"X-Forwarded-For", "198.51.100.7"}},
          {{"X-Forwarded-For", "203.0.113.3, 203.0.113.4"}, {"X-Forwarded-For", "198.51.100.7"}},
          forwardedFor("203.0.113.5, 198.51.100.7"),
          {{"X-Forwarded-For", "203.0.113.6"}, {"X-Forwarded-For", "198.51.100.7"}}},
         forwardedFor("198.51.100.8")},
        {"forwarded text that is no address, counted as the proxy",
         {forwardedFor("unknown"),
          forwardedFor("203.0.113.1:4433"),
          forwardedFor("[2001:db8::1]"),
          forwardedFor("203.0.113.2 203.0.113.3"),
          {}},
         forwardedFor("198.51.100.9")},
    };
    for (const Case& c : cases) {
        std::vector<std::unique_ptr<RawClient>> held;
        for (std::size_t i = 0; i < 4; ++i) {
            held.push_back(std::make_unique<RawClient>());
            EXPECT_TRUE(connectFor(*held.back(), c.neighbours[i])) << c.what << ", client " << i;
        }
        RawClient fifth;
        EXPECT_FALSE(connectFor(fifth, c.neighbours[4])) << c.what << ": the fifth got in";
        RawClient stranger;
        EXPECT_TRUE(connectFor(stranger, c.stranger)) << c.what << ": the stranger was refused";
        // Failed joins count for all of them together.
        for (int guess = 0; guess < server::kFailedJoinsPerMinute; ++guess) {
            RawClient& guesser = *held[static_cast<std::size_t>(guess) % held.size()];
            guesser.sendText(text(Join{"23456789A" + std::string(1, "BCDEFGHJKL"[guess])}));
            EXPECT_TRUE(guesser.waitForText("no-such-game", kPatience)) << c.what;
        }
        held.back()->sendText(text(Join{"3456789ABC"}));
        EXPECT_TRUE(held.back()->waitForText("too-many-tries", kPatience)) << c.what;
        stranger.sendText(text(Join{"3456789ABC"}));
        EXPECT_TRUE(stranger.waitForText("no-such-game", kPatience)) << c.what;
        // The node sees the held connections go before the next case.
        held.clear();
        std::this_thread::sleep_for(200ms);
    }
}

// Frames with no message in them, each as a client may send it.
constexpr int kNoiseFrames = 2000;

TEST(FrameFlood, EmptyFragmentsPingsAndPongsEndTheConnectionAndPlayGoesOn) {
    struct Case {
        const char* what;
        std::string frames;
    };
    const Case cases[] = {
        {"empty fragments",
         emptyFrame(kFirstFragment) + times(emptyFrame(kContinuation), kNoiseFrames)},
        {"pings", times(emptyFrame(kPing), kNoiseFrames)},
        {"pongs nobody asked for", times(emptyFrame(kPong), kNoiseFrames)},
    };
    TempFolder folder;
    ServerNode node(folder.path(), {});
    Player white, black;
    seatByCode(white, node.address(), black, node.address());
    quill::testing::RulesModel model;
    std::size_t nextMove = 0;
    for (const Case& c : cases) {
        RawClient flooder;
        ASSERT_TRUE(flooder.open(node.port()));
        flooder.sendText(text(Hello{}));
        ASSERT_TRUE(flooder.waitForText("welcome", kPatience));
        flooder.sendBytes(c.frames);
        EXPECT_TRUE(flooder.waitForText("\"flood\"", kPatience)) << c.what;
        EXPECT_EQ(flooder.waitForClose(kPatience), 1008) << c.what;
        // The game beside it goes on, a move a case.
        play(white, black, {kWhiteWins[nextMove++]}, model);
    }
    play(white, black, {kWhiteWins.begin() + static_cast<long>(nextMove), kWhiteWins.end()}, model);
    for (Player* player : {&white, &black})
        EXPECT_EQ(player->expect<End>().outcome, (Outcome{Result::White, EndCause::Win}));
}

// Runs for the whole idle time, about 35 seconds.
TEST(Idle, PingsAndEmptyFramesDoNotKeepAConnectionButAnsweredPingsDo) {
    TempFolder folder;
    ServerNode node(folder.path(), {});
    RawClient noisy;
    ASSERT_TRUE(noisy.open(node.port()));
    noisy.sendText(text(Hello{}));
    ASSERT_TRUE(noisy.waitForText("welcome", kPatience));
    noisy.sendBytes(emptyFrame(kFirstFragment));
    // A player waiting for an opponent: it says nothing, but answers the node's pings.
    Player waiting;
    waiting.enter(node.address());
    waiting.client.send(Create{SideChoice::White});
    waiting.expect<Seated>();
    // The noisy one never reads (so never answers a ping) and sends only noise.
    const auto end = std::chrono::steady_clock::now() + server::kIdleTime + 1s;
    while (std::chrono::steady_clock::now() < end) {
        noisy.sendBytes(emptyFrame(kPing) + emptyFrame(kContinuation) + emptyFrame(kPong));
        EXPECT_FALSE(waiting.client.next(2s));
    }
    const int code = noisy.waitForClose(kPatience);
    EXPECT_NE(code, -1) << "the noisy connection is still open after the idle time";
    if (code > 0) {
        EXPECT_EQ(code, 1001);
    }
    EXPECT_TRUE(waiting.client.isOpen()) << waiting.client.closeReason();
}

TEST(SlowReader, AReaderThatStopsIsDroppedAndItsOpponentTold) {
    TempFolder folder;
    ServerNode node(folder.path(), {});
    RawClient stalled;
    ASSERT_TRUE(stalled.open(node.port(), "127.0.0.1", {}, 4096));
    stalled.sendText(text(Hello{}));
    ASSERT_TRUE(stalled.waitForText("welcome", kPatience));
    stalled.sendText(text(Create{SideChoice::Black}));
    const auto seated = stalled.nextText(kPatience);
    ASSERT_TRUE(seated);
    const auto decoded = decodeServerMessage(*seated);
    ASSERT_TRUE(decoded && std::holds_alternative<Seated>(*decoded)) << *seated;
    Player white;  // to move: its drags are relayed
    white.enter(node.address());
    white.client.send(Join{displayCode(*std::get<Seated>(*decoded).code)});
    white.expect<Seated>();
    white.expect<Start>();
    // From here the stalled player reads nothing, while the node has plenty
    // to tell it: the drag of the opponent, who is to move, and an answer to each of its own
    // frames.
    const auto started = std::chrono::steady_clock::now();
    const auto giveUp = started + 60s;
    bool told = false;
    for (int step = 0; !told && std::chrono::steady_clock::now() < giveUp; ++step) {
        white.client.sendDrag(Drag{true, {4, 4}, 100 + step % 300, 200});
        stalled.sendText("{}");
        for (const ServerMessage& message : white.client.poll()) {
            if (const auto* opponent = std::get_if<Opponent>(&message))
                told = told || !opponent->present;
        }
        std::this_thread::sleep_for(30ms);
    }
    ASSERT_TRUE(told) << "the node still holds the stalled reader after 60 s";
    std::cout << "[ figures  ] stalled reader dropped "
              << std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count()
              << " s after it stopped reading\n";
}

}  // namespace
}  // namespace quill::online::testing
