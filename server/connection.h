// SPDX-License-Identifier: MIT
#pragma once
// What the hub needs of one client connection. The WebSocket session
// provides it; tests can provide it without a network.

#include <cstdint>
#include <string>

namespace quill::server {

class Connection {
public:
    virtual ~Connection() = default;
    // Queues one text frame.
    virtual void send(const std::string& text) = 0;
    // Closes with a close frame once the queued frames are written; `policy`
    // marks a breach of the rules (close code 1008) rather than a plain close.
    virtual void close(bool policy) = 0;
    // The client has said hello: its hello timer stops.
    virtual void greeted() = 0;
    virtual std::uint64_t number() const = 0;
    // The key the per-address limits count the client under (an IPv6
    // client's /64, server/client_address.h); not for log lines.
    virtual const std::string& address() const = 0;
    // The connection's lag, one way, as last measured (half a ping's round
    // trip); zero until then.
    virtual std::int64_t lagMs() const { return 0; }
};

}  // namespace quill::server
