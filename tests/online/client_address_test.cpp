// SPDX-License-Identifier: MIT
// The per-address limit key and the reader of the proxy's X-Forwarded-For,
// each a table of addresses and what they count as.

#include "server/client_address.h"

#include <gtest/gtest.h>

namespace quill::server {
namespace {

TEST(LimitKey, IPv6NeighboursShareTheirSlash64) {
    struct Case {
        const char* address;
        const char* key;
    };
    const Case cases[] = {
        {"192.0.2.1", "192.0.2.1"},
        {"192.0.2.2", "192.0.2.2"},
        {"::ffff:192.0.2.1", "192.0.2.1"},  // an IPv4 client on a dual-stack socket
        {"2001:db8:1:2:3:4:5:6", "2001:db8:1:2::/64"},
        {"2001:db8:1:2::ffff", "2001:db8:1:2::/64"},
        {"2001:DB8:1:2::1", "2001:db8:1:2::/64"},
        {"2001:db8:1:3::1", "2001:db8:1:3::/64"},
        {"2001:db8::1", "2001:db8::/64"},
        {"::1", "::/64"},
        {"fe80::1%eth0", "fe80::/64"},
        {"fe80::2%2", "fe80::/64"},
        {"unknown", "unknown"},  // no address: counted as the text it is
        {"", ""},
        {"2001:db8:1:2::/64", "2001:db8:1:2::/64"},
    };
    for (const Case& c : cases) EXPECT_EQ(limitKey(c.address), c.key) << c.address;
}

TEST(ForwardedClient, OnlyTheAddressTheProxyAppendedCounts) {
    using Fields = std::vector<std::string_view>;
    struct Case {
        Fields fields;
        std::optional<std::string> client;
    };
    const std::string overlong(5000, '1');
    const Case cases[] = {
        {{}, std::nullopt},
        {{"198.51.100.1"}, "198.51.100.1"},
        // The client's own field comes first; the proxy adds its own after it.
        {{"203.0.113.7", "198.51.100.1"}, "198.51.100.1"},
        {{"203.0.113.7, 198.51.100.2"}, "198.51.100.2"},
        {{"10.0.0.1", "203.0.113.7,198.51.100.2 \t"}, "198.51.100.2"},
        {{"2001:DB8::1"}, "2001:db8::1"},
        {{"203.0.113.7", "::ffff:198.51.100.3"}, "::ffff:198.51.100.3"},
        // Anything but one bare address: the proxy's address counts instead.
        {{"198.51.100.1:443"}, std::nullopt},
        {{"[2001:db8::1]"}, std::nullopt},
        {{"unknown"}, std::nullopt},
        {{"198.51.100.1", "unknown"}, std::nullopt},
        {{"198.51.100.1, "}, std::nullopt},
        {{""}, std::nullopt},
        {{"198.51.100.256"}, std::nullopt},
        {{"198.51.100.01"}, std::nullopt},
        {{"198.51.100.1 203.0.113.7"}, std::nullopt},
        {{"fe80::1%eth0"}, std::nullopt},
        {{overlong}, std::nullopt},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const auto field : c.fields) shown += "[" + std::string(field) + "]";
        EXPECT_EQ(forwardedClient(c.fields), c.client) << shown;
    }
}

}  // namespace
}  // namespace quill::server
