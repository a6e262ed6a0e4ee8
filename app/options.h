// SPDX-License-Identifier: MIT
#pragma once
// The command line: what the player asked for, read before any window opens.
// No GL, GLUT or SDL here, so it is tested headless.

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/level.h"
#include "game/game_phase.h"
#include "net/message.h"

namespace quill {

// The choices the game runs with.
struct Options {
    bool music = true;
    // The turn the computer plays (WhiteTurn or BlackTurn); none when two
    // players share the mouse.
    std::optional<GamePhase> computer;
    engine::Level level = engine::Level::Normal;  // how well the computer plays
    std::string recordPath;  // where the moves are written as they are made; empty for none
    std::string replayPath;  // the record the window plays back; empty for none
    bool engine = false;     // no window: the engine text protocol on standard input and output
    // A game over the network: hosted by this window, or joined at `joinHost`.
    bool host = false;
    std::string joinHost;                    // the name or address joined; empty for none
    std::uint16_t port = net::kDefaultPort;  // listened on, or joined
    // The side a host plays, when given, else White; or the side of the
    // online game created with --invite, else either.
    std::optional<GamePhase> hostSide;
    // A game through a quillmere-server at `online` (ws://... or wss://...):
    // paired with anyone, or created with an invite code, or joined by one.
    std::string online;   // empty for none
    bool invite = false;
    std::string inviteCode;  // canonical; empty for none
    std::string caFile;      // a CA that signs the server's certificate, beside the system's
};

// Files named on the command line are the player's: the launcher changes
// into the game's data folder before the game starts, and names the folder it
// was started in as QUILLMERE_STARTED_IN (empty when that folder is gone or
// cannot be named). When `relative` (a file was named by a relative path),
// this runs `openFiles` with that folder as the working folder, and then returns
// to the data folder; it works from any folder a path can name, however long
// the file's own path. Without QUILLMERE_STARTED_IN (no launcher) `openFiles`
// simply runs. False, with the reason in `why` and `openFiles` never run, when
// the folder is gone or cannot be entered.
bool openInStartFolder(bool relative, const std::function<void()>& openFiles, std::string* why);

// What main does after reading the command line.
enum class CommandLineAction { Run, PrintHelp, PrintVersion, UsageError };

struct CommandLine {
    CommandLineAction action = CommandLineAction::Run;
    Options options;
    std::string error;  // why the command line was refused, for UsageError
};

// One option of the table. An option with a `valueName` takes a value, given as
// `--name value` or `--name=value`; its `apply` stores the value in the options
// and returns false for a value it does not accept. `action` other than Run
// ends the reading at once, as --help and --version do. A `valueOptional`
// option takes its value only as `--name=value`; alone, `apply` gets "".
struct OptionRule {
    std::string_view name;
    std::string_view valueName;
    std::string_view help;
    CommandLineAction action;
    bool (*apply)(Options& options, std::string_view value);
    bool valueOptional = false;
};

using OptionTable = std::vector<OptionRule>;

// Every option of the game, in the order --help lists them.
const OptionTable& gameOptions();

// Reads the arguments after the program name against `table`.
CommandLine parseCommandLine(const std::vector<std::string_view>& args,
                             const OptionTable& table = gameOptions());
CommandLine parseCommandLine(int argc, const char* const* argv);

std::string usageText(const OptionTable& table = gameOptions());
std::string versionText();

// Prints what a command line that does not run the game asks for, as GNU
// programs do: help and version on `out` (status 1, and a write error on
// `err`, when `out` cannot take them), a refusal on `err` in two lines, what
// was refused and where to look for help (status 2). Returns the exit status.
int answerCommandLine(const CommandLine& commandLine, std::ostream& out, std::ostream& err);

}  // namespace quill
