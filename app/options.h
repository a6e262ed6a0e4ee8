#pragma once
// The command line: what the player asked for, read before any window opens.
// No GL, GLUT or SDL here, so it is tested headless.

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
    // A game over the network: this window hosts it, or joins one.
    enum class Network { None, Host, Join };
    Network network = Network::None;
    std::string joinHost;                       // the name or address joined
    std::uint16_t port = net::kDefaultPort;     // listened on, or joined
    GamePhase hostSide = WhiteTurn;             // the side a host plays
};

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

// Prints what a command line that does not run the game asks for: help and
// version on `out`, a refusal and the usage on `err`. Returns the exit status.
int answerCommandLine(const CommandLine& commandLine, std::ostream& out, std::ostream& err);

}  // namespace quill
