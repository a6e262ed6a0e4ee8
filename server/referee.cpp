// SPDX-License-Identifier: MIT
#include "server/referee.h"

#include "game/move.h"
#include "game/reach.h"

namespace quill::server {
namespace {

using online::Outcome;
using online::Side;

// Plays one move in the notation on `position`; false when it does not stand.
bool play(GamePosition& position, const std::string& move) {
    // Once the phase is no longer a turn, any further move is refused, so a list that goes on
    // after the game's end fails to replay.
    const auto drag = parseMove(move);
    if (!drag || !isTurnPhase(position.phase))
        return false;
    if (!makeMove(position.board, position.phase, drag->anchor, drag->hover, drag->mirror())) {
        return false;
    }
    // An online game ends, drawn, once nobody can win any more.
    position.phase = phaseAfterMoveOrDraw(position.board, position.phase);
    return true;
}

}  // namespace

// Illegal leaves the switch for the last return, which gives every path a code.
const char* verdictCode(MoveVerdict verdict) {
    switch (verdict) {
        case MoveVerdict::Made:
            return "made";
        case MoveVerdict::AlreadyMade:
            return "already-made";
        case MoveVerdict::PlyTaken:
            return "ply-taken";
        case MoveVerdict::BadPly:
            return "bad-ply";
        case MoveVerdict::NotStarted:
            return "not-started";
        case MoveVerdict::GameOver:
            return "game-over";
        case MoveVerdict::NotYourTurn:
            return "not-your-turn";
        case MoveVerdict::OutOfTime:
            return "out-of-time";
        case MoveVerdict::Illegal:
            break;
    }
    return "illegal-move";
}

// Starts from a default position, so an empty list gives the opening, and stops at the first move
// that fails.
std::optional<GamePosition> replayMoves(const std::vector<std::string>& moves) {
    GamePosition position;
    for (const std::string& move : moves) {
        if (!play(position, move))
            return std::nullopt;
    }
    return position;
}

std::optional<Outcome> endAfterMove(const GamePosition& after) {
    switch (after.phase) {
        case WhiteWon:
            return Outcome{online::Result::White, online::EndCause::Win};
        case BlackWon:
            return Outcome{online::Result::Black, online::EndCause::Win};
        case Drawn:
            return Outcome{online::Result::Drawn, online::EndCause::Drawn};
        default:
            break;
    }
    return std::nullopt;
}

// The order of the checks decides which verdict a move gets when several would fit, and the costly
// replay comes after the cheap ones.
Judgement judgeMove(const GameFacts& game, Side side, int ply, const std::string& move) {
    const int made = static_cast<int>(game.moves.size());
    // Asked before whether the game has ended, so that a client repeating the move that ended it
    // hears AlreadyMade and not GameOver.
    if (ply >= 1 && ply <= made) {
        return {game.moves[ply - 1] == move ? MoveVerdict::AlreadyMade : MoveVerdict::PlyTaken, {}};
    }
    if (game.ended)
        return {MoveVerdict::GameOver, {}};
    if (!game.started)
        return {MoveVerdict::NotStarted, {}};
    // With 5 moves made only ply 6 goes on; 0, -1 and 7 are all refused here.
    if (ply != made + 1)
        return {MoveVerdict::BadPly, {}};
    auto position = replayMoves(game.moves);
    // Recorded moves that do not replay leave no position to judge from, so the game takes no more
    // moves.
    if (!position)
        return {MoveVerdict::GameOver, {}};
    const GamePhase toMove = side == Side::White ? WhiteTurn : BlackTurn;
    if (position->phase != toMove)
        return {MoveVerdict::NotYourTurn, {}};
    // Plays on the replayed position, which from here on is the one after the move, as
    // endAfterMove needs.
    if (!play(*position, move))
        return {MoveVerdict::Illegal, {}};
    std::optional<Outcome> ends = endAfterMove(*position);
    // No move can be numbered past the longest game: it is drawn there.
    if (!ends && ply == online::kLongestGame)
        ends = Outcome{online::Result::Drawn, online::EndCause::Length};
    return {MoveVerdict::Made, ends};
}

}  // namespace quill::server
