// SPDX-License-Identifier: MIT
#include "online/game_tracker.h"

#include "game/move.h"
#include "game/reach.h"

namespace quill::online {

// Builds a client's picture of its game by folding server messages into the tracker one at a time.
// A player's seat comes first, because start and resume messages are checked against its game and
// side; a watcher begins from the watching message instead. Moves are replayed on a local
// position, and the number kept is the ply the next one is measured against. The turn is read from
// that position's phase, and only between the start and the end.
bool GameTracker::myTurn() const {
    if (!started_ || ended_)
        return false;
    return position_.phase == (side_ == Side::White ? WhiteTurn : BlackTurn);
}

bool GameTracker::take(const ServerMessage& message) {
    if (const auto* seated = std::get_if<Seated>(&message)) {
        *this = GameTracker{};
        game_ = seated->game;
        side_ = seated->side;
        token_ = seated->token;
        code_ = seated->code;
    } else if (const auto* start = std::get_if<Start>(&message)) {
        if (start->game != game_ || start->side != side_)
            return false;
        started_ = true;
        control_ = start->control;
        clocks_ = start->clocks;
    } else if (const auto* resumed = std::get_if<Resumed>(&message)) {
        // The token is kept: it is the same seat, on a new connection.
        if (resumed->game != game_ || resumed->side != side_)
            return false;
        started_ = resumed->started;
        opponentPresent_ = true;
        control_ = resumed->control;
        if (resumed->started)
            clocks_ = resumed->clocks;
    } else if (const auto* watching = std::get_if<Watching>(&message)) {
        // A watcher's game: no seat, and the same game again after a reconnection.
        if (game_ != 0 && watching->game != game_)
            return false;
        game_ = watching->game;
        started_ = watching->started;
        control_ = watching->control;
        if (watching->started)
            clocks_ = watching->clocks;
    } else if (const auto* move = std::get_if<MoveMade>(&message)) {
        // With seven moves known, ply 5 is skipped as a repeat, ply 8 is played and ply 9 is
        // refused as a gap.
        if (move->ply <= ply())
            return true;  // known already
        if (move->ply != ply() + 1 || !isTurnPhase(position_.phase))
            return false;
        const auto drag = parseMove(move->move);
        if (!drag || !makeMove(position_.board, position_.phase, drag->anchor, drag->hover,
                               drag->mirror())) {
            return false;
        }
        // The phase and the move list advance only once the move is accepted, so the ply stays in
        // step with the position.
        position_.phase = phaseAfterMoveOrDraw(position_.board, position_.phase);
        moves_.push_back(move->move);
        opponentDrag_.reset();
        if (move->clocks)
            clocks_ = move->clocks;
        // The mover's opponent's draw offer lapses with the move.
        const Side mover = ply() % 2 == 1 ? Side::White : Side::Black;
        // The move is already counted, so ply 1 means White moved. The mover's own offer stands.
        if (drawOffer_ && *drawOffer_ != mover)
            drawOffer_.reset();
    } else if (const auto* drag = std::get_if<OpponentDrag>(&message)) {
        opponentDrag_ = drag->drag;
    } else if (const auto* opponent = std::get_if<Opponent>(&message)) {
        opponentPresent_ = opponent->present;
    } else if (const auto* offered = std::get_if<Offered>(&message)) {
        (offered->what == OfferKind::Draw ? drawOffer_ : rematchOffer_) = offered->side;
    } else if (const auto* declined = std::get_if<Declined>(&message)) {
        (declined->what == OfferKind::Draw ? drawOffer_ : rematchOffer_).reset();
    } else if (const auto* end = std::get_if<End>(&message)) {
        ended_ = end->outcome;
        opponentDrag_.reset();
        drawOffer_.reset();
        // Only the running side is cleared; the final times stay readable.
        if (clocks_)
            clocks_->running.reset();
    } else if (const auto* error = std::get_if<Error>(&message)) {
        lastError_ = *error;
    }
    return true;
}

}  // namespace quill::online
