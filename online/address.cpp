// SPDX-License-Identifier: MIT
#include "online/address.h"

#include <algorithm>
#include <cctype>

#include "online/protocol.h"

namespace quill::online {
namespace {

// No address the game needs is longer; a longer one is a mistake.
constexpr std::size_t kLongestAddress = 2048;

// The ASCII ranges are compared directly, so the locale plays no part. An underscore or a
// non-ASCII letter is refused; an internationalised name has to be typed in its "xn--" form.
bool isHostChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-';
}

bool isPathChar(char c) {
    // The unreserved and percent characters of a URL path, and a few
    // sub-delimiters no shell gives a meaning to: the address is shown in a
    // command for another player to run.
    static constexpr std::string_view kOthers = "-._~+,=:@%/";
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           kOthers.find(c) != std::string_view::npos;
}

}  // namespace

std::optional<ServerAddress> parseServerAddress(std::string_view text, std::string* why) {
    auto fail = [why](const char* reason) -> std::optional<ServerAddress> {
        if (why != nullptr)
            *why = reason;
        return std::nullopt;
    };
    if (text.size() > kLongestAddress)
        return fail("the address is too long");
    ServerAddress address;
    // rfind from position 0 is a prefix test, so the scheme matches in lower case only.
    if (text.rfind("wss://", 0) == 0) {
        address.secure = true;
        text.remove_prefix(6);
    } else if (text.rfind("ws://", 0) == 0) {
        text.remove_prefix(5);
    } else {
        return fail("the address must begin with ws:// or wss://");
    }
    const std::size_t slash = text.find('/');
    std::string_view authority = text.substr(0, slash);
    // With no slash the whole rest is the authority and the path becomes "/", so it is never
    // empty; pageAddress() relies on that.
    const std::string_view path = slash == std::string_view::npos ? "/" : text.substr(slash);
    // '?' and '#' are not path characters, so an address with a query or fragment is refused and
    // the link functions can append their own.
    if (!std::all_of(path.begin(), path.end(), isPathChar))
        return fail("the address's path has characters a URL cannot");
    address.path = std::string(path);
    address.hostHeader = std::string(authority);
    std::string_view port;
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos)
            return fail("the address's IPv6 host has no ']'");
        // For "[]" `close` is 1, which leaves `inside` empty, refused below.
        const std::string_view inside = authority.substr(1, close - 1);
        const bool hexOrColon = std::all_of(inside.begin(), inside.end(), [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') ||
                   c == ':' || c == '.';
        });
        if (inside.empty() || !hexOrColon)
            return fail("the address's IPv6 host is not one");
        address.host = std::string(inside);
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':')
                return fail("the address has something after its host");
            port = after.substr(1);
            if (port.empty())
                return fail("the address's port is empty");
        }
    } else {
        // The first colon ends the host, so an IPv6 address needs its brackets: "fe80::1" would
        // split into host "fe80" and port ":1", which is not digits.
        const std::size_t colon = authority.find(':');
        const std::string_view host = authority.substr(0, colon);
        if (host.empty())
            return fail("the address has no host");
        if (!std::all_of(host.begin(), host.end(), isHostChar))
            return fail("the address's host has characters a host name cannot");
        address.host = std::string(host);
        if (colon != std::string_view::npos) {
            port = authority.substr(colon + 1);
            if (port.empty())
                return fail("the address's port is empty");
        }
    }
    if (!port.empty()) {
        // The length is checked before std::stoul runs, so it sees five digits at most (99999) and
        // cannot throw or overflow.
        const bool digits = port.size() <= 5 && std::all_of(port.begin(), port.end(), [](char c) {
                                return c >= '0' && c <= '9';
                            });
        if (!digits || std::stoul(std::string(port)) == 0 ||
            std::stoul(std::string(port)) > 65535) {
            return fail("the address's port is not a number from 1 to 65535");
        }
        address.port = std::string(port);
    } else {
        // Empty here means that no colon was typed, since "host:" has already been refused.
        address.port = address.secure ? "443" : "80";
    }
    return address;
}

// Upper-cases and checks one character at a time: "k7qx2-m9rtw" becomes "K7QX2M9RTW". Empty or
// short input falls to the length check at the end.
std::optional<std::string> canonicalCode(std::string_view typed) {
    std::string code;
    for (std::size_t i = 0; i < typed.size(); ++i) {
        const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(typed[i])));
        // The dash is skipped only at the middle and only when the text is exactly one longer than
        // a code; elsewhere it is checked like any other character.
        if (c == '-' && i == kCodeLength / 2 && typed.size() == kCodeLength + 1)
            continue;
        if (kCodeAlphabet.find(c) == std::string_view::npos || code.size() == kCodeLength) {
            return std::nullopt;
        }
        code.push_back(c);
    }
    if (code.size() != kCodeLength)
        return std::nullopt;
    return code;
}

// Expects a canonical code: substr throws std::out_of_range when the code is shorter than half of
// kCodeLength.
std::string displayCode(const std::string& code) {
    return code.substr(0, kCodeLength / 2) + "-" + code.substr(kCodeLength / 2);
}

namespace {

// The page's own address: it is served where the WebSocket is, behind a
// proxy's path too.
std::string pageAddress(const ServerAddress& address) {
    // The closing slash makes "/play" into "/play/", so what the links append follows a directory
    // and not a file name.
    std::string path = address.path;
    if (path.back() != '/')
        path += '/';
    return std::string(address.secure ? "https://" : "http://") + address.hostHeader + path;
}

}  // namespace

// The code goes in the fragment, which a browser does not send in its HTTP request.
std::optional<std::string> inviteLink(std::string_view server, const std::string& code) {
    const std::optional<ServerAddress> address = parseServerAddress(server);
    if (!address)
        return std::nullopt;
    return pageAddress(*address) + "#" + displayCode(code);
}

std::optional<std::string> watchLink(std::string_view server, std::int64_t game) {
    const std::optional<ServerAddress> address = parseServerAddress(server);
    if (!address)
        return std::nullopt;
    // The page reads its options from its address, the server's own among them.
    std::string encoded;
    for (const char c : server) {
        const bool plain = std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' ||
                           c == '_' || c == '~';
        static const char* hex = "0123456789ABCDEF";
        encoded += plain ? std::string(1, c)
                         : std::string{'%', hex[static_cast<unsigned char>(c) >> 4],
                                       hex[static_cast<unsigned char>(c) & 15]};
    }
    return pageAddress(*address) + "?online=" + encoded + "&watch=" + std::to_string(game);
}

}  // namespace quill::online
