// SPDX-License-Identifier: MIT
#pragma once
// Who a client is, for the per-address limits: the key its connections and
// failed joins are counted under, and the address a trusted proxy forwards.
// No Beast here, so the tests and a fuzz target read them on their own.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quill::server {

// The key every per-address limit counts under. An IPv4 address is its own
// key, and so is an IPv4-mapped IPv6 one; any other IPv6 address counts by
// its /64 ("2001:db8:1:2::/64"), since one host is usually given a whole
// /64 and could otherwise take a new address for every connection. Text
// that is no IP address is its own key.
std::string limitKey(std::string_view address);

// The client's address as the trusted proxy forwarded it: the last address
// of the last X-Forwarded-For field, which the proxy appended after whatever
// the client wrote itself. Nothing unless that is one well-formed IPv4 or
// IPv6 address (no port, no brackets); it comes back in its usual spelling.
std::optional<std::string> forwardedClient(const std::vector<std::string_view>& fields);

}  // namespace quill::server
