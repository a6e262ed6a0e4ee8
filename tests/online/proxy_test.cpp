// SPDX-License-Identifier: MIT
// A node behind haproxy as docs/ONLINE.md deploys it (plain HTTP here, no
// TLS): a client that writes its own X-Forwarded-For is still counted by
// the address haproxy saw.

#include <gtest/gtest.h>

#include "game_support.h"
#include "haproxy.h"
#include "raw_client.h"
#include "server/limits.h"

namespace quill::online::testing {
namespace {

TEST(Proxy, AClientsOwnForwardingHeaderMakesItNoNewClient) {
    TempFolder folder;
    ServerNode node(folder.path(), {"--trust-proxy", "--max-per-address=4"});
    const unsigned port = freePort();
    const auto config = writeHaproxyConfig(folder.path(), port, "", node.port());
    Haproxy haproxy(config, folder.path() / "haproxy.log");
    ASSERT_TRUE(listening(haproxy, port)) << textOf(folder.path() / "haproxy.log");

    // Each connection claims another address; haproxy adds the one it saw.
    auto enter = [&](RawClient& client, int forged) {
        const std::string claimed = "203.0.113." + std::to_string(forged);
        if (!client.open(port, "127.0.0.1", {{"X-Forwarded-For", claimed}}))
            return false;
        client.sendText(encode(Hello{}));
        return client.waitForText("welcome", kPatience);
    };
    std::vector<std::unique_ptr<RawClient>> held;
    for (int forged = 1; forged <= 4; ++forged) {
        held.push_back(std::make_unique<RawClient>());
        ASSERT_TRUE(enter(*held.back(), forged));
    }
    RawClient fifth;
    EXPECT_FALSE(enter(fifth, 5)) << "a fifth connection from one client got in";
    for (int guess = 0; guess < server::kFailedJoinsPerMinute; ++guess) {
        RawClient& guesser = *held[static_cast<std::size_t>(guess) % held.size()];
        guesser.sendText(encode(Join{"23456789A" + std::string(1, "BCDEFGHJKL"[guess])}));
        EXPECT_TRUE(guesser.waitForText("no-such-game", kPatience));
    }
    held.back()->sendText(encode(Join{"3456789ABC"}));
    EXPECT_TRUE(held.back()->waitForText("too-many-tries", kPatience));
}

}  // namespace
}  // namespace quill::online::testing
