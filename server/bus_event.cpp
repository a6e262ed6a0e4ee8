// SPDX-License-Identifier: MIT
#include "server/bus_event.h"

#include <vector>

namespace quill::server {
namespace {

using namespace online;

// Turns bus events into one line of text and back. encodeBusEvent writes the node, a one-letter
// kind and the game number, then what the kind adds; decodeBusEvent splits off those three words,
// checks them and reads the rest by kind. The catch-up text has no node in it, so validNodeName
// refuses it as a name and decodeBusEvent compares the whole text with it before splitting.
constexpr std::string_view kCatchUpText = "catch-up";

// A game number as the hub writes it: digits, no sign or leading zero, above 0.
std::optional<GameId> parseGame(std::string_view text) {
    // Eighteen digits stay below 10^18, which a signed 64-bit number holds, so the loop below
    // needs no overflow check.
    if (text.empty() || text.size() > 18 || text.front() == '0' ||
        text.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    GameId value = 0;
    for (char c : text) value = value * 10 + (c - '0');
    return value;
}

// The first `count` words, split at single spaces, and the rest after them.
bool splitWords(std::string_view text, std::size_t count, std::vector<std::string_view>& words,
                std::string_view& rest) {
    // For a count of 3, "n1 g 42" ends at its third word and succeeds with an empty rest, while
    // "n1 g" ends too early and fails. An empty word, from a leading or doubled space, fails as
    // well. On failure `words` may already hold some words.
    for (std::size_t i = 0; i < count; ++i) {
        const auto space = text.find(' ');
        words.push_back(text.substr(0, space));
        if (words.back().empty())
            return false;
        if (space == std::string_view::npos) {
            text = {};
            rest = {};
            return i + 1 == count;
        }
        text.remove_prefix(space + 1);
    }
    rest = text;
    return true;
}

}  // namespace

bool validNodeName(std::string_view name) {
    if (name.empty() || name.size() > kLongestNodeName)
        return false;
    for (char c : name) {
        const bool fits = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!fits)
            return false;
    }
    return name != kCatchUpText;
}

std::string encodeBusEvent(const BusEvent& event) {
    if (const auto* changed = std::get_if<GameChanged>(&event))
        return changed->node + " g " + std::to_string(changed->game);
    if (const auto* relayed = std::get_if<DragRelayed>(&event)) {
        return relayed->node + " d " + std::to_string(relayed->game) + " " + sideName(relayed->to) +
               " " + encode(ServerMessage(OpponentDrag{relayed->drag}));
    }
    if (const auto* counted = std::get_if<WatchersCounted>(&event)) {
        return counted->node + " w " + std::to_string(counted->game) + " " +
               std::to_string(counted->count);
    }
    return std::string(kCatchUpText);
}

std::optional<BusEvent> decodeBusEvent(std::string_view text) {
    if (text.empty() || text.size() > kLongestBusEvent)
        return std::nullopt;
    if (text == kCatchUpText)
        return CatchUp{};
    std::vector<std::string_view> words;
    std::string_view rest;
    if (!splitWords(text, 3, words, rest) || !validNodeName(words[0]))
        return std::nullopt;
    const auto game = parseGame(words[2]);
    if (!game)
        return std::nullopt;
    if (words[1] == "g") {
        // "n1 g 42 " also leaves an empty rest, since its last space was removed with the third
        // word; only the text's last character tells the two apart.
        if (!rest.empty() || text.back() == ' ')
            return std::nullopt;
        return GameChanged{std::string(words[0]), *game};
    }
    if (words[1] == "w") {
        // A count as the hub writes it: digits, no sign, no leading zero but 0 itself.
        if (rest.empty() || rest.size() > 7 ||
            rest.find_first_not_of("0123456789") != std::string_view::npos ||
            (rest.size() > 1 && rest.front() == '0')) {
            return std::nullopt;
        }
        // Seven digits at most, so the sum stays within an int before the range is checked.
        int count = 0;
        for (char c : rest) count = count * 10 + (c - '0');
        if (count > kMostWatchersPerNode)
            return std::nullopt;
        return WatchersCounted{std::string(words[0]), *game, count};
    }
    if (words[1] != "d")
        return std::nullopt;
    const auto space = rest.find(' ');
    if (space == std::string_view::npos)
        return std::nullopt;
    const auto to = parseSide(rest.substr(0, space));
    const std::string_view message = rest.substr(space + 1);
    // The side and the message are both parsed before either is judged, and a well-formed server
    // message of another kind than a drag is refused too.
    const auto drag = decodeServerMessage(message);
    if (!to || !drag || !std::holds_alternative<OpponentDrag>(*drag))
        return std::nullopt;
    // Only the canonical form: the text is relayed to the client as the
    // value encodes, and must be what the sending node wrote.
    DragRelayed relayed{std::string(words[0]), *game, *to, std::get<OpponentDrag>(*drag).drag};
    if (encode(ServerMessage(OpponentDrag{relayed.drag})) != message)
        return std::nullopt;
    return relayed;
}

}  // namespace quill::server
