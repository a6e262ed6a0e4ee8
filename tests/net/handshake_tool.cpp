// SPDX-License-Identifier: MIT
// A stand-in for another game in the tests, or for a stranger at its port.
//   handshake_tool join PORT VERSION    joins 127.0.0.1:PORT, answers the host's hello
//   handshake_tool host PORT VERSION    listens on PORT (0: any) as White, prints
//                                        "port N", and says hello to the first joiner
//   handshake_tool flood PORT SECONDS hello|silent
//                                        joins and sends drag states as fast as it can,
//                                        after its hello or without one; joins again
//                                        whenever it is closed, until SECONDS are over
//   handshake_tool storm PORT SECONDS SEED
//                                        several strangers at once for SECONDS: connects
//                                        that say nothing, or something refused, or leave
//                                        at once, and random datagrams; a good hello
//                                        only after a move the host refuses
// Output lines for join and host: "hello VERSION SIDE" for the hello received,
// "closed REASON" when the other end closes (REASON a number, as ENet carried
// it), or "timeout" after ten seconds of nothing. flood and storm end with a
// line of counts.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "net/link.h"
#include "net/message.h"

using namespace quill;
using Clock = std::chrono::steady_clock;

namespace {

std::unique_ptr<net::NetLink> joinLocal(std::uint16_t port) {
    std::string why;
    auto link = net::NetLink::join("127.0.0.1", port, &why);
    if (!link) {
        std::printf("failed %s\n", why.c_str());
        std::exit(1);
    }
    return link;
}

// Polls until the host's hello has come (true) or the link is closed or
// the time is up (false).
bool awaitHello(net::NetLink& link, Clock::time_point deadline) {
    while (Clock::now() < deadline) {
        for (const net::LinkEvent& event : link.poll()) {
            if (event.kind == net::LinkEvent::Kind::Closed) {
                return false;
            }
            if (event.kind == net::LinkEvent::Kind::Received) {
                const auto message = net::decodeMessage(event.bytes.data(), event.bytes.size());
                if (message && std::holds_alternative<net::Hello>(*message)) {
                    return true;
                }
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

std::vector<std::uint8_t> ourHello(std::uint16_t version = net::kProtocolVersion,
                                   GamePhase side = BlackTurn) {
    return net::encodeMessage(net::Hello{version, side});
}

int flood(std::uint16_t port, int seconds, bool sayHello) {
    const Clock::time_point end = Clock::now() + std::chrono::seconds(seconds);
    long sent = 0;
    int connections = 0;
    int refused = 0;
    const std::vector<std::uint8_t> drag =
        net::encodeMessage(net::DragState{true, {4, 4}, 100, 200});
    while (Clock::now() < end) {
        auto link = joinLocal(port);
        ++connections;
        if (!awaitHello(*link, end)) {
            continue;
        }
        if (sayHello) {
            link->send(net::Channel::Reliable, ourHello());
        }
        bool open = true;
        while (open && Clock::now() < end) {
            for (int i = 0; i < 1000; ++i) {
                link->send(net::Channel::Live, drag);
                ++sent;
            }
            for (const net::LinkEvent& event : link->poll(1000)) {
                if (event.kind == net::LinkEvent::Kind::Closed) {
                    open = false;
                    refused += event.farewell == net::Farewell::Refused ? 1 : 0;
                }
            }
        }
    }
    std::printf("flood: %ld drag states on %d connections, %d refused\n", sent, connections,
                refused);
    return 0;
}

// One stranger of the storm: it connects, does one hostile thing, and comes
// back when it is closed or has waited long enough.
struct Stranger {
    std::unique_ptr<net::NetLink> link;
    Clock::time_point until;
    bool spoke = false;
};

std::vector<std::uint8_t> hostileMessage(std::mt19937& random) {
    switch (random() % 7) {
        case 0:
            return net::encodeMessage(net::Move{{{4, 4}, {4, 5}}});
        case 1:
            return ourHello(net::kProtocolVersion + 1);  // another version
        case 2:
            return ourHello(net::kProtocolVersion, WhiteTurn);  // the host's own side
        case 3:
            return net::encodeMessage(net::DragState{true, {4, 4}, 10, 10});
        case 4:
            return {'H', 'Q', 'U', 'I'};  // cut short
        default: {
            std::vector<std::uint8_t> junk(random() % 20);
            for (std::uint8_t& byte : junk) {
                byte = static_cast<std::uint8_t>(random());
            }
            return junk;
        }
    }
}

int storm(std::uint16_t port, int seconds, unsigned seed) {
    std::mt19937 random(seed);
    const Clock::time_point end = Clock::now() + std::chrono::seconds(seconds);
    const int udp = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::vector<Stranger> strangers(3);
    long connects = 0;
    long messages = 0;
    long datagrams = 0;
    long closes = 0;
    while (Clock::now() < end) {
        const Clock::time_point now = Clock::now();
        for (Stranger& stranger : strangers) {
            if (!stranger.link || now > stranger.until) {
                stranger.link.reset();  // a goodbye, if it was still open
                stranger.link = joinLocal(port);
                stranger.until = now + std::chrono::milliseconds(random() % 7000);
                stranger.spoke = random() % 4 == 0;  // some never say anything
                ++connects;
            }
            for (const net::LinkEvent& event : stranger.link->poll(100)) {
                if (event.kind == net::LinkEvent::Kind::Closed) {
                    ++closes;
                    stranger.until = now;
                } else if (event.kind == net::LinkEvent::Kind::Received && !stranger.spoke) {
                    stranger.spoke = true;
                    if (random() % 4 == 0) {
                        // A move, refused, and then the hello a game would accept.
                        stranger.link->send(net::Channel::Reliable,
                                            net::encodeMessage(net::Move{{{4, 4}, {4, 5}}}));
                        stranger.link->send(net::Channel::Reliable, ourHello());
                        messages += 2;
                        continue;
                    }
                    const int burst = random() % 3 == 0 ? 500 : 1;
                    const net::Channel channel =
                        random() % 2 == 0 ? net::Channel::Reliable : net::Channel::Live;
                    for (int i = 0; i < burst; ++i) {
                        stranger.link->send(channel, hostileMessage(random));
                        ++messages;
                    }
                }
            }
        }
        // Random datagrams at the port, a few hundred a second.
        for (int i = 0; i < 5; ++i) {
            std::uint8_t junk[1400];
            const std::size_t size = random() % sizeof junk;
            for (std::size_t k = 0; k < size; ++k) {
                junk[k] = static_cast<std::uint8_t>(random());
            }
            ::sendto(udp, junk, size, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
            ++datagrams;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::close(udp);
    std::printf(
        "storm: %ld connects, %ld hostile messages, %ld random datagrams, %ld closed by the host\n",
        connects, messages, datagrams, closes);
    return 0;
}

int handshake(const std::string& role, std::uint16_t port, std::uint16_t version) {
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
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < deadline) {
        for (const net::LinkEvent& event : link->poll()) {
            switch (event.kind) {
                case net::LinkEvent::Kind::Connected:
                    if (role == "host") {
                        link->send(event.connection, net::Channel::Reliable,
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
                        link->send(net::Channel::Reliable, ourHello(version, side));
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

}  // namespace

int main(int argc, char** argv) {
    const std::string role = argc > 2 ? argv[1] : "";
    const auto port = static_cast<std::uint16_t>(argc > 2 ? std::atoi(argv[2]) : 0);
    if ((role == "join" || role == "host") && argc == 4) {
        return handshake(role, port, static_cast<std::uint16_t>(std::atoi(argv[3])));
    }
    if (role == "flood" && argc == 5) {
        return flood(port, std::atoi(argv[3]), std::string(argv[4]) == "hello");
    }
    if (role == "storm" && argc == 5) {
        return storm(port, std::atoi(argv[3]), static_cast<unsigned>(std::atoi(argv[4])));
    }
    std::fprintf(stderr,
                 "usage: handshake_tool join|host PORT VERSION | "
                 "flood PORT SECONDS hello|silent | storm PORT SECONDS SEED\n");
    return 2;
}
