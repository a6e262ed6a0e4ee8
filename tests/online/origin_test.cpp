// SPDX-License-Identifier: MIT
// Which pages may open a game connection, as tables: the forms --origin
// takes, and an upgrade's Origin fields against its Host and the listed
// origins.

#include "server/origin.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quill::server {
namespace {

// Checks two pure functions against tables of literal inputs, with no server or socket involved.
// The first table pins the one spelling each accepted origin is reduced to, or its refusal; the
// second feeds an upgrade's Origin fields and Host through the page check twice, with an empty
// list and with one listed origin. The tests share no state, so a new rule is covered by adding a
// row. Expectations do not stop the loop, so one run reports every row that fails.
TEST(NormalOrigin, TakesASchemeAHostAndAPortOnly) {
    struct Case {
        // Owns its characters because the 254-letter host is built at run time; a view of that
        // temporary would dangle once the array is initialised.
        std::string text;
        // Empty when the text must be refused.
        std::optional<std::string> spelt;
    };
    // Scheme and host come out in lower case, and a single closing slash is dropped. A port is
    // dropped only when it is the default of its own scheme: 443 vanishes after https but stays
    // after http.
    const Case cases[] = {
        {"https://games.example.org", "https://games.example.org"},
        {"https://games.example.org/", "https://games.example.org"},
        {"HTTPS://Games.Example.ORG", "https://games.example.org"},
        {"https://games.example.org:443", "https://games.example.org"},
        {"http://games.example.org:80", "http://games.example.org"},
        {"http://games.example.org:443", "http://games.example.org:443"},
        {"http://192.0.2.7:27316", "http://192.0.2.7:27316"},
        {"http://[2001:DB8::1]:27316", "http://[2001:db8::1]:27316"},
        {"http://localhost:27316", "http://localhost:27316"},
        {"", std::nullopt},
        {"games.example.org", std::nullopt},
        {"ws://games.example.org", std::nullopt},
        {"ftp://games.example.org", std::nullopt},
        {"https://", std::nullopt},
        {"https://games.example.org/play", std::nullopt},
        {"https://games.example.org//", std::nullopt},
        {"https://games.example.org?x", std::nullopt},
        {"https://user@games.example.org", std::nullopt},
        {"https://games.example.org:", std::nullopt},
        {"https://games.example.org:0", std::nullopt},
        {"https://games.example.org:65536", std::nullopt},
        {"https://games.example.org:+80", std::nullopt},
        {"https://games.example.org:080808", std::nullopt},
        {"https://games example.org", std::nullopt},
        {"https://[2001:db8::1", std::nullopt},
        {"https://[not-an-address]", std::nullopt},
        {"https://" + std::string(254, 'a'), std::nullopt},
        {"null", std::nullopt},
    };
    // The quotes keep the empty text visible in a failure message.
    for (const Case& c : cases) EXPECT_EQ(normalOrigin(c.text), c.spelt) << "'" << c.text << "'";
}

TEST(FromOwnPage, AnOriginIsTheNodesOwnByItsHostOrItsListing) {
    const std::vector<std::string> none;
    // Already in normal form, as the first table spells it.
    const std::vector<std::string> listed = {"https://games.example.org"};
    struct Case {
        const char* what;
        // One entry per Origin field, so an empty list means the header was absent; two fields are
        // refused even when identical.
        std::vector<std::string_view> origins;
        std::string_view host;
        bool takenUnlisted;  // with no --origin
        bool takenListed;    // with --origin=https://games.example.org
    };
    const Case cases[] = {
        {"no Origin: no page", {}, "anything", true, true},
        {"its own address", {"http://192.0.2.7:27316"}, "192.0.2.7:27316", true, true},
        {"its own address, any case", {"HTTP://192.0.2.7:27316"}, "192.0.2.7:27316", true, true},
        {"over TLS, the default port in the Host",
         {"https://192.0.2.7"},
         "192.0.2.7:443",
         true,
         true},
        {"IPv6", {"http://[2001:db8::1]:27316"}, "[2001:DB8::1]:27316", true, true},
        {"localhost", {"http://localhost:27316"}, "localhost:27316", true, true},
        {"its public name", {"https://games.example.org"}, "games.example.org", true, true},
        {"listed, the Host rewritten",
         {"https://games.example.org"},
         "127.0.0.1:27316",
         false,
         true},
        {"listed over plain http", {"http://games.example.org"}, "127.0.0.1:27316", false, false},
        {"a name pointed at the node",
         {"http://rebound.example:27316"},
         "rebound.example:27316",
         true,
         false},
        {"another port", {"http://192.0.2.7:8080"}, "192.0.2.7:27316", false, false},
        {"another site", {"https://evil.example"}, "192.0.2.7:27316", false, false},
        {"another site naming the node's address",
         {"https://evil.example"},
         "evil.example",
         true,
         false},
        {"no Host", {"http://192.0.2.7:27316"}, "", false, false},
        {"a Host with more in it", {"http://192.0.2.7"}, "192.0.2.7/x", false, false},
        {"a sandboxed page", {"null"}, "192.0.2.7:27316", false, false},
        {"a path after it", {"http://192.0.2.7:27316/"}, "192.0.2.7:27316", false, false},
        {"two fields",
         {"http://192.0.2.7:27316", "http://192.0.2.7:27316"},
         "192.0.2.7:27316",
         false,
         false},
        {"one field, two origins",
         {"http://192.0.2.7:27316 https://evil.example"},
         "192.0.2.7:27316",
         false,
         false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fromOwnPage(c.origins, c.host, none), c.takenUnlisted) << c.what;
        EXPECT_EQ(fromOwnPage(c.origins, c.host, listed), c.takenListed) << c.what << ", listed";
    }
}

}  // namespace
}  // namespace quill::server
