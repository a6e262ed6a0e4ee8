// SPDX-License-Identifier: MIT
#pragma once
// What a player asks of a quillmere-server: a game with anyone, a new game
// with an invite code, or the game an invite code names.

#include <optional>
#include <string>

#include "game/game_phase.h"
#include "online/protocol.h"

namespace quill {

struct OnlineRequest {
    enum class Way { Seek, Invite, Code };
    std::string server;  // ws://... or wss://...
    Way way = Way::Seek;
    std::string code;               // for Code: the invite code, canonical
    std::optional<GamePhase> side;  // for Invite: the side of the game created; else random
    std::string caFile;             // another CA to trust for wss://; empty for none
    online::TimeControl control = online::kDefaultControl;  // for Seek and Invite
};

}  // namespace quill
