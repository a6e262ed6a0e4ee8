// SPDX-License-Identifier: MIT
#pragma once
// The events nodes tell one another over the bus, as plain values, and
// their one text form (a NOTIFY payload):
//   <node> g <game>                   game G changed: read it again
//   <node> d <game> <side> <drag>     the drag for that side's player, the
//                                     server's drag message as it is sent
//   <node> w <game> <count>           that node has this many watchers of
//                                     game G (0: none any more)
//   catch-up                          a node back on the database missed
//                                     telling some events: read every game
// A node's name is one word of letters, digits, '-' or '_', so no event
// reads as `catch-up`. The decoder checks size and form before anything
// reads a field.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "online/protocol.h"
#include "server/store.h"

namespace quill::server {

// No event is longer (PostgreSQL allows NOTIFY payloads of 8000 bytes).
constexpr std::size_t kLongestBusEvent = 1024;
// Longest node name.
constexpr std::size_t kLongestNodeName = 64;

struct GameChanged {
    std::string node;
    GameId game = 0;
};
struct DragRelayed {
    std::string node;
    GameId game = 0;
    online::Side to = online::Side::White;
    online::Drag drag;
};
struct WatchersCounted {
    std::string node;
    GameId game = 0;
    int count = 0;
};
struct CatchUp {};

// No node counts more watchers of one game.
constexpr int kMostWatchersPerNode = 1000000;

using BusEvent = std::variant<GameChanged, DragRelayed, WatchersCounted, CatchUp>;

// Encoding takes values the decoder accepts.
std::string encodeBusEvent(const BusEvent& event);
std::optional<BusEvent> decodeBusEvent(std::string_view text);

// True for a name the events can carry.
bool validNodeName(std::string_view name);

}  // namespace quill::server
