// SPDX-License-Identifier: MIT
#include "app/browser_options.h"

#include <string>
#include <variant>

namespace quill {
namespace {

// The options as the page's address names them: 'computer', not '--computer'.
std::string inPageTerms(std::string text) {
    // Each pass removes two characters and searches again from the same quote, so the loop ends:
    // "'--host'" becomes "'host'", while dashes with no quote before them stay.
    for (std::size_t at = text.find("'--"); at != std::string::npos; at = text.find("'--", at)) {
        text.erase(at + 1, 2);
    }
    return text;
}

constexpr const char* kWhatThePageTakes =
    "The page takes ?computer=white or ?computer=black, ?level=easy, normal or hard, "
    "?no-music, and for an online game ?online=ws://HOST:PORT with &invite (and &side=white or "
    "black) or &code=CODE, and &clock=MIN+SEC to seek or invite on that clock; for example "
    "index.html?computer=black&level=hard.";

BrowserStart refuse(const std::string& why) {
    BrowserStart start;
    // Only the reason is put in the page's terms. It comes without a full stop, since one is added
    // here before the list of options.
    start.refusal = "This page's address asks for what the game cannot do: " + inPageTerms(why) +
                    ". " + kWhatThePageTakes;
    return start;
}

}  // namespace

// The checks run in order and the first that applies gives the message, so a LAN game with a
// record path is refused as a LAN game.
BrowserStart browserStart(const std::vector<std::string_view>& args) {
    const CommandLine<Options> commandLine = parseCommandLine(args);
    switch (commandLine.action) {
        case CommandLineAction::UsageError:
            return refuse(commandLine.error);
        case CommandLineAction::PrintHelp:
        case CommandLineAction::PrintVersion:
            return refuse("'--help' and '--version' are for the desktop game's console");
        case CommandLineAction::Run:
            break;
    }
    const Options& options = commandLine.options;
    const Mode& mode = options.mode;
    if (std::holds_alternative<HostGame>(mode) || std::holds_alternative<JoinGame>(mode)) {
        return refuse("LAN games ('--host', '--join', '--side') are not available in a browser");
    }
    if (std::holds_alternative<EngineProtocol>(mode)) {
        return refuse("the engine protocol ('--engine') is not available in a browser");
    }
    // The record path is an option beside the mode, so it is tested on its own: a local or online
    // game that asks for a recording is refused too.
    if (!options.recordPath.empty() || std::holds_alternative<ReplayGame>(mode)) {
        return refuse("record files ('--record', '--replay') are not available in a browser");
    }
    if (const auto* online = std::get_if<OnlineGame>(&mode); online && !online->caFile.empty()) {
        return refuse(
            "a CA file ('--ca-file') is not for a browser, which trusts the authorities it knows");
    }
    // refusal stays empty here, which the page's main takes as leave to start.
    BrowserStart start;
    start.options = options;
    return start;
}

}  // namespace quill
