// SPDX-License-Identifier: MIT
#pragma once
// The command line: what the player asked for, read before any window opens.
// No GL, GLUT or SDL here, so it is tested headless.

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/command_line.h"
#include "engine/level.h"
#include "game/game_phase.h"
#include "net/message.h"
#include "online/clock.h"
#include "players/online_request.h"

namespace quill {

// Two players at one mouse, or one against the computer.
struct LocalGame {
    std::optional<GamePhase> computer;  // the turn the computer plays (WhiteTurn or BlackTurn)
};
// A record played back in the window.
struct ReplayGame {
    std::string path;
};
// No window: the engine text protocol on standard input and output.
struct EngineProtocol {};
// A network game this window waits for an opponent in.
struct HostGame {
    std::uint16_t port = net::kDefaultPort;
};
// A network game hosted at `host`.
struct JoinGame {
    std::string host;  // a name or an IPv4 address
    std::uint16_t port = net::kDefaultPort;
};
// A game through a quillmere-server at `server` (ws://... or wss://...):
// paired with anyone, or created with an invite code, or joined by one.
struct OnlineGame {
    std::string server;
    bool invite = false;
    std::string code;        // canonical; empty for none
    std::int64_t watch = 0;  // the game watched; 0 when playing
    std::string caFile;      // a CA that signs the server's certificate, beside the system's
    std::optional<online::TimeControl> clock;  // for a seek or an invite; else the server's default
    bool watchable = false;                    // an invite others may watch by its number
};

// What the game runs as: one of these, in the table's order of modes.
using Mode = std::variant<LocalGame, ReplayGame, EngineProtocol, HostGame, JoinGame, OnlineGame>;

// The choices the game runs with.
struct Options {
    Mode mode;
    bool music = true;
    engine::Level level = engine::Level::Normal;  // how well the computer plays
    std::string recordPath;  // where the moves are written as they are made; empty for none
    // The side a host plays, when given, else White; or the side of the
    // online game created with --invite, else either.
    std::optional<GamePhase> side;
};

// What an online game of the command line, or of the page's address, asks
// of the server; `side` is the side an invite's game is created for.
OnlineRequest requestFor(const OnlineGame& game, std::optional<GamePhase> side);

// Every option of the game, in the order --help lists them.
const OptionTable<Options>& gameOptions();

// Reads the arguments after the program name.
CommandLine<Options> parseCommandLine(const std::vector<std::string_view>& args);
CommandLine<Options> parseCommandLine(int argc, const char* const* argv);

std::string usageText();
std::string versionText();

// Prints what a command line that does not run the game asks for; returns the exit status.
int answerCommandLine(const CommandLine<Options>& commandLine, std::ostream& out,
                      std::ostream& err);

}  // namespace quill
