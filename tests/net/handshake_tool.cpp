// SPDX-License-Identifier: MIT
// A stand-in for another game in the tests: it speaks the handshake with any
// version and side, and prints what the other end said and how it closed.
//   handshake_tool join PORT VERSION    joins 127.0.0.1:PORT, answers the host's hello
//   handshake_tool host PORT VERSION    listens on PORT (0: any) as White, prints
//                                        "port N", and says hello to the first joiner
// Output lines: "hello VERSION SIDE" for the hello received, "closed REASON"
// when the other end closes (REASON a number, as ENet carried it), or
// "timeout" after ten seconds of nothing.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <variant>

#include "net/link.h"
#include "net/message.h"

using namespace quill;

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: handshake_tool join|host PORT VERSION\n");
        return 2;
    }
    const std::string role = argv[1];
    const auto port = static_cast<std::uint16_t>(std::atoi(argv[2]));
    const auto version = static_cast<std::uint16_t>(std::atoi(argv[3]));
    std::string why;
    auto link = role == "host" ? net::NetLink::host(port, &why)
                               : net::NetLink::join("127.0.0.1", port, &why);
    if (!link) {
        std::printf("failed %s\n", why.c_str());
        return 1;
    }
    if (role == "host") {
        std::printf("port %u\n", link->port());
        std::fflush(stdout);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        for (const net::LinkEvent& event : link->poll()) {
            switch (event.kind) {
                case net::LinkEvent::Kind::Connected:
                    if (role == "host") {
                        link->send(net::Channel::Reliable,
                                   net::encodeMessage(net::Hello{version, WhiteTurn}));
                    }
                    break;
                case net::LinkEvent::Kind::Received: {
                    const auto message = net::decodeMessage(event.bytes.data(), event.bytes.size());
                    const auto* hello = message ? std::get_if<net::Hello>(&*message) : nullptr;
                    if (hello == nullptr) {
                        std::printf("other message\n");
                        break;
                    }
                    std::printf("hello %u %s\n", hello->version, net::sideName(hello->side));
                    if (role == "join") {
                        const GamePhase side = hello->side == WhiteTurn ? BlackTurn : WhiteTurn;
                        link->send(net::Channel::Reliable,
                                   net::encodeMessage(net::Hello{version, side}));
                    }
                    break;
                }
                case net::LinkEvent::Kind::Closed:
                    std::printf("closed %d\n",
                                event.farewell ? static_cast<int>(*event.farewell) : -1);
                    return 0;
            }
            std::fflush(stdout);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::printf("timeout\n");
    return 1;
}
