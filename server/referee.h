// SPDX-License-Identifier: MIT
#pragma once
// The server's judge of moves: it replays a game's moves with the game's own
// rules and decides whether the next one stands. Clients are never trusted.
// Pure functions of the moves; the store calls them inside the transaction
// that records the move.

#include <optional>
#include <string>
#include <vector>

#include "game/notation.h"
#include "online/protocol.h"

namespace quill::server {

// What became of a move sent for a ply.
enum class MoveVerdict {
    Made,         // recorded
    AlreadyMade,  // this very move already stands at this ply (a repeat)
    PlyTaken,     // another move stands at this ply
    BadPly,       // the ply is past the next one
    NotStarted,   // the game has no opponent yet
    GameOver,     // the game has ended
    NotYourTurn,  // the other side is to move
    Illegal,      // the rules refuse the drag
    OutOfTime,    // it came after the mover's time ran out: the game is lost on time
};

// The error code a verdict other than Made is answered with.
const char* verdictCode(MoveVerdict verdict);

// The game after its moves, from the opening; nothing if one of them does not stand.
std::optional<GamePosition> replayMoves(const std::vector<std::string>& moves);

// The one decision after every move: won by White, won by Black, drawn, or
// nothing when the game goes on.
std::optional<online::Outcome> endAfterMove(const GamePosition& after);

// What a game looks like to the judge.
struct GameFacts {
    bool started = false;
    std::optional<online::Outcome> ended;
    std::vector<std::string> moves;  // ply 1 first
};

struct Judgement {
    MoveVerdict verdict = MoveVerdict::Illegal;
    std::optional<online::Outcome> ends;  // when the move made ends the game
};

// Judges `move`, sent by `side` as ply `ply`, against the game so far. A
// move at ply kLongestGame that ends nothing else draws the game.
Judgement judgeMove(const GameFacts& game, online::Side side, int ply, const std::string& move);

}  // namespace quill::server
