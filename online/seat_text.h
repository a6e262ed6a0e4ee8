// SPDX-License-Identifier: MIT
#pragma once
// A seat a player holds on a server, written as one line of JSON, as the
// desktop keeps it in a file and the page in the browser's storage. No files,
// no network and no GL here.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "online/protocol.h"

namespace quill::online {

struct StoredSeat {
    std::string server;  // the address as typed
    std::string way;     // "seek", "invite" or "code:<canonical code>"
    std::int64_t game = 0;
    Side side = Side::White;
    std::string token;
    std::optional<std::string> code;  // the invite code of a game this player created
};

// No kept seat is longer; a longer one is not ours.
constexpr std::size_t kLongestSeatFile = 1024;

// The seat's text, and its reading: nothing, with the reason in `why`, for
// text that is not a seat.
std::string seatText(const StoredSeat& seat);
std::optional<StoredSeat> parseSeat(std::string_view text, std::string* why = nullptr);

}  // namespace quill::online
