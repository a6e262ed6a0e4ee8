// SPDX-License-Identifier: MIT
#pragma once
// The engine text protocol: other programs drive the game's rules and its
// computer player through standard input and output, one command a line.
// Each reply is "= " and the result, or "? " and what was wrong, followed by
// one empty line. A command that is refused changes nothing. Blank lines
// (spaces, tabs and '\r' only) and comment lines (the first other byte '#')
// get no reply, whatever they hold. A game here ends, drawn, once nobody can
// win any more (game/reach.h).

#include <cstdint>
#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "engine/level.h"
#include "engine/search.h"
#include "game/board.h"
#include "game/cell_coord.h"
#include "game/game_phase.h"

namespace quill::engine {

// The longest command line read, counted with any '\r' before its '\n'; a
// longer one is refused whole.
constexpr std::size_t kMaxCommandLength = 4096;

// One protocol session: a game of its own (not the window's), a level and a searcher.
class ProtocolSession {
public:
    ProtocolSession(std::string version, Level level, std::uint64_t seed = 0);

    // The reply to one line of input (without its line end), empty line
    // included; nothing for a blank or comment line.
    std::string answer(std::string_view line);
    // True once `quit` has been answered.
    bool hasQuit() const { return quit_; }
    // Where a side that can no longer win while the other still can is noted,
    // once, as in the window's games against another side; nowhere by default.
    void noteChancesTo(std::ostream& notes) { notes_ = &notes; }

private:
    struct Reply {
        bool ok;
        std::string text;
    };
    struct Command {
        std::string_view name;
        int arguments;  // the number of words after the name; -1 for the rest of the line
        Reply (ProtocolSession::*run)(std::string_view argument);
    };
    static const Command kCommands[];

    Reply protocolVersion(std::string_view);
    Reply name(std::string_view);
    Reply version(std::string_view);
    Reply listCommands(std::string_view);
    Reply quit(std::string_view);
    Reply clearBoard(std::string_view);
    Reply setBoard(std::string_view position);
    Reply showBoard(std::string_view);
    Reply play(std::string_view move);
    Reply genMove(std::string_view);
    Reply setLevel(std::string_view level);
    Reply legalMoves(std::string_view);

    // Makes a move in the session's game and sets the phase after it: a win,
    // the next turn or, once nobody can win any more, Drawn. False, changing
    // nothing, for a drag the rules refuse.
    bool makeMoveHere(CellCoord anchor, CellCoord hover, CellCoord mirror);

    const std::string version_;
    Level level_;
    std::uint64_t seed_;
    Board board_;
    GamePhase phase_ = WhiteTurn;
    std::optional<Searcher> searcher_;  // made at the first genmove: its table is large
    bool quit_ = false;
    std::ostream* notes_ = nullptr;
};

// Reads commands from `in` and answers on `out` until `quit` or the end of
// input. Lines longer than kMaxCommandLength are refused without being kept.
void runProtocol(ProtocolSession& session, std::istream& in, std::ostream& out);

}  // namespace quill::engine
