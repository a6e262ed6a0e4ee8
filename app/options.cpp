// SPDX-License-Identifier: MIT
#include "app/options.h"

#include <algorithm>
#include <charconv>
#include <type_traits>

#include "online/address.h"
#include "online/protocol.h"

namespace quill {
namespace {

// The table's modes: Mode's alternatives, then the ways of finding an online
// game other than being paired with anyone, and watching one.
enum TableMode : int { kLocal, kReplay, kEngine, kHost, kJoin, kOnline, kInvite, kCode, kWatch };
// kInvite is 6, the number of alternatives in Mode, so kLocal to kOnline (0 to 5) serve both as
// table modes and as variant indexes. An alternative added to Mode needs its enumerator before
// kInvite, or the build stops here.
static_assert(std::variant_size_v<Mode> == kInvite);
// Positions 1, 3 and 5 are pinned by type, so an alternative inserted ahead of one of them shifts
// it and fails to compile, even when the count still agrees.
static_assert(std::is_same_v<std::variant_alternative_t<kReplay, Mode>, ReplayGame> &&
              std::is_same_v<std::variant_alternative_t<kHost, Mode>, HostGame> &&
              std::is_same_v<std::variant_alternative_t<kOnline, Mode>, OnlineGame>);

// The mode column of the options that pick none.
constexpr int kPicksNone = 0;
// The games played in the window, move by move.
constexpr Modes kPlayed = modeBit(kLocal) | modeBit(kHost) | modeBit(kJoin) | modeBit(kOnline);

const Program kGame = {
    "quillmere",
    "Quillmere",
    "Quillmere, a board game for two players, at one mouse or over the network.\n"
    "It reads its pictures and music from ./images and ./audio, so start it\n"
    "in the folder that holds them; the installed quillmere command does.\n",
};

// The mode an option fills in. An option given before the one that picks its
// mode starts that mode; a command line that ends in two modes is refused.
template <typename M>
M& the(Options& options) {
    // The mode is replaced only when another one is held, because emplace would reset the fields
    // earlier options filled in. With "--invite --online URL", the first option creates an
    // OnlineGame with invite set, and the second finds that same object and adds the server.
    // Changing to a different mode drops what the previous one held.
    if (!std::holds_alternative<M>(options.mode)) {
        options.mode.emplace<M>();
    }
    return std::get<M>(options.mode);
}

bool turnMusicOff(Options& options, std::string_view) {
    options.music = false;
    return true;
}

// The turn a side's name plays: "white" or "black".
std::optional<GamePhase> sideNamed(std::string_view name) {
    // The match is exact, so "White" or an empty name gives nullopt, which the callers turn into a
    // refused option.
    if (name == "white") {
        return WhiteTurn;
    }
    if (name == "black") {
        return BlackTurn;
    }
    return std::nullopt;
}

// The field is assigned even for an unknown side: it becomes empty, the meaning of two human
// players, and the false result reports the bad value.
bool setComputer(Options& options, std::string_view side) {
    std::optional<GamePhase>& computer = the<LocalGame>(options).computer;
    computer = sideNamed(side);
    return computer.has_value();
}

bool setLevel(Options& options, std::string_view name) {
    const std::optional<engine::Level> level = engine::levelNamed(name);
    // Options::level is not optional, so an unknown name leaves the level as it was and only the
    // return value tells of the failure.
    if (level) {
        options.level = *level;
    }
    return level.has_value();
}

// An empty recordPath stands for no recording, so an empty FILE is refused rather than taken as a
// silent way of not recording.
bool setRecordPath(Options& options, std::string_view path) {
    options.recordPath = path;
    return !path.empty();
}

bool setReplayPath(Options& options, std::string_view path) {
    the<ReplayGame>(options).path = path;
    return !path.empty();
}

bool runEngine(Options& options, std::string_view) {
    // Called only for its effect of switching the mode; EngineProtocol has no fields to fill in.
    the<EngineProtocol>(options);
    return true;
}

// A port number: digits only, 1 to 65535.
bool readPort(std::string_view text, std::uint16_t& port) {
    // These tests come before std::stoul, which would accept leading spaces and a sign and throws
    // on text without a number or on overflow. Five digits at most keep the value within unsigned
    // long.
    if (text.empty() || text.size() > 5 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    const unsigned long number = std::stoul(std::string(text));
    // Five digits can still be too many: "70000" passes the tests above and is refused here, as is
    // "0".
    if (number == 0 || number > 65535) {
        return false;
    }
    // The port is written only on success, so a refused text leaves the caller's default in place.
    port = static_cast<std::uint16_t>(number);
    return true;
}

bool setHost(Options& options, std::string_view port) {
    HostGame& host = the<HostGame>(options);
    // An empty value is accepted and keeps net::kDefaultPort, which HostGame starts with.
    return port.empty() || readPort(port, host.port);
}

// HOST[:PORT], where HOST is a host name or an IPv4 address.
bool setJoin(Options& options, std::string_view address) {
    // Without a colon, rfind gives npos and substr(0, npos) is the whole text. "box:4000" splits
    // into the host "box" and the port "4000".
    const std::size_t colon = address.rfind(':');
    const std::string_view host = address.substr(0, colon);
    const bool nameChars = std::all_of(host.begin(), host.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '.' || c == '-';
    });
    // all_of is true for an empty range, so an empty host needs its own test. A refusal here comes
    // before the mode is touched.
    if (host.empty() || !nameChars) {
        return false;
    }
    JoinGame& join = the<JoinGame>(options);
    join.host = std::string(host);
    // No colon keeps the default port, but a colon with nothing after it is refused, since
    // readPort takes no empty text.
    return colon == std::string_view::npos || readPort(address.substr(colon + 1), join.port);
}

bool setSide(Options& options, std::string_view side) {
    options.side = sideNamed(side);
    return options.side.has_value();
}

bool setOnline(Options& options, std::string_view address) {
    the<OnlineGame>(options).server = std::string(address);
    // The address is stored as typed and parsed here only to check it; the parsed form is not
    // kept.
    return online::parseServerAddress(address).has_value();
}

bool setInvite(Options& options, std::string_view) {
    the<OnlineGame>(options).invite = true;
    return true;
}

bool setWatchable(Options& options, std::string_view) {
    the<OnlineGame>(options).watchable = true;
    return true;
}

bool setCode(Options& options, std::string_view typed) {
    // The canonical form is stored instead of the typed one. A code that cannot be read is stored
    // as empty, which means no code to parseCommandLine and requestFor.
    const std::optional<std::string> code = online::canonicalCode(typed);
    the<OnlineGame>(options).code = code.value_or("");
    return code.has_value();
}

// A game's number, as the server's list of games shows it.
bool setWatch(Options& options, std::string_view typed) {
    std::int64_t game = 0;
    const auto [end, error] = std::from_chars(typed.data(), typed.data() + typed.size(), game);
    the<OnlineGame>(options).watch = game;
    // All the text must be used up: "12x" parses as 12 but stops at the x. from_chars accepts a
    // minus sign, so "-3" is refused by the last test, and 0 is kept to mean that no game is
    // watched.
    return error == std::errc() && end == typed.data() + typed.size() && game > 0;
}

// MINUTES+SECONDS; the page's address decodes '+' as a space, which is taken too.
bool setClock(Options& options, std::string_view typed) {
    // The view cannot be written to, so the replacement is made in a copy: "5 3" becomes "5+3"
    // before it is parsed.
    std::string text(typed);
    std::replace(text.begin(), text.end(), ' ', '+');
    the<OnlineGame>(options).clock = online::parseTimeControl(text);
    return the<OnlineGame>(options).clock.has_value();
}

bool setCaFile(Options& options, std::string_view path) {
    the<OnlineGame>(options).caFile = std::string(path);
    return !path.empty();
}

}  // namespace

// kPicksNone and kLocal are both 0, so a row that picks no mode looks like one picking the local
// game, the mode Options starts with. kInvite, kCode and kWatch exist only in this table: their
// setters all fill in an OnlineGame. An option that works in several modes joins their bits with
// '|'.
const OptionTable<Options>& gameOptions() {
    // Name, value, help, what stores it; the mode it picks, the modes it needs.
    static const OptionTable<Options> table = {
        {"--no-music", "", "play without the background music", turnMusicOff},
        {"--computer", "black|white", "let the computer play that side (White moves first)",
         setComputer, kPicksNone, modeBit(kLocal)},
        {"--level", "easy|normal|hard", "how well the computer plays (normal by default)",
         setLevel},
        {"--record", "FILE", "write the game's moves to FILE as they are made", setRecordPath,
         kPicksNone, kPlayed},
        {"--replay", "FILE", "play the game recorded in FILE back in the window", setReplayPath,
         kReplay},
        {"--engine", "", "no window: the engine text protocol on stdin and stdout", runEngine,
         kEngine},
        {"--host", "PORT",
         "wait for an opponent over the network on UDP port PORT (27315 by default)", setHost,
         kHost, 0, true},
        {"--side", "white|black",
         "the side the host (white by default) or an invite (either) plays", setSide, kPicksNone,
         modeBit(kHost) | modeBit(kInvite)},
        {"--join", "HOST[:PORT]", "join the network game at HOST (port 27315 by default)", setJoin,
         kJoin},
        {"--online", "URL", "play anyone waiting at the quillmere-server URL (ws:// or wss://)",
         setOnline, kOnline},
        {"--invite", "", "with --online: start a game and print the code a friend joins with",
         setInvite, kInvite, modeBit(kOnline)},
        {"--watchable", "",
         "with --invite: let others watch the game by its number (a friends' game is never "
         "listed)",
         setWatchable, kPicksNone, modeBit(kInvite)},
        {"--code", "CODE", "with --online: join the game of that invite code", setCode, kCode,
         modeBit(kOnline)},
        {"--ca-file", "FILE", "with wss://: trust the CA certificates in FILE too", setCaFile,
         kPicksNone, modeBit(kOnline)},
        {"--watch", "GAME", "with --online: watch game number GAME as it is played", setWatch,
         kWatch, modeBit(kOnline)},
        {"--clock", "MIN+SEC",
         "with --online (seeking) or --invite: MIN minutes each (0.25 to 180), SEC seconds added a "
         "move (0 to 180); 5+3 by default",
         setClock, kPicksNone, modeBit(kOnline) | modeBit(kInvite)},
    };
    return table;
}

CommandLine<Options> parseCommandLine(const std::vector<std::string_view>& args) {
    CommandLine<Options> read = readCommandLine(args, gameOptions());
    // A code's game was created on its own clock: the joiner has no say in it.
    const auto* online = std::get_if<OnlineGame>(&read.options.mode);
    // The test for Run keeps an error or another action already decided by readCommandLine. The
    // pointer is null unless the mode is OnlineGame, so it is tested before it is used.
    if (read.action == CommandLineAction::Run && online && !online->code.empty() && online->clock) {
        read.action = CommandLineAction::UsageError;
        read.error = "options '--clock' and '--code' cannot be combined";
    }
    // A watched game's clock is its players'.
    if (read.action == CommandLineAction::Run && online && online->watch != 0 && online->clock) {
        // If the check above has already set UsageError, this one is skipped and the first message
        // stands.
        read.action = CommandLineAction::UsageError;
        read.error = "options '--clock' and '--watch' cannot be combined";
    }
    return read;
}

CommandLine<Options> parseCommandLine(int argc, const char* const* argv) {
    return parseCommandLine(argumentsOf(argc, argv));
}

// This calls the overload that takes a program and a table, not itself; versionText and
// answerCommandLine below hand on to their longer overloads in the same way.
std::string usageText() {
    return usageText(kGame, gameOptions());
}

std::string versionText() {
    return versionText(kGame);
}

int answerCommandLine(const CommandLine<Options>& commandLine, std::ostream& out,
                      std::ostream& err) {
    return answerCommandLine(kGame, gameOptions(), commandLine, out, err);
}

OnlineRequest requestFor(const OnlineGame& game, std::optional<GamePhase> side) {
    OnlineRequest request;
    request.server = game.server;
    // The first match wins: invite, then code, then watch. An empty code and a watch of 0 mean
    // unset, so a game with only a server becomes a Seek.
    request.way = game.invite          ? OnlineRequest::Way::Invite
                  : !game.code.empty() ? OnlineRequest::Way::Code
                  : game.watch != 0    ? OnlineRequest::Way::Watch
                                       : OnlineRequest::Way::Seek;
    request.code = game.code;
    request.watched = game.watch;
    request.side = side;
    request.caFile = game.caFile;
    // The request carries a control whichever way is chosen; a game without a clock gets
    // kDefaultControl.
    request.control = game.clock.value_or(online::kDefaultControl);
    request.watchable = game.watchable;
    return request;
}

}  // namespace quill
