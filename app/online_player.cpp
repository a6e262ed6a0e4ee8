// SPDX-License-Identifier: MIT
#include "app/online_player.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <utility>
#include <variant>
#include <vector>

#include "app/move_show.h"
#include "game/geometry.h"
#include "game/move.h"
#include "game/move_listeners.h"
#include "game/notation.h"
#include "game/reach.h"
#include "game/drag_selection.h"
#include "input/pointer_state.h"
#include "online/client.h"
#include "online/game_tracker.h"
#include "online/seat_file.h"

namespace quill {
namespace {

using namespace std::chrono_literals;
using online::ServerMessage;
using online::Side;

// Opening the game: connecting, and each answer the server owes, all within
// kOpeningTime whatever the server sends, so that with the connection's
// closing a failure is told within the ten seconds players are promised.
constexpr auto kConnectTime = 6s;
constexpr auto kAnswerTime = 3s;
constexpr auto kOpeningTime = 8s;
// After a stored seat's moves, anything else the server sends at once (the
// opponent away, the end) comes within this; what comes later is play.
constexpr auto kSettleTime = 150ms;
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

std::string wayName(const OnlineRequest& request) {
    switch (request.way) {
        case OnlineRequest::Way::Seek: return "seek";
        case OnlineRequest::Way::Invite: return "invite";
        case OnlineRequest::Way::Code: break;
    }
    return "code:" + request.code;
}

// What this window has made on its board, by ply, and where its own moves
// go: shared with the move listener, which outlives the player.
struct Outgoing {
    std::vector<std::string> made;
    online::OnlineClient* client = nullptr;
    Side side = Side::White;
};

}  // namespace

struct OnlinePlayer::State {
    enum class Stage { Waiting, Playing, Reconnecting, Ended };

    State(OnlineRequest asked, std::ostream& out)
        : request(std::move(asked)),
          notes(out),
          seatFile(online::seatFolder(), request.server, wayName(request)),
          random(std::random_device{}()) {}

    OnlineRequest request;
    std::ostream& notes;
    online::OnlineClient client;
    online::GameTracker tracker;  // the game as the server has confirmed it
    online::SeatFile seatFile;
    std::shared_ptr<Outgoing> outgoing = std::make_shared<Outgoing>();
    Stage stage = Stage::Waiting;
    Stage stageBeforeLoss = Stage::Waiting;
    bool takenBack = false;  // a stored seat taken back as the program started
    Clock::time_point openingEnds = Clock::now() + kOpeningTime;
    std::string lastNote;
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
    Clock::time_point backAt{};  // when the last reconnection took the seat back

    Side side() const { return tracker.side(); }
    GamePhase ownTurn() const { return turnOf(side()); }
    GamePhase theirTurn() const { return turnOf(online::otherSide(side())); }
    int madeHere() const { return static_cast<int>(outgoing->made.size()); }

    // A line said again at once tells nothing new: a server repeating itself
    // is heard once.
    void note(const std::string& line) {
        if (line == lastNote) return;
        lastNote = line;
        notes << "quillmere: " << line << std::endl;
    }

    // ---- opening ------------------------------------------------------------

    // When a step that may take `wait` must be over: within the opening's time.
    Clock::time_point by(Clock::duration wait) const { return std::min(Clock::now() + wait, openingEnds); }
    static std::chrono::milliseconds until(Clock::time_point deadline) {
        return std::max(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()), 0ms);
    }

    std::optional<ServerMessage> answer(Clock::duration wait) { return client.next(until(by(wait))); }

    std::string silence() const {
        return client.isOpen() ? "the server at " + request.server + " did not answer in time"
                               : "the server at " + request.server + " closed the connection: " +
                                     client.closeReason();
    }

    // A message of the stored game, if one came; false, with the reason, when it does not fit.
    bool takeStored(const std::optional<ServerMessage>& message, std::string* why) {
        if (!message || tracker.take(*message)) return true;
        *why = "the server sent the stored game out of order or against the rules";
        return false;
    }

    // Takes the stored seat back; true when it is in a game that goes on.
    bool takeBack(const online::StoredSeat& stored, std::string* why) {
        client.send(online::Resume{stored.game, stored.token, 0});
        const auto reply = answer(kAnswerTime);
        if (!reply) {
            *why = silence();
            return false;
        }
        if (const auto* error = std::get_if<online::Error>(&*reply)) {
            if (error->code != "no-such-game") {
                *why = "the server refused to take the stored seat back: " + error->code;
                return false;
            }
            note("the game kept in " + seatFile.path() + " is no longer on the server");
            seatFile.remove();
            return false;
        }
        const auto* resumed = std::get_if<online::Resumed>(&*reply);
        if (resumed == nullptr) {
            *why = "the server answered the stored seat with something else";
            return false;
        }
        tracker.take(online::Seated{stored.game, stored.side, stored.token, stored.code});
        tracker.take(*resumed);
        // The moves, then what comes with them at once. Each wait has its
        // end: an opponent who keeps dragging sends on without one.
        const auto movesBy = by(kAnswerTime);
        while (tracker.ply() < resumed->ply && client.isOpen() && Clock::now() < movesBy) {
            if (!takeStored(client.next(until(movesBy)), why)) return false;
        }
        const auto settledBy = by(kSettleTime);
        while (client.isOpen() && Clock::now() < settledBy) {
            if (!takeStored(client.next(until(settledBy)), why)) return false;
        }
        if (tracker.ply() < resumed->ply) {
            *why = "the server did not send the stored game's moves";
            return false;
        }
        if (tracker.ended()) {
            note("the game kept in " + seatFile.path() + " is over");
            seatFile.remove();
            tracker = online::GameTracker{};
            return false;
        }
        takenBack = true;
        stage = tracker.started() ? Stage::Playing : Stage::Waiting;
        note(std::string("back in game ") + std::to_string(tracker.game()) + " at ply " +
             std::to_string(tracker.ply()) + ": this window plays " + sideWord(side()));
        if (tracker.code() && !tracker.started()) tellInvite(*tracker.code());
        return true;
    }

    void tellInvite(const std::string& code) {
        note("invite code " + online::displayCode(code) + "; the other player runs:");
        notes << "quillmere --online=" << request.server << " --code=" << online::displayCode(code)
              << std::endl;
    }

    bool findGame(std::string* why) {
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
        const auto reply = answer(kAnswerTime);
        if (!reply) {
            *why = silence();
            return false;
        }
        if (const auto* error = std::get_if<online::Error>(&*reply)) {
            *why = error->code == "no-such-game" && request.way == OnlineRequest::Way::Code
                       ? "no game at " + request.server + " waits for the code " +
                             online::displayCode(request.code)
                       : "the server at " + request.server + " refused: " + error->code;
            return false;
        }
        const auto* seated = std::get_if<online::Seated>(&*reply);
        if (seated == nullptr) {
            *why = "the server at " + request.server + " answered with something else";
            return false;
        }
        tracker.take(*seated);
        std::string trouble;
        if (!seatFile.path().empty() &&
            !seatFile.store({request.server, wayName(request), seated->game, seated->side,
                             seated->token, seated->code},
                            &trouble)) {
            note(trouble + "; this game cannot be taken back if the program ends");
        }
        if (seated->code) {
            tellInvite(*seated->code);
        } else if (request.way == OnlineRequest::Way::Seek) {
            note("waiting for an opponent at " + request.server);
        }
        return true;
    }

    // ---- in play ------------------------------------------------------------

    void handle(const ServerMessage& message) {
        if (stage == Stage::Ended) return;
        if (const auto* move = std::get_if<online::MoveMade>(&message)) {
            onMove(*move);
            return;
        }
        const bool wasPresent = tracker.opponentPresent();
        if (!tracker.take(message)) return;
        if (std::holds_alternative<online::Start>(message)) {
            if (stage == Stage::Waiting) {
                stage = Stage::Playing;
                note(std::string("the game begins: this window plays ") + sideWord(side()));
            }
        } else if (const auto* resumed = std::get_if<online::Resumed>(&message)) {
            onResumed(*resumed);
        } else if (const auto* drag = std::get_if<online::OpponentDrag>(&message)) {
            onTheirDrag(drag->drag);
        } else if (const auto* opponent = std::get_if<online::Opponent>(&message)) {
            if (opponent->present == wasPresent) return;  // no news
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
        backAt = Clock::now();
        note("back in the game");
        if (resumed.started && stageBeforeLoss == Stage::Waiting) {
            note(std::string("the game begins: this window plays ") + sideWord(side()));
        }
    }

    void onError(const online::Error& error) {
        if (error.code == "already-made") return;  // a move sent again that had arrived
        if (error.code == "no-such-game" && stage == Stage::Reconnecting) {
            seatFile.remove();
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
        seatFile.remove();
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
        // A connection that keeps failing as soon as it is back (a server
        // that sends what cannot be read) is tried ever more slowly.
        failedTries = now - backAt >= kLongestRetry ? 0 : failedTries + 1;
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
        if (stage == Stage::Reconnecting) {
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
                                                 std::string* why) {
    auto state = std::make_unique<State>(request, notes);
    State& s = *state;
    if (!request.caFile.empty()) s.client.trustCertificates(request.caFile);
    std::string reason;
    if (!s.client.connect(request.server, State::until(s.by(kConnectTime)), &reason)) {
        *why = reason;
        return nullptr;
    }
    s.client.send(online::Hello{});
    const auto welcome = s.answer(kAnswerTime);
    if (!welcome || !std::holds_alternative<online::Welcome>(*welcome)) {
        *why = welcome ? "the server at " + request.server + " does not speak this game's version"
                       : s.silence();
        return nullptr;
    }
    std::string trouble = s.seatFile.trouble();
    if (!trouble.empty()) {
        // Played as when there is no folder at all: the seat is kept nowhere.
        s.note(trouble + "; this game cannot be taken back if the program ends");
        s.seatFile = online::SeatFile("", request.server, wayName(request));
    }
    const std::optional<online::StoredSeat> stored = s.seatFile.load(&trouble);
    if (!trouble.empty()) s.note(trouble + "; a new seat replaces it");
    const bool back = stored && s.takeBack(*stored, &reason);
    if (!back && !reason.empty()) {
        *why = reason;
        return nullptr;
    }
    if (!back && !s.findGame(why)) return nullptr;
    s.outgoing->client = &s.client;
    s.outgoing->side = s.side();
    return std::unique_ptr<OnlinePlayer>(new OnlinePlayer(std::move(state)));
}

OnlinePlayer::~OnlinePlayer() {
    State& s = *state_;
    s.outgoing->client = nullptr;
    if (s.stage != State::Stage::Ended) {
        // Leaving: the server ends the game and tells the opponent.
        if (s.client.isOpen()) s.client.send(online::Leave{});
        s.seatFile.remove();
    }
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
    if (s.takenBack && s.tracker.started()) {
        // The game as it stands: its moves made silently, for the record too.
        GamePhase phase = WhiteTurn;
        for (const std::string& name : s.tracker.moves()) {
            const std::optional<NamedDrag> drag = parseMove(name);
            makeMove(board, phase, drag->anchor, drag->hover, drag->mirror());
            tellMoveListeners(*drag, phase);
            phase = phaseAfterMoveOrDraw(board, phase);
            s.outgoing->made.push_back(name);
        }
        gamePhase = phase;
    }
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
