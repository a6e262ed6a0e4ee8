// SPDX-License-Identifier: MIT
#pragma once
// A server's address as the player types it: ws://HOST[:PORT][/PATH] or
// wss://HOST[:PORT][/PATH]. No network and no GL here, so the command line
// checks it before anything connects.

#include <optional>
#include <string>
#include <string_view>

namespace quill::online {

struct ServerAddress {
    bool secure = false;  // wss://: TLS, the server's certificate checked
    std::string host;     // a name, an IPv4 address, or an IPv6 address without brackets
    std::string port;     // digits; 80 or 443 when none is given
    std::string path;     // begins with '/'
    std::string hostHeader;  // HOST[:PORT] as typed, for the upgrade request
};

// The address in `text`, or nothing, with the reason in `why`, when it is not one.
std::optional<ServerAddress> parseServerAddress(std::string_view text, std::string* why = nullptr);

}  // namespace quill::online
