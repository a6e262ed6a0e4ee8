// SPDX-License-Identifier: MIT
#include "server/client_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

namespace quill::server {

namespace {

// An address as inet_pton reads it, or nothing.
struct Parsed {
    // Says which of the two addresses below holds the result.
    bool v6 = false;
    in_addr v4address{};
    in6_addr v6address{};
};

// inet_pton wants a terminated string, so the view is copied into a zeroed buffer, and text that
// would leave no room for the terminator is refused. An embedded NUL is refused too, since
// inet_pton would stop there and judge only what stands before it.
std::optional<Parsed> parse(std::string_view text) {
    char copy[INET6_ADDRSTRLEN] = {};
    if (text.empty() || text.size() >= sizeof copy || text.find('\0') != std::string_view::npos)
        return std::nullopt;
    std::memcpy(copy, text.data(), text.size());
    Parsed parsed;
    if (inet_pton(AF_INET, copy, &parsed.v4address) == 1)
        return parsed;
    parsed.v6 = true;
    if (inet_pton(AF_INET6, copy, &parsed.v6address) == 1)
        return parsed;
    return std::nullopt;
}

std::string spelled(const Parsed& parsed) {
    char text[INET6_ADDRSTRLEN] = {};
    if (parsed.v6)
        inet_ntop(AF_INET6, &parsed.v6address, text, sizeof text);
    else
        inet_ntop(AF_INET, &parsed.v4address, text, sizeof text);
    return text;
}

}  // namespace

std::string limitKey(std::string_view address) {
    // A link-local address may carry its interface ("fe80::1%eth0"); the key does not.
    const auto scope = address.find('%');
    // Without a '%' the position is npos, and substr then keeps the whole text.
    auto parsed = parse(address.substr(0, scope));
    if (!parsed)
        return std::string(address);
    if (!parsed->v6)
        return spelled(*parsed);
    if (IN6_IS_ADDR_V4MAPPED(&parsed->v6address)) {
        Parsed v4;
        // A mapped address carries the IPv4 one in its last four bytes, so a client gets the same
        // key whichever way its address is written.
        std::memcpy(&v4.v4address, parsed->v6address.s6_addr + 12, 4);
        return spelled(v4);
    }
    // Clears bytes 8 to 15, so that all addresses of one /64 are spelled alike.
    std::memset(parsed->v6address.s6_addr + 8, 0, 8);
    return spelled(*parsed) + "/64";
}

std::optional<std::string> forwardedClient(const std::vector<std::string_view>& fields) {
    if (fields.empty())
        return std::nullopt;
    std::string_view last = fields.back();
    const auto comma = last.rfind(',');
    if (comma != std::string_view::npos)
        last.remove_prefix(comma + 1);
    const auto first = last.find_first_not_of(" \t");
    // A field that ends in a comma or is blank gives nothing, rather than an earlier address.
    if (first == std::string_view::npos)
        return std::nullopt;
    last = last.substr(first, last.find_last_not_of(" \t") - first + 1);
    const auto parsed = parse(last);
    if (!parsed)
        return std::nullopt;
    return spelled(*parsed);
}

}  // namespace quill::server
