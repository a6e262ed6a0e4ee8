// SPDX-License-Identifier: MIT
#include "players/online_player.h"

#include <algorithm>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "game/board.h"
#include "game/drag_selection.h"
#include "game/move.h"
#include "game/move_listeners.h"
#include "game/notation.h"
#include "game/reach.h"
#include "players/online_sides.h"

namespace quill {
namespace {

using namespace std::chrono_literals;
using online::ServerMessage;
using online::Side;
using Clock = OtherSide::Clock;

// Opening the game: connecting, and each answer the server owes, all within
// kOpeningTime whatever the server sends, so that a failure is told within
// the ten seconds players are promised.
constexpr auto kConnectTime = 6s;
constexpr auto kAnswerTime = 3s;
// The steps could add up to more than this: a connection that opens after 5.5 s would give the
// greeting until 8.5 s. So each opening deadline is taken as the smaller of now plus the step's
// time and openingEnds_, which here cuts it to 8 s.
constexpr auto kOpeningTime = 8s;
// After a kept seat's moves, anything else the server sends at once (the
// opponent away, the end) comes within this; what comes later is play.
constexpr auto kSettleTime = 150ms;
// How often open() looks at the network while it waits.
constexpr auto kOpeningStep = 2ms;
// Reconnection: each try's connection must open within this.
constexpr auto kRetryConnectTime = 5s;

}  // namespace

// What this window has made on its board, by ply, and where its own moves
// go: shared with the move listener, which outlives the player.
struct OnlinePlayer::Outgoing {
    // made[ply - 1] is the move at that ply, for both sides, so the size is also the number of
    // moves on this board. onMove(), onResumed() and the listener all count on the two staying in
    // step.
    std::vector<std::string> made;
    // Points into the player that owns the connection. The destructor sets it to null, and the
    // listener checks for that before it sends.
    online::OnlineClient* client = nullptr;
    Side side = Side::White;
    bool laying = false;  // a move taken back is laid on the board: not sent again
};

OnlinePlayer::OnlinePlayer(OnlineRequest request, std::unique_ptr<OnlineShell> shell,
                           std::ostream& notes)
    : request_(std::move(request)),
      shell_(std::move(shell)),
      notes_(notes),
      outgoing_(std::make_shared<Outgoing>()) {
    // client_ is a member of this player, so this pointer is good for as long as the player lives.
    // The destructor takes it back.
    outgoing_->client = &client_;
    // The opening time runs from here, before the connection is started, so connecting is counted
    // in it.
    openingEnds_ = Clock::now() + kOpeningTime;
    if (!request_.caFile.empty())
        client_.trustCertificates(request_.caFile);
    client_.startConnect(request_.server, kConnectTime);
}

// Blocks the calling thread and drives update() itself until the player leaves the opening states.
// On failure it returns null and fills *why; on success *why is left as it was.
std::unique_ptr<OnlinePlayer> OnlinePlayer::open(const OnlineRequest& request,
                                                 std::unique_ptr<OnlineShell> shell,
                                                 std::ostream& notes, std::string* why) {
    auto player = std::make_unique<OnlinePlayer>(request, std::move(shell), notes);
    for (;;) {
        player->update(Clock::now());
        if (!player->isOpening())
            break;
        std::this_thread::sleep_for(kOpeningStep);
    }
    // The state alone would not tell: a game whose end arrives in the same poll as its seat is
    // Ended too, yet it was opened. Only fail() sets failure_.
    if (!player->failure_.empty()) {
        *why = player->failure_;
        return nullptr;
    }
    return player;
}

OnlinePlayer::~OnlinePlayer() {
    outgoing_->client = nullptr;
    // An ended game needs none of this: finish() has already forgotten the seat, while stop() and
    // fail() leave it stored for a later run.
    if (state_ != State::Ended) {
        // Leaving: the server ends the game and tells the opponent.
        if (client_.isOpen())
            client_.send(online::Leave{});
        shell_->forgetSeat();
    }
    client_.close();
}

// The way through these states is Connecting, Greeting, then Seating for a new game, or Resuming,
// CatchingUp and Settling for a kept one. A kept game that proves gone or over leads back to
// Seating. While this holds, open() keeps looping and update() applies the opening deadlines.
bool OnlinePlayer::isOpening() const {
    switch (state_) {
        case State::Connecting:
        case State::Greeting:
        case State::Resuming:
        case State::CatchingUp:
        case State::Settling:
        case State::Seating:
            return true;
        default:
            return false;
    }
}

GamePhase OnlinePlayer::ownTurn() const {
    return turnOf(side());
}
// Counts the moves on this board, which may differ from tracker_.ply(), the server's count. The
// board is one ahead after our own move until the server sends it back, and behind while received
// moves wait in theirMoves_.
int OnlinePlayer::madeHere() const {
    return static_cast<int>(outgoing_->made.size());
}

// False just when this window may move: in play, on its own turn, with the opponent present and no
// received move waiting. The queue has to be asked as well, because while a game taken back is
// being laid, gamePhase can show our turn at a ply long past.
bool OnlinePlayer::ownsPresses() const {
    return state_ != State::Playing || gamePhase != ownTurn() || !theirMoves_.empty() ||
           !tracker_.opponentPresent();
}

bool OnlinePlayer::keepsPlayerWaiting() const {
    return state_ != State::Ended && ownsPresses();
}

// One step of the state machine; it does not wait for the network. Messages are read and acted on
// first, then the moves they queued are laid on the board, then our drag goes out. A connection
// still being made, or one that failed, returns early and skips the last two.
void OnlinePlayer::update(Clock::time_point now) {
    switch (state_) {
        case State::Connecting:
            client_.poll();
            if (client_.isConnecting()) {
                if (now >= openingEnds_)
                    fail("the server at " + request_.server + " did not answer in time");
                return;
            }
            // Neither connecting nor open means that the attempt itself failed.
            if (!client_.isOpen())
                return fail(client_.closeReason());
            client_.send(online::Hello{});
            state_ = State::Greeting;
            stepEnds_ = std::min(now + kAnswerTime, openingEnds_);
            break;
        case State::Away:
        case State::Redialing:
        case State::Rejoining:
            reconnect(now);
            break;
        case State::Ended:
            // Once the game is over only a rematch is talked about; after a
            // fault the connection is gone.
            for (const ServerMessage& message : client_.poll()) {
                // The rematch's start may come with its seat.
                if (state_ == State::Ended) {
                    afterTheEnd(message);
                } else {
                    take(message, now);
                }
            }
            break;
        default: {
            // Closed as of this poll: what a send made arrive meanwhile is
            // still read at the next one.
            const std::vector<ServerMessage> messages = client_.poll();
            const bool closed = !client_.isOpen();
            for (const ServerMessage& message : messages) take(message, now);
            // The state is asked for after the messages are taken, so an answer that came in this
            // poll counts even if its deadline has passed. A seat that arrives together with a
            // close leaves the state at Waiting, and goes on to lost() and a reconnection instead
            // of failing the opening.
            if (isOpening()) {
                checkOpeningTime(now, closed);
            } else if (state_ != State::Ended && closed) {
                lost(now);
            }
            break;
        }
    }
    // Runs while the connection is away too: moves received before it dropped are still laid on
    // the board. sendOurDrag() checks for itself that the game is in play.
    makeTheirMoves();
    sendOurDrag(now);
}

// ---- opening ----------------------------------------------------------------

void OnlinePlayer::take(const ServerMessage& message, Clock::time_point now) {
    // Taken ahead of the state's own handling, because an opening state treats a message it does
    // not expect as a failure: in Greeting, a count of watchers would otherwise be read as a wrong
    // answer.
    if (const auto* watchers = std::get_if<online::Watchers>(&message)) {
        note(watchers->count == 1 ? "1 person watches this game"
                                  : std::to_string(watchers->count) + " people watch this game");
        shell_->showWatchers(watchers->count);
        return;
    }
    // The list of games and what watchers are told are not for a player.
    if (std::holds_alternative<online::Listed>(message) ||
        std::holds_alternative<online::Unlisted>(message) ||
        std::holds_alternative<online::Watching>(message) ||
        std::holds_alternative<online::Presence>(message)) {
        return;
    }
    // The state is read anew for each message, so one poll can carry the player through several
    // states, such as a resumed seat, its moves and what follows them.
    switch (state_) {
        case State::Greeting:
            return greet(message, now);
        case State::Resuming:
            return takeResumed(message, now);
        case State::CatchingUp:
        case State::Settling:
            return catchUp(message, now);
        case State::Seating:
            return takeSeat(message);
        default:
            return handle(message);
    }
}

// A kept seat comes before the request: the way of finding a game is looked at only if no seat is
// stored, or once the stored one turns out to be of no use.
void OnlinePlayer::greet(const ServerMessage& message, Clock::time_point now) {
    if (!std::holds_alternative<online::Welcome>(message)) {
        return fail("the server at " + request_.server + " does not speak this game's version");
    }
    std::string trouble;
    const std::optional<online::Seated> kept = shell_->loadSeat(&trouble);
    // Trouble with the store does not end the opening. It is told, and if no seat came of it a new
    // game is asked for.
    if (!trouble.empty())
        note(trouble);
    if (!kept)
        return askForGame(now);
    tracker_.take(*kept);
    // No move of the stored game is held yet, hence the 0. The later reconnections use the
    // tracker's own resume message instead, as it has followed the game by then.
    client_.send(online::Resume{kept->game, kept->token, 0});
    state_ = State::Resuming;
    stepEnds_ = std::min(now + kAnswerTime, openingEnds_);
}

void OnlinePlayer::askForGame(Clock::time_point now) {
    // After forgetKeptGame() the tracker still holds the old game, and its side, moves and end
    // must not show through in the new one.
    tracker_ = online::GameTracker{};
    switch (request_.way) {
        case OnlineRequest::Way::Seek:
            client_.send(online::Seek{request_.control});
            break;
        case OnlineRequest::Way::Invite: {
            // Stays Random when the request names no side.
            online::SideChoice choice = online::SideChoice::Random;
            if (request_.side) {
                choice = *request_.side == WhiteTurn ? online::SideChoice::White
                                                     : online::SideChoice::Black;
            }
            client_.send(online::Create{choice, request_.control, request_.watchable});
            break;
        }
        case OnlineRequest::Way::Code:
            client_.send(online::Join{request_.code});
            break;
        case OnlineRequest::Way::Watch:
            return fail("a watched game is not played here");  // WatchPlayer watches it
    }
    state_ = State::Seating;
    stepEnds_ = std::min(now + kAnswerTime, openingEnds_);
}

// The first answer after askForGame() must be the seat or an error; anything else fails the
// opening. "no-such-game" is told as a wrong code only if a code was given, since no other way of
// asking has one to name.
void OnlinePlayer::takeSeat(const ServerMessage& message) {
    if (const auto* error = std::get_if<online::Error>(&message)) {
        return fail(error->code == "no-such-game" && request_.way == OnlineRequest::Way::Code
                        ? "no game at " + request_.server + " waits for the code " +
                              online::displayCode(request_.code)
                        : "the server at " + request_.server + " refused: " + error->code);
    }
    const auto* seated = std::get_if<online::Seated>(&message);
    if (seated == nullptr) {
        return fail("the server at " + request_.server + " answered with something else");
    }
    tracker_.take(*seated);
    // The move listener reads the side from the shared state, not from the player, and uses it to
    // tell which moves to send.
    outgoing_->side = side();
    state_ = State::Waiting;
    std::string trouble;
    // Failing to store the seat costs only the chance to come back after the program ends, so the
    // game goes on with a note.
    if (!shell_->keepSeat(*seated, &trouble)) {
        note(trouble + "; this game cannot be taken back if the program ends");
    }
    if (seated->code) {
        tellInvite(*seated->code);
    } else if (request_.way == OnlineRequest::Way::Seek) {
        note("waiting for an opponent at " + request_.server);
    }
}

void OnlinePlayer::takeResumed(const ServerMessage& message, Clock::time_point now) {
    if (const auto* error = std::get_if<online::Error>(&message)) {
        // A refusal for another reason does not prove the game gone. fail() leaves the seat
        // stored, so a later run can try it again.
        if (error->code != "no-such-game") {
            return fail("the server refused to take the stored seat back: " + error->code);
        }
        return forgetKeptGame("is no longer on the server", now);
    }
    const auto* resumed = std::get_if<online::Resumed>(&message);
    if (resumed == nullptr) {
        return fail("the server answered the stored seat with something else");
    }
    tracker_.take(*resumed);
    resumedPly_ = resumed->ply;
    // The moves, then what comes with them at once. Each wait has its end:
    // an opponent who keeps dragging sends on without one.
    state_ = State::CatchingUp;
    stepEnds_ = std::min(now + kAnswerTime, openingEnds_);
    // With no moves to come, no message would end CatchingUp, so this is checked here as well as
    // in catchUp(). For a game at ply 0 it holds at once; for one at ply 12 the state changes when
    // the twelfth move is taken.
    if (tracker_.ply() >= resumedPly_) {
        state_ = State::Settling;
        stepEnds_ = std::min(now + kSettleTime, openingEnds_);
    }
}

// Feeds the tracker alone; the board is not touched. The moves reach it later, from enterWindow()
// or through the queue that settled() fills. Unlike handle(), which passes over what the tracker
// refuses, this fails, as the game could not be rebuilt with a gap in it.
void OnlinePlayer::catchUp(const ServerMessage& message, Clock::time_point now) {
    if (!tracker_.take(message)) {
        return fail("the server sent the stored game out of order or against the rules");
    }
    if (state_ == State::CatchingUp && tracker_.ply() >= resumedPly_) {
        state_ = State::Settling;
        stepEnds_ = std::min(now + kSettleTime, openingEnds_);
    }
}

void OnlinePlayer::settled() {
    // The end can be among the messages that follow the moves. The player then goes on to ask for
    // a new game, as if no seat had been kept.
    if (tracker_.ended())
        return forgetKeptGame("is over", Clock::now());
    takenBack_ = true;
    // Both sides' moves go into theirMoves_ here, our own too. With an empty board and a tracker
    // at ply 3, plies 1 to 3 are queued and laySilently_ becomes 3, so makeTheirMoves() lays them
    // without sending any to the server. If the window is not open yet, enterWindow() does this
    // work.
    if (inWindow_) {
        // Taken back with the window open already (the page opens it first):
        // the game's moves are laid on the board once it is in play.
        for (int ply = madeHere() + 1; ply <= tracker_.ply(); ++ply)
            theirMoves_[ply] = tracker_.moves()[static_cast<std::size_t>(ply - 1)];
        laySilently_ = tracker_.ply();
    }
    outgoing_->side = side();
    state_ = tracker_.started() ? State::Playing : State::Waiting;
    note(std::string("back in game ") + std::to_string(tracker_.game()) + " at ply " +
         std::to_string(tracker_.ply()) + ": this window plays " + sideWord(side()));
    // A seat may have been kept before anybody joined; the invitation still stands, so it is told
    // again.
    if (tracker_.code() && !tracker_.started())
        tellInvite(*tracker_.code());
}

// The kept game cannot be played on: a new one is found instead.
void OnlinePlayer::forgetKeptGame(const std::string& why, Clock::time_point now) {
    note("the game kept in " + shell_->seatPlace() + " " + why);
    shell_->forgetSeat();
    // Asked on the same connection, without a second Hello. The new deadline is still capped by
    // openingEnds_, so a kept game that proves useless does not start the opening time afresh.
    askForGame(now);
}

void OnlinePlayer::checkOpeningTime(Clock::time_point now, bool closed) {
    // For the other opening states a deadline or a close is a failure, but here it is the normal
    // way out. If the connection closed, settled() still puts the game in play, and the next
    // update() finds the close and starts reconnecting.
    if (state_ == State::Settling) {
        // Settled once the server has said what it had to say, or closed.
        if (now >= stepEnds_ || closed)
            settled();
        return;
    }
    if (!closed && now < stepEnds_)
        return;
    if (state_ == State::CatchingUp)
        return fail("the server did not send the stored game's moves");
    fail(closed ? "the server at " + request_.server +
                      " closed the connection: " + client_.closeReason()
                : "the server at " + request_.server + " did not answer in time");
}

// The game cannot be opened: the connection ends, and the shell says why.
void OnlinePlayer::fail(const std::string& why) {
    // Together these release open() from its loop and tell it why: Ended is no opening state, and
    // a failure_ that is not empty makes it return null.
    failure_ = why;
    state_ = State::Ended;
    client_.drop();
    shell_->showFailure(why);
}

void OnlinePlayer::tellInvite(const std::string& code) {
    note("invite code " + online::displayCode(code) + "; the other player runs:");
    // Written straight to notes_, without the prefix that note() adds, so that the line stands as
    // a command by itself.
    notes_ << "quillmere --online=" << request_.server << " --code=" << online::displayCode(code)
           << std::endl;
    if (const auto link = online::inviteLink(request_.server, code))
        note("or opens " + *link + " in a browser");
    // Stays 0 for a game that may not be watched, and is passed to the shell like that. The game
    // number comes from the tracker, which must have taken the seat before this is called.
    std::int64_t watched = 0;
    if (request_.watchable) {
        watched = tracker_.game();
        note("others may watch it: quillmere --online=" + request_.server +
             " --watch=" + std::to_string(watched));
        if (const auto link = online::watchLink(request_.server, watched))
            note("or open " + *link + " in a browser");
    }
    shell_->showInvite(request_.server, online::displayCode(code), watched);
}

// A line said again at once tells nothing new: a server repeating itself is heard once.
void OnlinePlayer::note(const std::string& line) {
    // Only the line just before is compared: A, A, B, A is written as A, B, A.
    if (line == lastNote_)
        return;
    lastNote_ = line;
    notes_ << "quillmere: " << line << std::endl;
}

// ---- in play ----------------------------------------------------------------

void OnlinePlayer::handle(const ServerMessage& message) {
    if (state_ == State::Ended)
        return;
    // Moves go their own way because onMove() needs the tracker's ply from before the move, and
    // gives the move to the tracker itself. The other messages are given to it below, once.
    if (const auto* move = std::get_if<online::MoveMade>(&message))
        return onMove(*move);
    // Read before the tracker takes the message, which may change it. The comparison further down
    // lets a repeated presence message pass without a note.
    const bool wasPresent = tracker_.opponentPresent();
    if (!tracker_.take(message))
        return;
    // clocksAt_ marks when the tracker's clocks were last set, and clocksAt() counts on from it.
    // After a resumption there is no known clock at the start of the turn, so turnClocks_ is
    // emptied and the next move gets no thinking time in its note.
    if (const auto* start = std::get_if<online::Start>(&message)) {
        clocksAt_ = Clock::now();
        turnClocks_ = start->clocks;
    } else if (std::holds_alternative<online::Resumed>(message)) {
        clocksAt_ = Clock::now();
        turnClocks_.reset();
    }
    if (std::holds_alternative<online::Start>(message)) {
        // A Start in another state does not begin the game again. One that happened while the
        // connection was away is told by onResumed().
        if (state_ == State::Waiting) {
            state_ = State::Playing;
            note(std::string("the game begins: this window plays ") + sideWord(side()));
            notes_ << "quillmere: keys: D offers a draw or accepts one, N declines an offer, "
                      "Escape resigns; after the end R asks for a rematch or accepts one"
                   << std::endl;
            shell_->gameBegins();
        }
    } else if (const auto* resumed = std::get_if<online::Resumed>(&message)) {
        onResumed(*resumed);
    } else if (const auto* drag = std::get_if<online::OpponentDrag>(&message)) {
        onTheirDrag(drag->drag);
    } else if (const auto* opponent = std::get_if<online::Opponent>(&message)) {
        if (opponent->present == wasPresent)
            return;  // no news
        if (!opponent->present)
            theirDrag_.drop();
        note(opponent->present
                 ? "the opponent is back"
                 : "the opponent's connection dropped; nobody moves until they are back");
    } else if (const auto* offered = std::get_if<online::Offered>(&message)) {
        onOffer(*offered);
    } else if (const auto* declined = std::get_if<online::Declined>(&message)) {
        onDeclined(*declined);
    } else if (const auto* end = std::get_if<online::End>(&message)) {
        finish(end->outcome);
    } else if (const auto* error = std::get_if<online::Error>(&message)) {
        onError(*error);
    }
}

// Called for both sides' moves: ours come back from the server as its confirmation, and the
// opponent's are queued for makeTheirMoves().
void OnlinePlayer::onMove(const online::MoveMade& move) {
    clocksAt_ = Clock::now();
    // Taken before the tracker moves on. A move at or below this ply has been heard before and is
    // not noted a second time.
    const int known = tracker_.ply();
    if (!tracker_.take(move)) {
        return stop("the server sent move " + std::to_string(move.ply) +
                    " out of order or against the rules");
    }
    const std::optional<std::string> note =
        move.ply > known ? moveNote(move) : std::optional<std::string>();
    // The board has this ply already, so the two records must agree. After our move 5, made holds
    // five moves, and the server's move 5 is compared with made[4]. A difference means two
    // different games, which cannot go on.
    if (move.ply <= madeHere()) {
        if (outgoing_->made[static_cast<std::size_t>(move.ply - 1)] != move.move) {
            stop("the server's game and this window's differ at move " + std::to_string(move.ply));
        } else if (note) {
            tellMoveNote(*note);  // our move, in the record already
        }
        return;
    }
    // Keyed by ply, so a move sent twice before it is laid takes one place in the queue, not two.
    // Its note waits beside it until the move can be seen on the board.
    theirMoves_[move.ply] = move.move;
    if (note)
        theirNotes_[move.ply] = *note;
}

std::optional<std::string> OnlinePlayer::moveNote(const online::MoveMade& move) {
    const std::optional<online::Clocks> before = turnClocks_;
    // Stored before any of the returns below, so that the next move has a starting value even when
    // this one gets no note or only the fixed one.
    turnClocks_ = move.clocks;
    const Side mover = moverOf(move.ply);
    const std::string who = sideWord(mover);
    if (move.ply <= 2)
        return who + "'s first move, off the clock";
    if (!before || !move.clocks)
        return std::nullopt;
    const auto leftOf = [mover](const online::Clocks& clocks) {
        return mover == Side::White ? clocks.white : clocks.black;
    };
    const online::Millis left = leftOf(*move.clocks);
    // The increment has already been added to what is left, so it is added to the earlier time
    // too. With 60000 ms before, an increment of 2000 and 57300 left, the move took 4700 ms: 47
    // tenths, written "4.7 s". Fractions of a tenth are cut off, and a negative result counts as
    // 0.
    const online::Millis took = leftOf(*before) + tracker_.control().increment - left;
    const auto tenths = std::max<std::int64_t>(took.count(), 0) / 100;
    return who + " took " + std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) +
           " s, " + online::clockText(left) + " left";
}

void OnlinePlayer::onResumed(const online::Resumed& resumed) {
    if (state_ != State::Rejoining)
        return;
    // A move of ours the server never got goes again.
    for (int ply = resumed.ply + 1; ply <= madeHere(); ++ply) {
        if (moverOf(ply) != side())
            return stop("the server lost a move of the opponent's");
        client_.send(online::MoveRequest{ply, outgoing_->made[static_cast<std::size_t>(ply - 1)]});
    }
    state_ = resumed.started ? State::Playing : State::Waiting;
    retry_.back(Clock::now());
    note("back in the game");
    // wasPlaying_ is false if the connection was lost while still waiting. The opponent then came
    // in the meantime, and the beginning is told here because its Start was not seen.
    if (resumed.started && !wasPlaying_) {
        note(std::string("the game begins: this window plays ") + sideWord(side()));
        shell_->gameBegins();
    }
}

void OnlinePlayer::onError(const online::Error& error) {
    if (error.code == "already-made")
        return;  // a move sent again that had arrived
    if (error.code == "seat-taken") {
        // The seat is the newer window's now: the kept seat is its, not to be forgotten.
        stop("this game goes on in " + shell_->elsewhere());
        shell_->showTakenElsewhere();
        return;
    }
    // In Rejoining an error is taken as the answer to the resumption, not to a move. That is why
    // the two cases for it come before the look at error.ply.
    const bool away = state_ == State::Rejoining;
    if (error.code == "no-such-game" && away) {
        shell_->forgetSeat();
        state_ = State::Ended;
        note("the server no longer holds this game");
        return;
    }
    if (away) {
        // The state stays Rejoining. The next reconnect() finds the connection closed, counts the
        // try as failed and sets the time of another.
        client_.drop();  // refused for now (too many tries, the store away): try again later
        return;
    }
    // The refused move is already on this board, so the board and the server's game have parted
    // and play cannot continue.
    if (error.ply) {
        return stop("the server refused this window's move " + std::to_string(*error.ply) + ": " +
                    error.code);
    }
    note("the server answered: " + error.code);
}

void OnlinePlayer::finish(const online::Outcome& outcome) {
    // The connection stays open for talk of a rematch, unlike in stop(). theirMoves_ is left alone
    // as well: the move that ended the game may still be queued there, and makeTheirMoves() lays
    // it afterwards.
    state_ = State::Ended;
    shell_->forgetSeat();
    theirDrag_.drop();
    const bool weWin =
        outcome.result == (side() == Side::White ? online::Result::White : online::Result::Black);
    // The side that lost, by name.
    const std::string loser =
        sideWord(outcome.result == online::Result::White ? Side::Black : Side::White);
    switch (outcome.cause) {
        case online::EndCause::Win:
        case online::EndCause::Drawn:
            return;  // the board shows it, and the console or the draw's note says it, once the
                     // move is made here
        case online::EndCause::Left:
            // The result is asked first because loser means something only if somebody won; with
            // no winner it would come out as White.
            note(outcome.result == online::Result::None ? "the game ended before an opponent came"
                                                        : loser + " resigns");
            return;
        case online::EndCause::Abandoned:
            note(outcome.result == online::Result::None ? "the game ended: nobody came in time"
                 : weWin ? "the opponent was away too long: the game is abandoned"
                         : "this window was away too long: the game is abandoned");
            return;
        case online::EndCause::Time:
            note(loser + " ran out of time");
            return;
        case online::EndCause::Aborted:
            note("the game is aborted: a side made no first move within 30 seconds");
            return;
        case online::EndCause::Agreed:
            note("the game is drawn by agreement");
            return;
        case online::EndCause::Length:
            note("the game is drawn: it reached " + std::to_string(online::kLongestGame) +
                 " moves, the longest a game may be");
            return;
    }
}

void OnlinePlayer::onOffer(const online::Offered& offered) {
    const bool draw = offered.what == online::OfferKind::Draw;
    // Our own offer is noted when the server sends it back, not when the key is pressed, so the
    // note shows that it arrived.
    if (offered.side == side()) {
        note(draw ? "this window offers a draw" : "this window asks for a rematch");
    } else {
        note(draw ? "the opponent offers a draw: D accepts, N declines"
                  : "the opponent asks for a rematch");
    }
}

void OnlinePlayer::onDeclined(const online::Declined& declined) {
    const char* what = declined.what == online::OfferKind::Draw ? "draw" : "rematch";
    note(declined.side == side() ? std::string("this window declines the ") + what
                                 : std::string("the opponent declines the ") + what);
}

// A key only sends a message. The notes and the tracker's state follow from what the server sends
// back. D and R each serve both to offer and to accept, with the same message.
void OnlinePlayer::onKey(unsigned char key) {
    if (!client_.isOpen())
        return;
    const online::Side them = online::otherSide(side());
    switch (key) {
        case 'd':
        case 'D':
            if (state_ == State::Playing)
                client_.send(online::Offer{online::OfferKind::Draw});
            return;
        case 'n':
        case 'N':
            if (state_ == State::Playing && tracker_.drawOffer() == them) {
                client_.send(online::Decline{online::OfferKind::Draw});
            } else if (tracker_.ended() && tracker_.rematchOffer() == them) {
                client_.send(online::Decline{online::OfferKind::Rematch});
            }
            return;
        case 'r':
        case 'R':
            // Ended alone is not enough: after a fault the state is Ended too, but the tracker has
            // seen no end and there is nothing to play again.
            if (state_ == State::Ended && tracker_.ended())
                client_.send(online::Offer{online::OfferKind::Rematch});
            return;
        default:
            return;
    }
}

void OnlinePlayer::afterTheEnd(const ServerMessage& message) {
    if (!tracker_.ended())
        return;  // stopped on a fault: nothing more is read
    if (const auto* seated = std::get_if<online::Seated>(&message))
        return moveIntoRematch(*seated);
    if (const auto* error = std::get_if<online::Error>(&message)) {
        if (error->code == "opponent-gone")
            note("the opponent has left: there is no rematch");
        else if (error->code == "too-many-games")
            note("the server makes no more games for this address this minute");
        return;
    }
    if (!std::holds_alternative<online::Offered>(message) &&
        !std::holds_alternative<online::Declined>(message)) {
        return;
    }
    // Read before the tracker takes the message, since a decline may clear the offer it belongs
    // to. It is needed below to tell a refusal from a request that lapsed.
    const std::optional<online::Side> asker = tracker_.rematchOffer();
    tracker_.take(message);
    if (const auto* offered = std::get_if<online::Offered>(&message)) {
        if (offered->side == side()) {
            note("this window asks for a rematch");
        } else {
            note("the opponent asks for a rematch: R accepts, N declines");
        }
    } else if (const auto* declined = std::get_if<online::Declined>(&message)) {
        // "Declined" by the side that asked: it has left, and its request with it.
        if (declined->what == online::OfferKind::Rematch && declined->side == asker &&
            declined->side != side()) {
            note("the opponent has left: its rematch request lapses");
        } else {
            onDeclined(*declined);
        }
    }
}

// A rematch: a new game on the same clock, the sides swapped, on the same
// board made new; the record of the last game stops with it.
void OnlinePlayer::moveIntoRematch(const online::Seated& seated) {
    // First of all, because side() answers from the tracker and the sides are swapped in the new
    // game.
    tracker_.take(seated);
    // Plies start at 1 again and madeHere() is the size of this list. Moves left over from the
    // last game would make the new game's first moves look as if they were on the board already.
    outgoing_->made.clear();
    outgoing_->side = side();
    theirMoves_.clear();
    theirNotes_.clear();
    turnClocks_.reset();
    lastSentDrag_ = online::Drag{};
    takenBack_ = false;
    wasPlaying_ = false;
    theirDrag_.drop();
    board = Board();
    dragSelection = DragSelection();
    gamePhase = WhiteTurn;
    tellNewGame();
    std::string trouble;
    if (!shell_->keepSeat(seated, &trouble))
        note(trouble + "; this game cannot be taken back if the program ends");
    // Back to Waiting, so that the Start which follows is taken by handle() and begins the game as
    // it did the first one.
    state_ = State::Waiting;
    note(std::string("the rematch: game ") + std::to_string(seated.game) + ", this window plays " +
         sideWord(side()));
}

// The server's clocks are only as fresh as its last message, so in play the time since clocksAt_
// is worked in. In the other states they are given as last received and stand still.
std::optional<online::Clocks> OnlinePlayer::clocksAt(Clock::time_point now) const {
    if (state_ != State::Playing)
        return tracker_.clocks();
    return clocksSince(tracker_.clocks(), tracker_.ply(), now - clocksAt_);
}

// Ends the game here on a fault; the board stays. The seat is kept: the
// server may still hold the game for a later run.
void OnlinePlayer::stop(const std::string& line) {
    state_ = State::Ended;
    // update() calls makeTheirMoves() after the messages are read, so a move left here would still
    // be laid on a board that is meant to stay as it is.
    theirMoves_.clear();
    theirNotes_.clear();
    theirDrag_.drop();
    client_.drop();
    note(line);
}

void OnlinePlayer::onTheirDrag(const online::Drag& drag) {
    const GamePhase theirTurn = turnOf(online::otherSide(side()));
    // A drag belongs to the position in which the opponent makes it. While a move is still queued,
    // or the board is not at their turn, this board shows another position, and the drag is passed
    // over.
    if (state_ != State::Playing || gamePhase != theirTurn || !theirMoves_.empty())
        return;
    if (drag.pressed) {
        theirDrag_.show(drag.anchor, drag.x, drag.y);
    } else {
        theirDrag_.drop();
    }
}

// Their moves, in order, through the release path, once this window is in play.
void OnlinePlayer::makeTheirMoves() {
    // Each move laid is recorded by the move listener, which raises madeHere() by one and lets the
    // next ply through: with four moves made, ply 5 goes first, then ply 6. If the next ply is not
    // there, or the board is in no turn phase, the queue waits for a later update().
    while (!theirMoves_.empty() && theirMoves_.begin()->first == madeHere() + 1 &&
           isTurnPhase(gamePhase)) {
        // A copy, not a reference: the entry is erased below, and stop() clears the whole map
        // while the name is still wanted for its message.
        const auto [ply, name] = *theirMoves_.begin();
        const std::optional<NamedDrag> drag = parseMove(name);
        if (!drag || gamePhase != turnOf(moverOf(ply)) ||
            classifyDrag(drag->anchor, drag->hover, drag->mirror()) == DragMove::Refused) {
            return stop("the opponent's move " + name + " is no move here");
        }
        theirMoves_.erase(theirMoves_.begin());
        // These plies are of a game taken back and include our own moves. Without the flag the
        // listener would see our side moving and send them to the server again.
        if (ply <= laySilently_) {
            outgoing_->laying = true;  // made already: nothing to send
            theirDrag_.layMove(*drag);
            outgoing_->laying = false;
            continue;
        }
        // The listener records this move but does not send it, because the mover is not our side.
        // The note follows the move, so that it is not told before the board shows it.
        theirDrag_.makeMove(*drag);
        if (const auto note = theirNotes_.find(ply); note != theirNotes_.end()) {
            tellMoveNote(note->second);
            theirNotes_.erase(note);
        }
    }
}

// The live drag goes out at most once a drag interval, and only when it changed.
void OnlinePlayer::sendOurDrag(Clock::time_point now) {
    if (state_ != State::Playing || !client_.isOpen() || theirDrag_.isShowing() ||
        now - lastSent_ < online::kDragInterval) {
        return;
    }
    const OwnDrag own = ownDrag(ownTurn());
    online::Drag drag;
    // When nothing is pressed, the anchor and position keep their defaults. A release therefore
    // goes out once, and after that compares equal to lastSentDrag_ and is not repeated.
    drag.pressed = own.pressed;
    if (drag.pressed) {
        drag.anchor = own.anchor;
        drag.x = own.x;
        drag.y = own.y;
    }
    if (drag == lastSentDrag_)
        return;
    client_.sendDrag(drag);
    lastSentDrag_ = drag;
    // Set only when something was sent, so the first change after a quiet spell goes out without
    // delay.
    lastSent_ = now;
}

// ---- a dropped connection ---------------------------------------------------

void OnlinePlayer::lost(Clock::time_point now) {
    // Must come before the state is overwritten. Failed tries do not pass through here again, so
    // the value holds for the whole time away, until onResumed() reads it.
    wasPlaying_ = state_ == State::Playing;
    state_ = State::Away;
    theirDrag_.drop();
    // A new connection starts with no drag sent. If the player is still holding one when the game
    // resumes, it differs from this and goes out again.
    lastSentDrag_ = online::Drag{};
    note("the connection to the server was lost (" + client_.closeReason() + "); reconnecting");
    nextTry_ = retry_.lost(now);
}

// Goes from Away to Redialing when the next try is due, to Rejoining once the connection opens,
// and back to Away when a try fails. The way out is through handle(): onResumed() puts the game
// back in play or in waiting, and an error may end it.
void OnlinePlayer::reconnect(Clock::time_point now) {
    if (state_ == State::Redialing) {
        client_.poll();
        if (client_.isConnecting())
            return;
        if (client_.isOpen()) {
            client_.send(online::Hello{});
            client_.send(tracker_.resumeMessage());
            state_ = State::Rejoining;
        }
    }
    if (state_ == State::Rejoining) {
        const std::vector<ServerMessage> messages = client_.poll();
        // Noted before the messages are handled, so that what arrived ahead of the close is still
        // acted on, and a connection dropped by onError() is dealt with at the next call.
        const bool closed = !client_.isOpen();
        for (const ServerMessage& message : messages) handle(message);
        // Either a message has settled the matter, or the answer is still to come on an open
        // connection. Getting past this means that the try failed.
        if (state_ != State::Rejoining || !closed)
            return;
    }
    if (state_ != State::Away) {
        // This try failed: the next waits longer.
        nextTry_ = retry_.failed(now);
        state_ = State::Away;
    }
    if (now >= nextTry_) {
        client_.startConnect(request_.server, kRetryConnectTime);
        state_ = State::Redialing;
    }
}

// ---- the window -------------------------------------------------------------

void OnlinePlayer::enterWindow() {
    // Tells settled() that the board is already in use, so a game taken back after this goes
    // through the queue.
    inWindow_ = true;
    if (takenBack_ && tracker_.started()) {
        // The game as it stands: its moves made silently, for the record too.
        GamePhase phase = WhiteTurn;
        for (const std::string& name : tracker_.moves()) {
            const std::optional<NamedDrag> drag = parseMove(name);
            makeMove(board, phase, drag->anchor, drag->hover, drag->mirror());
            tellMoveListeners(*drag, phase);
            phase = phaseAfterMoveOrDraw(board, phase);
            // Done by hand because our own listener is added only after this loop. Added earlier,
            // it would record these moves a second time and send our side's to the server.
            outgoing_->made.push_back(name);
        }
        gamePhase = phase;
    }
    // The listener stays registered after the player is gone. It holds the shared state weakly, so
    // once the player has released it the lock gives null and the call does nothing.
    addMoveListener(
        [outgoing = std::weak_ptr<Outgoing>(outgoing_)](const NamedDrag& move, GamePhase mover) {
            const std::shared_ptr<Outgoing> out = outgoing.lock();
            if (!out)
                return;
            // Recorded whoever moved and whether or not it can be sent, and before sending, so
            // that the size is this move's ply: the first move goes out as ply 1. One made while
            // the connection is closed stays in the list, and onResumed() sends it when the game
            // is taken up again.
            out->made.push_back(moveName(move.anchor, move.hover));
            if (out->client != nullptr && !out->laying && mover == turnOf(out->side) &&
                out->client->isOpen()) {
                out->client->send(
                    online::MoveRequest{static_cast<int>(out->made.size()), out->made.back()});
            }
        });
}

void startOnlinePlayer(std::unique_ptr<OnlinePlayer> player) {
    // Has to come before the move below, which leaves player empty.
    player->enterWindow();
    setOtherSide(std::move(player));
}

}  // namespace quill
