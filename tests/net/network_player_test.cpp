// SPDX-License-Identifier: MIT
// The network opponent in a game under way, without a window: a host in this
// process, and the test as the joiner on a bare link over the loopback. The
// opponent's moves are made once the rules accept them; anything else ends
// the connection with one line and leaves the board and the phase alone.

#include "players/network_player.h"

#include <enet/enet.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "app/callbacks.h"
#include "game/board.h"
#include "game/drag_selection.h"
#include "game/game_phase.h"
#include "game/geometry.h"
#include "input/pointer_state.h"
#include "players/move_show.h"
#include "render/gl.h"
#include "support/fresh_game.h"

namespace quill {
namespace {

using namespace std::chrono_literals;
using net::Channel;
using Clock = NetworkPlayer::Clock;

// The window pixel at the centre of a cell, as the pointer callbacks take it.
int pixelOf(int cell) {
    return cell * kWindowSize / kBoardSize + kWindowSize / (2 * kBoardSize);
}

std::vector<std::uint8_t> bytesOf(const std::string& text) {
    return {text.begin(), text.end()};
}

// `notes` hold one line for the player, and it says `part`.
void expectOneLineSaying(const std::string& notes, const std::string& part) {
    EXPECT_EQ(notes.rfind("quillmere: ", 0), 0u) << notes;
    EXPECT_NE(notes.find(part), std::string::npos) << notes;
    EXPECT_EQ(notes.find('\n'), notes.size() - 1) << "one line: " << notes;
}

class NetworkGame : public ::testing::Test {
protected:
    void SetUp() override { testing::startFreshGame(WhiteTurn); }
    void TearDown() override {
        setOtherSide(nullptr);
        testing::startFreshGame();
    }

    // A host playing `side`, and the test's bare link joined to it.
    void open(GamePhase side = WhiteTurn) {
        std::string why;
        std::unique_ptr<NetworkPlayer> player = NetworkPlayer::host(0, side, notes, &why);
        ASSERT_TRUE(player) << why;
        host = player.get();
        setOtherSide(std::move(player));  // as main installs it, for the callbacks to consult
        them = net::NetLink::join("127.0.0.1", host->port(), &why);
        ASSERT_TRUE(them) << why;
    }

    // Both ends handshaken: the test answers the host's hello as the other side.
    void openAndShake(GamePhase side = WhiteTurn) {
        open(side);
        ASSERT_TRUE(pumpUntil([&] { return helloFromHost().has_value(); }));
        EXPECT_EQ(*helloFromHost(), (net::Hello{net::kProtocolVersion, side}));
        say(net::Hello{net::kProtocolVersion, side == WhiteTurn ? BlackTurn : WhiteTurn});
        ASSERT_TRUE(pumpUntil([&] { return host->stage() == NetworkPlayer::Stage::Playing; }));
    }

    // Steps both ends until `done`, for at most `limit`.
    template <typename Done>
    bool pumpUntil(Done done, Clock::duration limit = 5s) {
        for (const auto deadline = Clock::now() + limit; Clock::now() < deadline;) {
            host->update(Clock::now());
            for (net::LinkEvent& event : them ? them->poll() : std::vector<net::LinkEvent>()) {
                if (event.kind == net::LinkEvent::Kind::Received) {
                    heard.push_back(*net::decodeMessage(event.bytes.data(), event.bytes.size()));
                } else if (event.kind == net::LinkEvent::Kind::Closed) {
                    closedWith = event.farewell;
                    closed = true;
                }
            }
            if (done()) {
                return true;
            }
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }

    void say(const net::Message& message, Channel channel = Channel::Reliable) {
        them->send(channel, net::encodeMessage(message));
    }

    std::optional<net::Hello> helloFromHost() const {
        for (const net::Message& message : heard) {
            if (const auto* hello = std::get_if<net::Hello>(&message)) {
                return *hello;
            }
        }
        return std::nullopt;
    }

    template <typename Kind>
    std::vector<Kind> heardOf() const {
        std::vector<Kind> found;
        for (const net::Message& message : heard) {
            if (const auto* one = std::get_if<Kind>(&message)) {
                found.push_back(*one);
            }
        }
        return found;
    }

    // Gives a message that has been sent time to arrive and be read.
    void pumpAWhile() {
        pumpUntil([] { return false; }, 300ms);
    }

    // A move by this window's player, through the mouse's release path.
    static void moveHere(CellCoord anchor, CellCoord hover) {
        holdDrag(anchor, cellCentre(hover.col, hover.row));
        releaseHeldDrag();
    }

    std::ostringstream notes;
    NetworkPlayer* host = nullptr;  // the running game's other side
    std::unique_ptr<net::NetLink> them;
    std::vector<net::Message> heard;
    bool closed = false;
    std::optional<net::Farewell> closedWith;
};

TEST_F(NetworkGame, MovesGoBothWaysWithTheirConsoleLines) {
    openAndShake();
    EXPECT_FALSE(host->ownsPresses()) << "White's turn, in White's window";

    ::testing::internal::CaptureStdout();
    moveHere({4, 4}, {4, 5});
    ASSERT_TRUE(pumpUntil([&] { return !heardOf<net::Move>().empty(); }));
    EXPECT_EQ(heardOf<net::Move>()[0], (net::Move{{{4, 4}, {4, 5}}}));
    EXPECT_TRUE(host->ownsPresses()) << "Black's turn";

    say(net::Move{{{0, 8}, {0, 0}}});
    ASSERT_TRUE(pumpUntil([&] { return gamePhase == WhiteTurn; }));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Black's Turn\nWhite's Turn\n");
    EXPECT_EQ(board.kindAt({0, 8}), HalfBlack);
    EXPECT_EQ(board.kindAt({0, 0}), HalfBlack);
    EXPECT_EQ(heardOf<net::Move>().size(), 1u) << "their own move is not sent back";
    EXPECT_FALSE(dragSelection.dragging);
    EXPECT_EQ(notes.str(), "");
}

// Each row: what the joiner sends, on which channel, whether White has moved
// first, and a part of the one line the host prints before it closes.
struct Breach {
    const char* name;
    std::vector<std::uint8_t> bytes;
    Channel channel;
    bool whiteHasMoved;
    const char* line;
};

void PrintTo(const Breach& b, std::ostream* os) {
    *os << b.name;
}

const Breach kBreaches[] = {
    {"Garbage", bytesOf("hello?"), Channel::Reliable, true, "not a message of this game"},
    {"Truncated", bytesOf("Me2-c"), Channel::Reliable, true, "a move is 6 bytes"},
    {"Empty", {}, Channel::Reliable, true, "not a message of this game"},
    {"SecondHandshake", net::encodeMessage(net::Hello{net::kProtocolVersion, BlackTurn}),
     Channel::Reliable, true, "second handshake"},
    {"MoveOutOfTurn", net::encodeMessage(net::Move{{{4, 0}, {4, 1}}}), Channel::Reliable, false,
     "moved e9-e8 out of turn"},
    {"MoveReleasedOnItsAnchor", net::encodeMessage(net::Move{{{4, 4}, {4, 4}}}), Channel::Reliable,
     true, "e5-e5 is no move by the rules"},
    {"MoveWhoseMirrorIsOffTheBoard", net::encodeMessage(net::Move{{{0, 4}, {1, 4}}}),
     Channel::Reliable, true, "a5-b5 is no move by the rules"},
    {"MoveOnTheLiveChannel", net::encodeMessage(net::Move{{{0, 8}, {0, 0}}}), Channel::Live, true,
     "wrong channel"},
    {"DragOnTheReliableChannel", net::encodeMessage(net::DragState{true, {4, 4}, 10, 10}),
     Channel::Reliable, true, "wrong channel"},
};

class Breaches : public NetworkGame, public ::testing::WithParamInterface<Breach> {};

TEST_P(Breaches, EndTheConnectionWithOneLineAndLeaveTheGameAlone) {
    const Breach& b = GetParam();
    openAndShake();
    ::testing::internal::CaptureStdout();
    if (b.whiteHasMoved) {
        moveHere({4, 4}, {4, 5});
    }
    const Board before = board;
    const GamePhase phaseBefore = gamePhase;
    them->send(b.channel, b.bytes);
    ASSERT_TRUE(pumpUntil([&] { return closed; })) << notes.str();

    EXPECT_EQ(host->stage(), NetworkPlayer::Stage::Ended);
    EXPECT_EQ(closedWith, net::Farewell::Refused);
    expectOneLineSaying(notes.str(), b.line);
    EXPECT_EQ(gamePhase, phaseBefore);
    for (int slot = 0; slot < kCellCount; ++slot) {
        const CellCoord cell{slot % kBoardSize, slot / kBoardSize};
        EXPECT_EQ(board.kindAt(cell), before.kindAt(cell)) << cell.col << ", " << cell.row;
    }
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), b.whiteHasMoved ? "Black's Turn\n" : "");
    EXPECT_TRUE(host->ownsPresses()) << "nobody moves once the connection is over";
}

INSTANTIATE_TEST_SUITE_P(Table, Breaches, ::testing::ValuesIn(kBreaches),
                         [](const ::testing::TestParamInfo<Breach>& row) {
                             return std::string(row.param.name);
                         });

TEST_F(NetworkGame, TheirDragIsLaidIntoTheDragRecordWhileTheyHoldIt) {
    openAndShake();
    onPassiveMotion(pixelOf(7), pixelOf(1));  // this window's pointer rests on (7, 1)
    say(net::DragState{true, {4, 4}, pixelOf(6), pixelOf(5)}, Channel::Live);
    pumpAWhile();
    EXPECT_FALSE(host->isShowingTheirDrag()) << "not their turn";

    ::testing::internal::CaptureStdout();
    moveHere({4, 4}, {4, 5});
    say(net::DragState{true, {4, 4}, pixelOf(6), pixelOf(5)}, Channel::Live);
    ASSERT_TRUE(pumpUntil([&] { return host->isShowingTheirDrag(); }));
    EXPECT_TRUE(host->ownsDragRecord());
    EXPECT_TRUE(dragSelection.dragging);
    EXPECT_EQ(dragSelection.anchor(), (CellCoord{4, 4}));
    EXPECT_EQ(dragSelection.hover(), (CellCoord{6, 5}));
    EXPECT_EQ(dragSelection.mirror(), (CellCoord{2, 3}));
    EXPECT_TRUE(dragSelection.invariantsHold());

    onMouseMotionBesideOtherSide(pixelOf(0), pixelOf(0));  // this window's pointer moves on
    EXPECT_EQ(dragSelection.hover(), (CellCoord{6, 5})) << "the record stays theirs";

    say(net::DragState{true, {4, 4}, pixelOf(3), pixelOf(8)}, Channel::Live);
    ASSERT_TRUE(pumpUntil([&] { return dragSelection.hover() == CellCoord{3, 8}; }));
    EXPECT_EQ(dragSelection.mirror(), (CellCoord{5, 0}));

    say(net::DragState{false, {kNoCell, kNoCell}, 0, 0}, Channel::Live);
    ASSERT_TRUE(pumpUntil([&] { return !host->isShowingTheirDrag(); }));
    EXPECT_FALSE(dragSelection.dragging);
    EXPECT_FALSE(dragSelection.hasAnchor());
    EXPECT_EQ(dragSelection.hover(), (CellCoord{0, 0})) << "the hover is this window's again";
    EXPECT_EQ(gamePhase, BlackTurn) << "letting go is no move";
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Black's Turn\n");
}

TEST_F(NetworkGame, OurDragIsSentWhileWeHoldItAndTheReleaseAfter) {
    openAndShake();
    onPassiveMotion(pixelOf(4), pixelOf(4));
    onMouseButton(GLUT_LEFT_BUTTON, GLUT_DOWN, pixelOf(4), pixelOf(4));
    onMouseMotion(pixelOf(2), pixelOf(3));
    ASSERT_TRUE(pumpUntil([&] { return !heardOf<net::DragState>().empty(); }));
    EXPECT_EQ(heardOf<net::DragState>().back(),
              (net::DragState{true, {4, 4}, pixelOf(2), pixelOf(3)}));

    ::testing::internal::CaptureStdout();
    onMouseButton(GLUT_LEFT_BUTTON, GLUT_UP, pixelOf(2), pixelOf(3));  // the move (4,4)-(2,3)
    ASSERT_TRUE(pumpUntil([&] { return !heardOf<net::DragState>().back().pressed; }));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Black's Turn\n");
    ASSERT_EQ(heardOf<net::Move>().size(), 1u);
    EXPECT_EQ(heardOf<net::Move>()[0], (net::Move{{{4, 4}, {2, 3}}}));
}

TEST_F(NetworkGame, PressesCountOnlyOnThisWindowsTurnOfAGameUnderWay) {
    open();
    EXPECT_TRUE(host->ownsPresses()) << "no opponent yet";
    ASSERT_TRUE(pumpUntil([&] { return helloFromHost().has_value(); }));
    EXPECT_TRUE(host->ownsPresses()) << "no handshake yet";
    say(net::Hello{net::kProtocolVersion, BlackTurn});
    ASSERT_TRUE(pumpUntil([&] { return host->stage() == NetworkPlayer::Stage::Playing; }));
    EXPECT_FALSE(host->ownsPresses());
    EXPECT_FALSE(host->keepsPlayerWaiting());
    gamePhase = BlackTurn;
    EXPECT_TRUE(host->ownsPresses());
    EXPECT_TRUE(host->keepsPlayerWaiting()) << "the opponent's turn: the wait cursor";
}

// A newcomer who does not fit is turned away, and the host waits for the
// next: each row is what a newcomer sends first, and a part of the host's line.
TEST_F(NetworkGame, ANewcomerWhoDoesNotFitIsTurnedAwayAndTheHostWaitsOn) {
    const struct {
        std::vector<std::uint8_t> bytes;
        const char* line;
    } newcomers[] = {
        // Version 1 games played on where nobody could win any more.
        {net::encodeMessage(net::Hello{1, BlackTurn}),
         "a player of network version 1 was turned away: this game speaks version 2"},
        {net::encodeMessage(net::Hello{net::kProtocolVersion, WhiteTurn}),
         "a player asking to play White, this game's own side, was turned away"},
        {bytesOf("GET / HTTP/1.0"), "not a message of this game"},
        {net::encodeMessage(net::Move{{{4, 4}, {4, 5}}}), "a move before the handshake"},
    };
    open();
    for (const auto& newcomer : newcomers) {
        notes.str("");
        closed = false;
        heard.clear();
        if (them == nullptr) {
            std::string why;
            them = net::NetLink::join("127.0.0.1", host->port(), &why);
        }
        ASSERT_TRUE(pumpUntil([&] { return helloFromHost().has_value(); }));
        them->send(Channel::Reliable, newcomer.bytes);
        ASSERT_TRUE(pumpUntil([&] { return closed; })) << newcomer.line;
        EXPECT_EQ(host->stage(), NetworkPlayer::Stage::Waiting);
        EXPECT_EQ(closedWith, net::Farewell::Refused);
        expectOneLineSaying(notes.str(), newcomer.line);
        them.reset();
    }
    std::string why;
    them = net::NetLink::join("127.0.0.1", host->port(), &why);
    heard.clear();
    ASSERT_TRUE(pumpUntil([&] { return helloFromHost().has_value(); }));
    say(net::Hello{net::kProtocolVersion, BlackTurn});
    ASSERT_TRUE(pumpUntil([&] { return host->stage() == NetworkPlayer::Stage::Playing; }));
}

// A stranger speaking ENet directly, so that several messages go out in one
// datagram and reach the host in one poll.
class RawPeer {
public:
    explicit RawPeer(std::uint16_t port) {
        host_ = enet_host_create(nullptr, 1, 2, 0, 0);
        ENetAddress address{};
        enet_address_set_host(&address, "127.0.0.1");
        address.port = port;
        peer_ = enet_host_connect(host_, &address, 2, 0);
    }
    ~RawPeer() { enet_host_destroy(host_); }
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;

    // Reads what has come; true once the host has said anything.
    bool heardAnything() {
        ENetEvent event;
        while (enet_host_service(host_, &event, 0) > 0) {
            if (event.type == ENET_EVENT_TYPE_RECEIVE) {
                enet_packet_destroy(event.packet);
                heard_ = true;
            } else if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
                closed_ = true;
            }
        }
        return heard_;
    }
    bool isClosed() const { return closed_; }

    // Every message in one datagram, in order, on the reliable channel.
    void sayAtOnce(const std::vector<net::Message>& messages) {
        for (const net::Message& message : messages) {
            const std::vector<std::uint8_t> bytes = net::encodeMessage(message);
            enet_peer_send(
                peer_, 0,
                enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE));
        }
        enet_host_flush(host_);
    }

private:
    ENetHost* host_ = nullptr;
    ENetPeer* peer_ = nullptr;
    bool heard_ = false;
    bool closed_ = false;
};

// A move before the hello is refused; the hello that came with it, in the
// same datagram, must not make the refused stranger the opponent.
TEST_F(NetworkGame, ARefusedNewcomerIsHeardNoMoreEvenInTheSamePoll) {
    open();
    them.reset();
    RawPeer stranger(host->port());
    ASSERT_TRUE(pumpUntil([&] { return stranger.heardAnything(); }));
    stranger.sayAtOnce({net::Move{{{4, 4}, {4, 5}}}, net::Hello{net::kProtocolVersion, BlackTurn}});
    ASSERT_TRUE(pumpUntil([&] { return stranger.heardAnything() && stranger.isClosed(); }));
    pumpAWhile();
    EXPECT_EQ(host->stage(), NetworkPlayer::Stage::Waiting);
    expectOneLineSaying(notes.str(), "a move before the handshake");
    EXPECT_EQ(gamePhase, WhiteTurn);
    EXPECT_EQ(board.kindAt({4, 5}), Empty);
    EXPECT_TRUE(host->ownsPresses()) << "no opponent: the host's drags make no move";

    std::string why;
    them = net::NetLink::join("127.0.0.1", host->port(), &why);
    ASSERT_TRUE(pumpUntil([&] { return helloFromHost().has_value(); })) << "the seat is free";
    say(net::Hello{net::kProtocolVersion, BlackTurn});
    ASSERT_TRUE(pumpUntil([&] { return host->stage() == NetworkPlayer::Stage::Playing; }));
}

// Only a handshake holds the seat: a newcomer that says nothing is turned
// away after the hello deadline, and one that says hello meanwhile gets in.
TEST_F(NetworkGame, ANewcomerThatNeverSaysHelloIsTurnedAwayInTime) {
    open();  // `them` connects and stays silent
    ASSERT_TRUE(pumpUntil([&] { return helloFromHost().has_value(); }));
    host->update(Clock::now() + NetworkPlayer::kHelloDeadline - 1s);
    pumpAWhile();
    EXPECT_FALSE(closed) << "still within the deadline";
    host->update(Clock::now() + NetworkPlayer::kHelloDeadline);
    ASSERT_TRUE(pumpUntil([&] { return closed; }));
    EXPECT_EQ(closedWith, net::Farewell::Refused);
    expectOneLineSaying(notes.str(), "a player who did not say hello within 5 seconds");
    EXPECT_EQ(host->stage(), NetworkPlayer::Stage::Waiting);

    // A silent newcomer and a real joiner at once: the joiner gets in.
    std::string why;
    std::unique_ptr<net::NetLink> silent = net::NetLink::join("127.0.0.1", host->port(), &why);
    ASSERT_TRUE(pumpUntil([&] {
        for (const net::LinkEvent& event : silent->poll()) {
            if (event.kind == net::LinkEvent::Kind::Received) {
                return true;
            }
        }
        return false;
    }));
    them = net::NetLink::join("127.0.0.1", host->port(), &why);
    heard.clear();
    closed = false;
    ASSERT_TRUE(pumpUntil([&] { return helloFromHost().has_value(); }));
    say(net::Hello{net::kProtocolVersion, BlackTurn});
    ASSERT_TRUE(pumpUntil([&] { return host->stage() == NetworkPlayer::Stage::Playing; }));
    std::optional<net::Farewell> silentTold;
    ASSERT_TRUE(pumpUntil([&] {
        for (const net::LinkEvent& event : silent->poll()) {
            if (event.kind == net::LinkEvent::Kind::Closed) {
                silentTold = event.farewell;
            }
        }
        return silentTold.has_value();
    }));
    EXPECT_EQ(silentTold, net::Farewell::Busy) << "the game now has two players";
    host->update(Clock::now() + 2 * NetworkPlayer::kHelloDeadline);
    pumpAWhile();
    EXPECT_FALSE(closed) << "the opponent has no hello deadline";
    EXPECT_EQ(host->stage(), NetworkPlayer::Stage::Playing);
}

// More messages than a drag makes, or a drag before the hello, is a refused
// message: the connection ends and the game is left as it was.
TEST_F(NetworkGame, AFloodOfDragsEndsTheConnection) {
    open();
    ASSERT_TRUE(pumpUntil([&] { return helloFromHost().has_value(); }));
    say(net::DragState{true, {4, 4}, 10, 10}, Channel::Live);
    ASSERT_TRUE(pumpUntil([&] { return closed; }));
    expectOneLineSaying(notes.str(), "a drag before the handshake");
    EXPECT_EQ(host->stage(), NetworkPlayer::Stage::Waiting);

    std::string why;
    them = net::NetLink::join("127.0.0.1", host->port(), &why);
    heard.clear();
    closed = false;
    notes.str("");
    ASSERT_TRUE(pumpUntil([&] { return helloFromHost().has_value(); }));
    say(net::Hello{net::kProtocolVersion, BlackTurn});
    ASSERT_TRUE(pumpUntil([&] { return host->stage() == NetworkPlayer::Stage::Playing; }));
    // A drag held for ten seconds at the sender's pace, read after a stall: not a flood.
    for (int i = 0; i < NetworkPlayer::kMessageBurst - 10; ++i) {
        say(net::DragState{true, {4, 4}, 10 + i % 100, 10}, Channel::Live);
    }
    pumpAWhile();
    EXPECT_FALSE(closed) << notes.str();
    for (int i = 0; i < 1000; ++i) {
        say(net::DragState{true, {4, 4}, 10 + i % 100, 10}, Channel::Live);
    }
    ASSERT_TRUE(pumpUntil([&] { return closed; }));
    EXPECT_EQ(closedWith, net::Farewell::Refused);
    expectOneLineSaying(notes.str(), "more messages than a player's drag makes");
    EXPECT_EQ(host->stage(), NetworkPlayer::Stage::Ended);
    EXPECT_EQ(gamePhase, WhiteTurn);
}

TEST_F(NetworkGame, AnOpponentWhoLeavesEndsTheGameWithOneLineAndTheBoardStays) {
    openAndShake();
    ::testing::internal::CaptureStdout();
    moveHere({4, 4}, {4, 5});
    const Board before = board;
    them.reset();  // says goodbye
    ASSERT_TRUE(pumpUntil([&] { return host->stage() == NetworkPlayer::Stage::Ended; }));
    EXPECT_EQ(notes.str(), "quillmere: the opponent left the game\n");
    EXPECT_EQ(gamePhase, BlackTurn);
    EXPECT_TRUE(host->ownsPresses());
    EXPECT_FALSE(host->keepsPlayerWaiting()) << "nobody is coming: no wait cursor";
    EXPECT_EQ(board.kindAt({4, 4}), before.kindAt({4, 4}));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Black's Turn\n");
}

TEST_F(NetworkGame, AMoveMadeBeforeThisWindowIsInPlayWaitsForIt) {
    openAndShake(BlackTurn);  // the host plays Black; the test, White, moves first
    gamePhase = Title;
    ::testing::internal::CaptureStdout();
    say(net::Move{{{4, 4}, {4, 5}}});
    pumpAWhile();
    EXPECT_EQ(gamePhase, Title);
    EXPECT_EQ(board.kindAt({4, 5}), Empty);
    gamePhase = WhiteTurn;  // the press that leaves the instructions
    ASSERT_TRUE(pumpUntil([&] { return gamePhase == BlackTurn; }));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Black's Turn\n");
    EXPECT_EQ(notes.str(), "");
}

}  // namespace
}  // namespace quill
