// SPDX-License-Identifier: MIT
#pragma once
// What a player types to play online: a server's address, ws://HOST[:PORT][/PATH]
// or wss://HOST[:PORT][/PATH], and an invite code. No network, no JSON and no
// GL here, so the command line (the browser page's too) checks them before
// anything connects.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quill::online {

struct ServerAddress {
    bool secure = false;     // wss://: TLS, the server's certificate checked
    std::string host;        // a name, an IPv4 address, or an IPv6 address without brackets
    std::string port;        // digits; 80 or 443 when none is given
    std::string path;        // begins with '/'
    std::string hostHeader;  // HOST[:PORT] as typed, for the upgrade request
};

// The address in `text`, or nothing, with the reason in `why`, when it is not one.
std::optional<ServerAddress> parseServerAddress(std::string_view text, std::string* why = nullptr);

// An invite code as typed (any case, one optional dash in the middle) in its
// canonical form, or nothing when it cannot be one.
std::optional<std::string> canonicalCode(std::string_view typed);
// A code as shown to people: "K7QX2-M9RTW".
std::string displayCode(const std::string& code);
// The page's link that joins the game of `code` on the server at `server`,
// which serves the page where its WebSocket is: http://HOST:PORT/#CODE, or
// https:// for a wss:// server. Nothing for an address that is not a server's.
std::optional<std::string> inviteLink(std::string_view server, const std::string& code);
// The address of the page that watches game `game` of that server.
std::optional<std::string> watchLink(std::string_view server, std::int64_t game);

}  // namespace quill::online
