// SPDX-License-Identifier: MIT
#pragma once
// What a player asks of a quillmere-server: a game with anyone, a new game
// with an invite code, the game an invite code names, or a game to watch.

#include <cstdint>
#include <optional>
#include <string>

#include "game/game_phase.h"
#include "online/protocol.h"

namespace quill {

struct OnlineRequest {
    enum class Way { Seek, Invite, Code, Watch };
    std::string server;  // ws://... or wss://...
    Way way = Way::Seek;
    std::string code;               // for Code: the invite code, canonical
    std::int64_t watched = 0;       // for Watch: the game's number
    std::optional<GamePhase> side;  // for Invite: the side of the game created; else random
    std::string caFile;             // another CA to trust for wss://; empty for none
    online::TimeControl control = online::kDefaultControl;  // for Seek and Invite
    bool watchable = false;  // for Invite: others may watch the game by its number
};

// How a kept seat names the way its game was found: one seat is kept per
// server and way, so the same request made again takes the same seat back.
inline std::string seatWay(const OnlineRequest& request) {
    switch (request.way) {
        case OnlineRequest::Way::Seek:
            return "seek";
        case OnlineRequest::Way::Invite:
            return "invite";
        case OnlineRequest::Way::Watch:
            return "watch";  // a watcher holds no seat
        case OnlineRequest::Way::Code:
            break;
    }
    return "code:" + request.code;
}

}  // namespace quill
