// SPDX-License-Identifier: MIT
#include "app/options.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

#include "online/address.h"
#include "online/protocol.h"

#ifndef QUILLMERE_VERSION
#error "QUILLMERE_VERSION comes from the project version in CMakeLists.txt"
#endif

namespace quill {
namespace {

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;  // what was asked for could not be printed
constexpr int kExitUsage = 2;    // the shells' and GNU tools' status for a misused command

bool turnMusicOff(Options& options, std::string_view) {
    options.music = false;
    return true;
}

// The turn a side's name plays: "white" or "black".
std::optional<GamePhase> sideNamed(std::string_view name) {
    if (name == "white") {
        return WhiteTurn;
    }
    if (name == "black") {
        return BlackTurn;
    }
    return std::nullopt;
}

bool setComputer(Options& options, std::string_view side) {
    options.computer = sideNamed(side);
    return options.computer.has_value();
}

bool setLevel(Options& options, std::string_view name) {
    const std::optional<engine::Level> level = engine::levelNamed(name);
    if (level) {
        options.level = *level;
    }
    return level.has_value();
}

// A port number: digits only, 1 to 65535.
bool readPort(std::string_view text, std::uint16_t& port) {
    if (text.empty() || text.size() > 5 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    const unsigned long number = std::stoul(std::string(text));
    if (number == 0 || number > 65535) {
        return false;
    }
    port = static_cast<std::uint16_t>(number);
    return true;
}

bool setHost(Options& options, std::string_view port) {
    options.host = true;
    return port.empty() || readPort(port, options.port);
}

// HOST[:PORT], where HOST is a host name or an IPv4 address.
bool setJoin(Options& options, std::string_view address) {
    const std::size_t colon = address.rfind(':');
    const std::string_view host = address.substr(0, colon);
    const bool nameChars = std::all_of(host.begin(), host.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '.' || c == '-';
    });
    if (host.empty() || !nameChars) {
        return false;
    }
    options.joinHost = std::string(host);
    return colon == std::string_view::npos || readPort(address.substr(colon + 1), options.port);
}

bool setSide(Options& options, std::string_view side) {
    options.hostSide = sideNamed(side);
    return options.hostSide.has_value();
}

bool setOnline(Options& options, std::string_view address) {
    options.online = std::string(address);
    return online::parseServerAddress(address).has_value();
}

bool setInvite(Options& options, std::string_view) {
    options.invite = true;
    return true;
}

bool setCode(Options& options, std::string_view typed) {
    const std::optional<std::string> code = online::canonicalCode(typed);
    options.inviteCode = code.value_or("");
    return code.has_value();
}

bool setCaFile(Options& options, std::string_view path) {
    options.caFile = std::string(path);
    return !path.empty();
}

// The online options' clashes with each other and with the rest.
std::string onlineClashIn(const Options& options) {
    const bool online = !options.online.empty();
    for (const auto& [given, name] : {std::pair{options.invite, "'--invite'"},
                                      std::pair{!options.inviteCode.empty(), "'--code'"},
                                      std::pair{!options.caFile.empty(), "'--ca-file'"}}) {
        if (given && !online) {
            return std::string("option ") + name + " needs '--online'";
        }
    }
    if (options.invite && !options.inviteCode.empty()) {
        return "options '--invite' and '--code' cannot be combined";
    }
    if (!online) {
        return "";
    }
    for (const auto& [given, name] : {std::pair{options.computer.has_value(), "'--computer'"},
                                      std::pair{!options.replayPath.empty(), "'--replay'"},
                                      std::pair{options.engine, "'--engine'"},
                                      std::pair{options.host, "'--host'"},
                                      std::pair{!options.joinHost.empty(), "'--join'"}}) {
        if (given) {
            return std::string("options ") + name + " and '--online' cannot be combined";
        }
    }
    if (options.hostSide && !options.invite) {
        return "option '--side' needs '--host' or '--invite'";
    }
    return "";
}

// The network options' clashes with each other and with the rest.
std::string networkClashIn(const Options& options) {
    if (std::string clash = onlineClashIn(options); !clash.empty()) {
        return clash;
    }
    const bool joins = !options.joinHost.empty();
    if (options.host && joins) {
        return "options '--host' and '--join' cannot be combined";
    }
    if (options.hostSide && !options.host && !options.invite) {
        return "option '--side' needs '--host' or '--invite'";
    }
    const std::string network = options.host ? "'--host'" : "'--join'";
    if (options.host || joins) {
        for (const auto& [given, name] : {std::pair{options.computer.has_value(), "'--computer'"},
                                          std::pair{!options.replayPath.empty(), "'--replay'"},
                                          std::pair{options.engine, "'--engine'"}}) {
            if (given) {
                return std::string("options ") + name + " and " + network + " cannot be combined";
            }
        }
    }
    return "";
}

bool setRecordPath(Options& options, std::string_view path) {
    options.recordPath = path;
    return !path.empty();
}

bool setReplayPath(Options& options, std::string_view path) {
    options.replayPath = path;
    return !path.empty();
}

bool runEngine(Options& options, std::string_view) {
    options.engine = true;
    return true;
}

// Options that make no sense together; empty when the options can run.
std::string clashIn(const Options& options) {
    if (options.engine && (options.computer || !options.recordPath.empty() ||
                           !options.replayPath.empty())) {
        return "option '--engine' opens no window: it cannot be combined with '--computer', "
               "'--record' or '--replay'";
    }
    if (!options.replayPath.empty() && options.computer) {
        return "options '--replay' and '--computer' cannot be combined";
    }
    if (!options.replayPath.empty() && !options.recordPath.empty()) {
        return "options '--replay' and '--record' cannot be combined";
    }
    return networkClashIn(options);
}

const OptionRule* findRule(const OptionTable& table, std::string_view name) {
    const auto found = std::find_if(table.begin(), table.end(),
                                    [name](const OptionRule& rule) { return rule.name == name; });
    return found == table.end() ? nullptr : &*found;
}

CommandLine refuse(std::string why) {
    CommandLine refused;
    refused.action = CommandLineAction::UsageError;
    refused.error = std::move(why);
    return refused;
}

std::string quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

// How --help shows an option: its name, and a placeholder for its value.
std::string synopsis(const OptionRule& rule) {
    std::string shown(rule.name);
    if (!rule.valueName.empty()) {
        const std::string value = "=" + std::string(rule.valueName);
        shown += rule.valueOptional ? "[" + value + "]" : value;
    }
    return shown;
}

}  // namespace

bool openInStartFolder(bool relative, const std::function<void()>& openFiles, std::string* why) {
    const char* startedIn = std::getenv("QUILLMERE_STARTED_IN");
    if (!relative || startedIn == nullptr) {
        openFiles();
        return true;
    }
    if (startedIn[0] != '/') {
        *why = "the folder the game was started in is gone or cannot be named, so a file "
               "named from it is not looked for elsewhere: name it by its full path";
        return false;
    }
    const int dataFolder = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dataFolder < 0 || ::chdir(startedIn) != 0) {
        *why = std::string("cannot enter the folder the game was started in, ") + startedIn +
               ": " + std::strerror(errno);
        if (dataFolder >= 0) {
            ::close(dataFolder);
        }
        return false;
    }
    openFiles();
    const bool back = ::fchdir(dataFolder) == 0;
    ::close(dataFolder);
    if (!back) {
        *why = "cannot return to the game's data folder";
    }
    return back;
}

const OptionTable& gameOptions() {
    static const OptionTable table = {
        {"--no-music", "", "play without the background music", CommandLineAction::Run,
         turnMusicOff},
        {"--computer", "black|white", "let the computer play that side (White moves first)",
         CommandLineAction::Run, setComputer},
        {"--level", "easy|normal|hard", "how well the computer plays (normal by default)",
         CommandLineAction::Run, setLevel},
        {"--record", "FILE", "write the game's moves to FILE as they are made",
         CommandLineAction::Run, setRecordPath},
        {"--replay", "FILE", "play the game recorded in FILE back in the window",
         CommandLineAction::Run, setReplayPath},
        {"--engine", "", "no window: the engine text protocol on stdin and stdout",
         CommandLineAction::Run, runEngine},
        {"--host", "PORT",
         "wait for an opponent over the network on UDP port PORT (27315 by default)",
         CommandLineAction::Run, setHost, true},
        {"--side", "white|black",
         "the side the host (white by default) or an invite (either) plays",
         CommandLineAction::Run, setSide},
        {"--join", "HOST[:PORT]", "join the network game at HOST (port 27315 by default)",
         CommandLineAction::Run, setJoin},
        {"--online", "URL",
         "play anyone waiting at the quillmere-server URL (ws:// or wss://)",
         CommandLineAction::Run, setOnline},
        {"--invite", "", "with --online: start a game and print the code a friend joins with",
         CommandLineAction::Run, setInvite},
        {"--code", "CODE", "with --online: join the game of that invite code",
         CommandLineAction::Run, setCode},
        {"--ca-file", "FILE", "with wss://: trust the CA certificates in FILE too",
         CommandLineAction::Run, setCaFile},
        {"--help", "", "print this help and exit", CommandLineAction::PrintHelp, nullptr},
        {"--version", "", "print the version and exit", CommandLineAction::PrintVersion, nullptr},
    };
    return table;
}

CommandLine parseCommandLine(const std::vector<std::string_view>& args, const OptionTable& table) {
    CommandLine commandLine;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg.empty() || arg[0] != '-') {
            return refuse("unexpected argument " + quoted(arg));
        }
        const std::size_t equals = arg.find('=');
        const std::string_view name = arg.substr(0, equals);
        const OptionRule* rule = findRule(table, name);
        if (rule == nullptr) {
            return refuse("unknown option " + quoted(name));
        }
        std::optional<std::string_view> value;
        if (equals != std::string_view::npos) {
            value = arg.substr(equals + 1);
        }
        if (rule->valueName.empty() && value) {
            return refuse("option " + quoted(name) + " takes no value");
        }
        if (!rule->valueName.empty() && !value && !rule->valueOptional) {
            if (i + 1 == args.size()) {
                return refuse("option " + quoted(name) + " needs a value");
            }
            value = args[++i];
        }
        if (rule->action != CommandLineAction::Run) {
            commandLine.action = rule->action;
            return commandLine;
        }
        const std::string_view given = value.value_or("");
        if (!rule->apply(commandLine.options, given)) {
            return refuse("option " + quoted(name) + " does not take " + quoted(given));
        }
    }
    if (std::string clash = clashIn(commandLine.options); !clash.empty()) {
        return refuse(std::move(clash));
    }
    return commandLine;
}

CommandLine parseCommandLine(int argc, const char* const* argv) {
    std::vector<std::string_view> args;
    for (int i = 1; i < argc; ++i) {
        args.emplace_back(argv[i]);
    }
    return parseCommandLine(args);
}

std::string usageText(const OptionTable& table) {
    std::size_t width = 0;
    for (const OptionRule& rule : table) {
        width = std::max(width, synopsis(rule).size());
    }
    std::string text =
        "Usage: quillmere [OPTION]...\n"
        "Quillmere, a board game for two players, at one mouse or over the network.\n"
        "It reads its pictures and music from ./images and ./audio, so start it\n"
        "in the folder that holds them; the installed quillmere command does.\n"
        "\n"
        "Options:\n";
    for (const OptionRule& rule : table) {
        const std::string shown = synopsis(rule);
        const std::string gap(width - shown.size() + 3, ' ');
        text += "  " + shown + gap + std::string(rule.help) + "\n";
    }
    return text;
}

std::string versionText() {
    return "Quillmere " QUILLMERE_VERSION "\n"
           "Copyright (C) 2026 The Quillmere developers\n"
           "License MIT: <https://opensource.org/licenses/MIT>\n"
           "This is free software: you are free to change and redistribute it.\n"
           "There is NO WARRANTY, to the extent permitted by law.\n";
}

namespace {

// Prints `text` and makes sure it got out, as GNU programs do: help or a
// version sent into a full disk or a closed pipe is a failure, not a success.
int printAll(const std::string& text, std::ostream& out, std::ostream& err) {
    errno = 0;
    out << text;
    out.flush();
    if (out) {
        return kExitSuccess;
    }
    const int why = errno;
    err << "quillmere: write error";
    if (why != 0) {
        err << ": " << std::strerror(why);
    }
    err << "\n";
    return kExitFailure;
}

}  // namespace

int answerCommandLine(const CommandLine& commandLine, std::ostream& out, std::ostream& err) {
    switch (commandLine.action) {
        case CommandLineAction::PrintHelp:
            return printAll(usageText(), out, err);
        case CommandLineAction::PrintVersion:
            return printAll(versionText(), out, err);
        case CommandLineAction::UsageError:
            err << "quillmere: " << commandLine.error << "\n"
                << "Try 'quillmere --help' for more information.\n";
            return kExitUsage;
        case CommandLineAction::Run:
            break;
    }
    return kExitSuccess;
}

}  // namespace quill
