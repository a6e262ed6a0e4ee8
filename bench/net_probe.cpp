// SPDX-License-Identifier: MIT
// The far end of the live drag benchmark: hosts a network game as White on a
// free port (printed as "port N"), makes White's first move as soon as the
// joiner has shaken hands, then notes when each of Black's drag states
// arrives. When Black leaves, or after 60 seconds, it prints how many pressed
// drag states came, over how long, and the median gap between two of them.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <variant>
#include <vector>

#include "net/link.h"
#include "net/message.h"

using namespace quill;
using Clock = std::chrono::steady_clock;

int main() {
    std::string why;
    auto link = net::NetLink::host(0, &why);
    if (!link) {
        std::printf("failed %s\n", why.c_str());
        return 1;
    }
    std::printf("port %u\n", link->port());
    std::fflush(stdout);
    std::vector<Clock::time_point> pressed;
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    bool open = true;
    while (open && Clock::now() < deadline) {
        for (const net::LinkEvent& event : link->poll()) {
            if (event.kind == net::LinkEvent::Kind::Connected) {
                link->send(event.connection, net::Channel::Reliable,
                           net::encodeMessage(net::Hello{net::kProtocolVersion, WhiteTurn}));
            } else if (event.kind == net::LinkEvent::Kind::Closed) {
                open = false;
            } else {
                const auto message = net::decodeMessage(event.bytes.data(), event.bytes.size());
                if (!message) {
                    continue;
                }
                if (std::holds_alternative<net::Hello>(*message)) {
                    link->accept(event.connection);
                    link->send(net::Channel::Reliable,
                               net::encodeMessage(net::Move{{{4, 4}, {4, 5}}}));
                } else if (const auto* drag = std::get_if<net::DragState>(&*message)) {
                    if (drag->pressed) {
                        pressed.push_back(Clock::now());
                    }
                }
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    if (pressed.size() < 2) {
        std::printf("no drag came\n");
        return 1;
    }
    std::vector<double> gaps;
    for (std::size_t i = 1; i < pressed.size(); ++i) {
        const auto gap = pressed[i] - pressed[i - 1];
        gaps.push_back(std::chrono::duration<double, std::milli>(gap).count());
    }
    std::sort(gaps.begin(), gaps.end());
    const double seconds = std::chrono::duration<double>(pressed.back() - pressed.front()).count();
    std::printf("drag states %zu over %.2f s: %.1f per second, median gap %.1f ms\n",
                pressed.size(), seconds, (pressed.size() - 1) / seconds, gaps[gaps.size() / 2]);
    return 0;
}
