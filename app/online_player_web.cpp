// SPDX-License-Identifier: MIT
// The browser's twin of online_player.cpp. A page cannot wait, so the game is
// found while the title screen shows: open() only starts the connection, and
// each update() takes the opening on (hello, welcome, the seat) until the game
// begins; a failure says why on the page, and the game does not start. A
// page has no seat file: after a reload the page finds a new game, and the
// seat it had is given up after the server's grace. Within the page, a
// dropped connection is taken back as on the desktop. In play it is the
// desktop's player, with the same console lines; what is said about the
// connection goes to the browser's console as notes and errors.

#include "app/online_player.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <utility>
#include <variant>
#include <vector>

#include "app/move_show.h"
#include "app/page_web.h"
#include "game/geometry.h"
#include "game/move.h"
#include "game/move_listeners.h"
#include "game/notation.h"
#include "game/reach.h"
#include "game/drag_selection.h"
#include "input/pointer_state.h"
#include "online/client.h"
#include "online/game_tracker.h"

namespace quill {
namespace {

using namespace std::chrono_literals;
using online::ServerMessage;
using online::Side;

// Opening the game: connecting, and each answer the server owes.
constexpr auto kConnectTime = 6s;
constexpr auto kAnswerTime = 3s;
// Reconnection: the first try after about kFirstRetry, each failure doubling
// the wait up to kLongestRetry, each wait jittered by half either way so
// that players cut off together do not come back together.
constexpr auto kFirstRetry = 250ms;
constexpr auto kLongestRetry = 8s;
constexpr auto kRetryConnectTime = 5s;
// The live drag goes out at most this often, and only when it changed.
constexpr auto kLiveInterval = online::kDragInterval;

GamePhase turnOf(Side side) { return side == Side::White ? WhiteTurn : BlackTurn; }
const char* sideWord(Side side) { return side == Side::White ? "White" : "Black"; }
// Who makes the move numbered `ply`: White the odd ones.
Side moverOf(int ply) { return ply % 2 == 1 ? Side::White : Side::Black; }

// What this page has made on its board, by ply, and where its own moves
// go: shared with the move listener, which outlives the player.
struct Outgoing {
    std::vector<std::string> made;
    online::OnlineClient* client = nullptr;
    Side side = Side::White;
};

// The page keeps no seat: a game is found afresh on every load.
struct NoSeatFile {
    void remove() {}
};

}  // namespace

struct OnlinePlayer::State {
    enum class Stage { Opening, Waiting, Playing, Reconnecting, Ended };
    // Where the opening is: connecting, then waiting for welcome, then for the seat.
    enum class Opening { Connecting, Welcome, Seat };

    State(OnlineRequest asked, std::ostream& out)
        : request(std::move(asked)), notes(out), random(std::random_device{}()) {}

    OnlineRequest request;
    std::ostream& notes;
    online::OnlineClient client;
    online::GameTracker tracker;  // the game as the server has confirmed it
    NoSeatFile seatFile;
    std::shared_ptr<Outgoing> outgoing = std::make_shared<Outgoing>();
    Stage stage = Stage::Opening;
    Stage stageBeforeLoss = Stage::Waiting;
    Opening opening = Opening::Connecting;
    Clock::time_point answerBy{};
    std::map<int, std::string> theirMoves;  // by ply: arrived, not yet made here
    bool showingTheirDrag = false;
    online::Drag lastSentDrag;
    Clock::time_point lastSent{};
    // Reconnection.
    std::mt19937 random;
    int failedTries = 0;
    bool attempting = false;
    bool resumeSent = false;
    Clock::time_point nextTry{};

    Side side() const { return tracker.side(); }
    GamePhase ownTurn() const { return turnOf(side()); }
    GamePhase theirTurn() const { return turnOf(online::otherSide(side())); }
    int madeHere() const { return static_cast<int>(outgoing->made.size()); }

    void note(const std::string& line) { notes << "quillmere: " << line << std::endl; }

    // ---- opening, a step at a time -------------------------------------------

    std::string silence() const {
        return client.isOpen() ? "the server at " + request.server + " did not answer in time"
                               : "the server at " + request.server + " closed the connection: " +
                                     client.closeReason();
    }

    // The game cannot start: one line on the console, and the page says why.
    void failOpening(const std::string& why) {
        stage = Stage::Ended;
        client.drop();
        page::showOnlineFailure("quillmere: " + why);
    }

    void tellInvite(const std::string& code) {
        note("invite code " + online::displayCode(code) + "; the other player runs:");
        notes << "quillmere --online=" << request.server << " --code=" << online::displayCode(code)
              << std::endl;
        page::showInvite(request.server, online::displayCode(code));
    }

    void askForGame() {
        switch (request.way) {
            case OnlineRequest::Way::Seek:
                client.send(online::Seek{});
                break;
            case OnlineRequest::Way::Invite: {
                online::SideChoice choice = online::SideChoice::Random;
                if (request.side) {
                    choice = *request.side == WhiteTurn ? online::SideChoice::White
                                                        : online::SideChoice::Black;
                }
                client.send(online::Create{choice});
                break;
            }
            case OnlineRequest::Way::Code:
                client.send(online::Join{request.code});
                break;
        }
    }

    // The answer to the request for a game; true when seated.
    bool takeSeat(const ServerMessage& reply) {
        if (const auto* error = std::get_if<online::Error>(&reply)) {
            failOpening(error->code == "no-such-game" && request.way == OnlineRequest::Way::Code
                            ? "no game at " + request.server + " waits for the code " +
                                  online::displayCode(request.code)
                            : "the server at " + request.server + " refused: " + error->code);
            return false;
        }
        const auto* seated = std::get_if<online::Seated>(&reply);
        if (seated == nullptr) {
            failOpening("the server at " + request.server + " answered with something else");
            return false;
        }
        tracker.take(*seated);
        outgoing->side = side();
        stage = Stage::Waiting;
        if (seated->code) {
            tellInvite(*seated->code);
        } else if (request.way == OnlineRequest::Way::Seek) {
            note("waiting for an opponent at " + request.server);
        }
        return true;
    }

    void open(Clock::time_point now) {
        if (opening == Opening::Connecting) {
            client.poll();
            if (client.isConnecting()) return;
            if (!client.isOpen()) return failOpening(client.closeReason());
            client.send(online::Hello{});
            opening = Opening::Welcome;
            answerBy = now + kAnswerTime;
        }
        std::vector<ServerMessage> messages = client.poll();
        for (std::size_t at = 0; at < messages.size(); ++at) {
            if (opening == Opening::Welcome) {
                if (!std::holds_alternative<online::Welcome>(messages[at])) {
                    return failOpening("the server at " + request.server +
                                       " does not speak this game's version");
                }
                askForGame();
                opening = Opening::Seat;
                answerBy = now + kAnswerTime;
            } else {
                if (!takeSeat(messages[at])) return;
                // What came with the seat (the start, at once) is played as usual.
                for (++at; at < messages.size(); ++at) handle(messages[at]);
                return;
            }
        }
        if (!client.isOpen() || now >= answerBy) failOpening(silence());
    }

    // ---- in play ------------------------------------------------------------

    void handle(const ServerMessage& message) {
        if (stage == Stage::Ended) return;
        if (const auto* move = std::get_if<online::MoveMade>(&message)) {
            onMove(*move);
            return;
        }
        if (!tracker.take(message)) return;
        if (std::holds_alternative<online::Start>(message)) {
            if (stage == Stage::Waiting) {
                stage = Stage::Playing;
                note(std::string("the game begins: this window plays ") + sideWord(side()));
                page::hideMessage();  // the invite, passed on
            }
        } else if (const auto* resumed = std::get_if<online::Resumed>(&message)) {
            onResumed(*resumed);
        } else if (const auto* drag = std::get_if<online::OpponentDrag>(&message)) {
            onTheirDrag(drag->drag);
        } else if (const auto* opponent = std::get_if<online::Opponent>(&message)) {
            if (!opponent->present) dropTheirDrag();
            note(opponent->present ? "the opponent is back"
                                   : "the opponent's connection dropped; nobody moves until they are back");
        } else if (const auto* end = std::get_if<online::End>(&message)) {
            finish(end->outcome);
        } else if (const auto* error = std::get_if<online::Error>(&message)) {
            onError(*error);
        }
    }

    void onMove(const online::MoveMade& move) {
        if (!tracker.take(move)) {
            stop("the server sent move " + std::to_string(move.ply) + " out of order or against the rules");
            return;
        }
        if (move.ply <= madeHere()) {
            if (outgoing->made[static_cast<std::size_t>(move.ply - 1)] != move.move) {
                stop("the server's game and this window's differ at move " + std::to_string(move.ply));
            }
            return;
        }
        theirMoves[move.ply] = move.move;
    }

    void onResumed(const online::Resumed& resumed) {
        if (stage != Stage::Reconnecting) return;
        // A move of ours the server never got goes again.
        for (int ply = resumed.ply + 1; ply <= madeHere(); ++ply) {
            if (moverOf(ply) != side()) {
                stop("the server lost a move of the opponent's");
                return;
            }
            client.send(online::MoveRequest{ply, outgoing->made[static_cast<std::size_t>(ply - 1)]});
        }
        stage = resumed.started ? Stage::Playing : Stage::Waiting;
        attempting = false;
        failedTries = 0;
        note("back in the game");
        if (resumed.started && stageBeforeLoss == Stage::Waiting) {
            note(std::string("the game begins: this window plays ") + sideWord(side()));
        }
    }

    void onError(const online::Error& error) {
        if (error.code == "already-made") return;  // a move sent again that had arrived
        if (error.code == "no-such-game" && stage == Stage::Reconnecting) {
            stage = Stage::Ended;
            note("the server no longer holds this game");
            return;
        }
        if (stage == Stage::Reconnecting) {
            client.drop();  // refused for now (too many tries, the store away): try again later
            return;
        }
        if (error.ply) {
            stop("the server refused this window's move " + std::to_string(*error.ply) + ": " + error.code);
            return;
        }
        note("the server answered: " + error.code);
    }

    void finish(const online::Outcome& outcome) {
        stage = Stage::Ended;
        dropTheirDrag();
        const bool weWin = outcome.result == (side() == Side::White ? online::Result::White
                                                                    : online::Result::Black);
        switch (outcome.cause) {
            case online::EndCause::Win:
            case online::EndCause::Drawn:
                return;  // the board shows it, and the console or the draw's note says it, once the move is made here
            case online::EndCause::Left:
                note(outcome.result == online::Result::None
                         ? "the game ended before an opponent came"
                         : weWin ? "the opponent left the game" : "this seat left the game");
                return;
            case online::EndCause::Abandoned:
                note(outcome.result == online::Result::None
                         ? "the game ended: nobody came in time"
                         : weWin ? "the opponent was away too long: the game is abandoned"
                                 : "this window was away too long: the game is abandoned");
                return;
        }
    }

    // Ends the game here on a fault; the board stays. The seat is kept: the
    // server may still hold the game for a later run.
    void stop(const std::string& line) {
        stage = Stage::Ended;
        theirMoves.clear();
        dropTheirDrag();
        client.drop();
        note(line);
    }

    void onTheirDrag(const online::Drag& drag) {
        if (stage != Stage::Playing || gamePhase != theirTurn() || !theirMoves.empty()) return;
        if (!drag.pressed) {
            dropTheirDrag();
            return;
        }
        PointerState where;
        where.pointerToWorld(drag.x, drag.y);
        if (showingTheirDrag && dragSelection.anchor() == drag.anchor) {
            dragSelection.updateHover(where.worldX, where.worldY);
        } else {
            holdDrag(drag.anchor, {where.worldX, where.worldY});
            showingTheirDrag = true;
        }
    }

    void dropTheirDrag() {
        if (showingTheirDrag) {
            showingTheirDrag = false;
            dropHeldDrag();
        }
    }

    // Their moves, in order, through the release path, once this window is in play.
    void makeTheirMoves() {
        while (!theirMoves.empty() && theirMoves.begin()->first == madeHere() + 1 &&
               isTurnPhase(gamePhase)) {
            const auto [ply, name] = *theirMoves.begin();
            const std::optional<NamedDrag> drag = parseMove(name);
            if (!drag || gamePhase != turnOf(moverOf(ply)) ||
                classifyDrag(drag->anchor, drag->hover, drag->mirror()) == DragMove::Refused) {
                stop("the opponent's move " + name + " is no move here");
                return;
            }
            theirMoves.erase(theirMoves.begin());
            showingTheirDrag = false;
            holdDrag(drag->anchor, cellCentre(drag->hover.col, drag->hover.row));
            releaseHeldDrag();
        }
    }

    void sendOurDrag(Clock::time_point now) {
        if (stage != Stage::Playing || !client.isOpen() || showingTheirDrag ||
            now - lastSent < kLiveInterval) {
            return;
        }
        online::Drag drag;
        drag.pressed = gamePhase == ownTurn() && dragSelection.dragging &&
                       dragSelection.anchor().isOnBoard();
        if (drag.pressed) {
            drag.anchor = dragSelection.anchor();
            const PointerState& pointer = pointerState();
            drag.x = pointer.windowX();
            drag.y = pointer.windowY();
        }
        if (drag == lastSentDrag) return;
        client.sendDrag(drag);
        lastSentDrag = drag;
        lastSent = now;
    }

    // ---- a dropped connection --------------------------------------------------

    Clock::duration retryWait() {
        const auto longest = std::chrono::duration_cast<std::chrono::milliseconds>(kLongestRetry);
        auto wait = std::chrono::milliseconds(kFirstRetry) * (1 << std::min(failedTries, 6));
        wait = std::min(wait, longest);
        std::uniform_real_distribution<double> jitter(0.5, 1.5);
        return std::chrono::milliseconds(static_cast<long>(static_cast<double>(wait.count()) * jitter(random)));
    }

    void lost(Clock::time_point now) {
        stageBeforeLoss = stage;
        stage = Stage::Reconnecting;
        dropTheirDrag();
        lastSentDrag = online::Drag{};
        note("the connection to the server was lost (" + client.closeReason() + "); reconnecting");
        failedTries = 0;
        attempting = false;
        nextTry = now + retryWait();
    }

    void reconnect(Clock::time_point now) {
        if (client.isConnecting()) {
            for (const ServerMessage& message : client.poll()) handle(message);
            if (client.isConnecting()) return;
        }
        if (client.isOpen()) {
            if (!resumeSent) {
                client.send(online::Hello{});
                client.send(tracker.resumeMessage());
                resumeSent = true;
            }
            for (const ServerMessage& message : client.poll()) handle(message);
            if (client.isOpen() || stage != Stage::Reconnecting) return;
        }
        if (attempting) {
            attempting = false;
            ++failedTries;
            nextTry = now + retryWait();
        }
        if (now >= nextTry) {
            client.startConnect(request.server, kRetryConnectTime);
            attempting = true;
            resumeSent = false;
        }
    }

    void update(Clock::time_point now) {
        if (stage == Stage::Opening) {
            open(now);
        } else if (stage == Stage::Reconnecting) {
            reconnect(now);
        } else {
            // Once the game is over the connection only answers the server's
            // pings until the window closes; what comes is not read.
            for (const ServerMessage& message : client.poll()) handle(message);
            if (stage != Stage::Ended && stage != Stage::Reconnecting && !client.isOpen()) lost(now);
        }
        makeTheirMoves();
        sendOurDrag(now);
    }
};


OnlinePlayer::OnlinePlayer(std::unique_ptr<State> state) : state_(std::move(state)) {}

std::unique_ptr<OnlinePlayer> OnlinePlayer::open(const OnlineRequest& request, std::ostream& notes,
                                                 std::string*) {
    auto state = std::make_unique<State>(request, notes);
    state->client.startConnect(request.server, kConnectTime);
    state->outgoing->client = &state->client;
    return std::unique_ptr<OnlinePlayer>(new OnlinePlayer(std::move(state)));
}

OnlinePlayer::~OnlinePlayer() {
    State& s = *state_;
    s.outgoing->client = nullptr;
    // Leaving: the server ends the game and tells the opponent.
    if (s.stage != State::Stage::Ended && s.client.isOpen()) s.client.send(online::Leave{});
    s.client.close();
}

bool OnlinePlayer::ownsPresses() const {
    const State& s = *state_;
    return s.stage != State::Stage::Playing || gamePhase != s.ownTurn() || !s.theirMoves.empty() ||
           !s.tracker.opponentPresent();
}

bool OnlinePlayer::ownsDragRecord() const { return state_->showingTheirDrag; }

bool OnlinePlayer::keepsPlayerWaiting() const {
    return state_->stage != State::Stage::Ended && ownsPresses();
}

void OnlinePlayer::update(Clock::time_point now) { state_->update(now); }

void OnlinePlayer::enterWindow() {
    State& s = *state_;
    addMoveListener([outgoing = std::weak_ptr<Outgoing>(s.outgoing)](const NamedDrag& move,
                                                                      GamePhase mover) {
        const std::shared_ptr<Outgoing> out = outgoing.lock();
        if (!out) return;
        out->made.push_back(moveName(move.anchor, move.hover));
        if (out->client != nullptr && mover == turnOf(out->side) && out->client->isOpen()) {
            out->client->send(online::MoveRequest{static_cast<int>(out->made.size()), out->made.back()});
        }
    });
}

void startOnlinePlayer(std::unique_ptr<OnlinePlayer> player) {
    player->enterWindow();
    setOtherSide(std::move(player));
}

}  // namespace quill
