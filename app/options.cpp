#include "app/options.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#ifndef QUILLMERE_VERSION
#error "QUILLMERE_VERSION comes from the project version in CMakeLists.txt"
#endif

namespace quill {
namespace {

constexpr int kExitSuccess = 0;
constexpr int kExitUsage = 2;  // the shells' and GNU tools' status for a misused command

bool turnMusicOff(Options& options, std::string_view) {
    options.music = false;
    return true;
}

bool setComputer(Options& options, std::string_view side) {
    if (side == "white") {
        options.computer = WhiteTurn;
    } else if (side == "black") {
        options.computer = BlackTurn;
    } else {
        return false;
    }
    return true;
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
    options.network = Options::Network::Host;
    return port.empty() || readPort(port, options.port);
}

// HOST[:PORT], where HOST is a host name or an IPv4 address.
bool setJoin(Options& options, std::string_view address) {
    options.network = Options::Network::Join;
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
    if (side == "white") {
        options.hostSide = WhiteTurn;
    } else if (side == "black") {
        options.hostSide = BlackTurn;
    } else {
        return false;
    }
    return true;
}

// Options that cannot go together, and options that mean nothing without another.
struct OptionPair {
    std::string_view first;
    std::string_view second;
};
constexpr OptionPair kExclusive[] = {
    {"--host", "--join"},
    {"--computer", "--host"},
    {"--computer", "--join"},
};
constexpr OptionPair kNeeds[] = {
    {"--side", "--host"},
};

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

const OptionTable& gameOptions() {
    static const OptionTable table = {
        {"--no-music", "", "play without the background music", CommandLineAction::Run,
         turnMusicOff},
        {"--computer", "black|white", "let the computer play that side (White moves first)",
         CommandLineAction::Run, setComputer},
        {"--level", "easy|normal|hard", "how well the computer plays (normal by default)",
         CommandLineAction::Run, setLevel},
        {"--host", "PORT",
         "wait for an opponent over the network on UDP port PORT (27315 by default)",
         CommandLineAction::Run, setHost, true},
        {"--side", "white|black", "the side the host plays (white by default)",
         CommandLineAction::Run, setSide},
        {"--join", "HOST[:PORT]", "join the network game at HOST (port 27315 by default)",
         CommandLineAction::Run, setJoin},
        {"--help", "", "print this help and exit", CommandLineAction::PrintHelp, nullptr},
        {"--version", "", "print the version and exit", CommandLineAction::PrintVersion, nullptr},
    };
    return table;
}

CommandLine parseCommandLine(const std::vector<std::string_view>& args, const OptionTable& table) {
    CommandLine commandLine;
    std::vector<std::string_view> named;  // the options given, for the checks at the end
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
        named.push_back(name);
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
    const auto isGiven = [&named](std::string_view option) {
        return std::find(named.begin(), named.end(), option) != named.end();
    };
    for (const OptionPair& pair : kExclusive) {
        if (isGiven(pair.first) && isGiven(pair.second)) {
            return refuse("options " + quoted(pair.first) + " and " + quoted(pair.second) +
                          " cannot be used together");
        }
    }
    for (const OptionPair& pair : kNeeds) {
        if (isGiven(pair.first) && !isGiven(pair.second)) {
            return refuse("option " + quoted(pair.first) + " needs " + quoted(pair.second));
        }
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

std::string versionText() { return "Quillmere " QUILLMERE_VERSION "\n"; }

int answerCommandLine(const CommandLine& commandLine, std::ostream& out, std::ostream& err) {
    switch (commandLine.action) {
        case CommandLineAction::PrintHelp:
            out << usageText();
            return kExitSuccess;
        case CommandLineAction::PrintVersion:
            out << versionText();
            return kExitSuccess;
        case CommandLineAction::UsageError:
            err << "quillmere: " << commandLine.error << "\n" << usageText();
            return kExitUsage;
        case CommandLineAction::Run:
            break;
    }
    return kExitSuccess;
}

}  // namespace quill
