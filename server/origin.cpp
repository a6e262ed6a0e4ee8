// SPDX-License-Identifier: MIT
#include "server/origin.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cctype>

namespace quill::server {
namespace {

// The longest host name DNS allows.
constexpr std::size_t kLongestHostName = 253;

struct Origin {
    bool secure = false;
    std::string host;  // a name, an IPv4 address, or an IPv6 one in brackets
    std::string port;  // digits; empty for the scheme's default

    std::string spelt() const { return (secure ? "https://" : "http://") + host + port; }
};

bool isIPv4(const std::string& text) {
    in_addr address{};
    return inet_pton(AF_INET, text.c_str(), &address) == 1;
}

bool isIPv6(const std::string& text) {
    in6_addr address{};
    return inet_pton(AF_INET6, text.c_str(), &address) == 1;
}

bool nameCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.';
}

// SCHEME://HOST[:PORT], checked for form before anything is kept.
std::optional<Origin> parse(std::string_view text) {
    Origin origin;
    std::string lowered(text);
    for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string_view rest = lowered;
    if (rest.substr(0, 7) == "http://") {
        rest.remove_prefix(7);
    } else if (rest.substr(0, 8) == "https://") {
        origin.secure = true;
        rest.remove_prefix(8);
    } else {
        return std::nullopt;
    }
    std::size_t hostEnd = 0;
    if (!rest.empty() && rest.front() == '[') {
        hostEnd = rest.find(']');
        if (hostEnd == std::string_view::npos || !isIPv6(std::string(rest.substr(1, hostEnd - 1))))
            return std::nullopt;
        ++hostEnd;
    } else {
        hostEnd = std::min(rest.find(':'), rest.size());
        const std::string_view name = rest.substr(0, hostEnd);
        if (name.empty() || name.size() > kLongestHostName ||
            !std::all_of(name.begin(), name.end(), nameCharacter)) {
            return std::nullopt;
        }
    }
    origin.host = std::string(rest.substr(0, hostEnd));
    rest.remove_prefix(hostEnd);
    if (rest.empty())
        return origin;
    const std::string_view digits = rest.substr(1);
    if (rest.front() != ':' || digits.empty() || digits.size() > 5 ||
        digits.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    const int port = std::stoi(std::string(digits));
    if (port < 1 || port > 65535)
        return std::nullopt;
    if (port != (origin.secure ? 443 : 80))
        origin.port = ":" + std::to_string(port);
    return origin;
}

// A host no other site's name can be made to point at.
bool cannotBeRebound(const std::string& host) {
    if (host == "localhost")
        return true;
    if (host.front() == '[')
        return true;  // parse has checked it is an IPv6 address
    return isIPv4(host);
}

}  // namespace

std::optional<std::string> normalOrigin(std::string_view text) {
    if (!text.empty() && text.back() == '/')
        text.remove_suffix(1);
    const auto origin = parse(text);
    if (!origin)
        return std::nullopt;
    return origin->spelt();
}

bool fromOwnPage(const std::vector<std::string_view>& origins, std::string_view host,
                 const std::vector<std::string>& listed) {
    if (origins.empty())
        return true;
    if (origins.size() > 1)
        return false;
    // A browser sends an origin with no "/" after it; anything else is no page's.
    const auto origin = parse(origins.front());
    if (!origin)
        return false;
    const std::string spelt = origin->spelt();
    if (std::find(listed.begin(), listed.end(), spelt) != listed.end())
        return true;
    const auto own = parse((origin->secure ? "https://" : "http://") + std::string(host));
    if (!own || own->spelt() != spelt)
        return false;
    return listed.empty() || cannotBeRebound(origin->host);
}

}  // namespace quill::server
