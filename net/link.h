// SPDX-License-Identifier: MIT
#pragma once
// One end of a network game, on ENet: a host that waits for one opponent and
// turns away everyone after, or a joiner. ENet gives the reliable ordered
// channel, the unreliable sequenced one, the pings and the time-outs; this
// class only says who the opponent is and passes their datagrams on.
// Polled from the game's idle callback with a zero time-out: one thread, no locks.
// No GL, GLUT or SDL here.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct _ENetHost;
struct _ENetPeer;

namespace quill::net {

// The two channels: the handshake and the moves arrive, in order, on the
// first; the live drag state on the second, where only the newest counts.
enum class Channel : std::uint8_t { Reliable = 0, Live = 1 };

// Why a connection ended, carried by ENet's disconnect. A peer that is simply
// gone (killed, unplugged) is noticed by ENet's time-out and reads as Lost.
enum class Farewell : std::uint32_t { Lost = 0, Quit = 1, Busy = 2, Refused = 3 };

struct LinkEvent {
    enum class Kind { Connected, Received, Closed };
    Kind kind;
    Channel channel = Channel::Reliable;  // Received: where the datagram came
    std::vector<std::uint8_t> bytes;      // Received: the datagram, unread
    std::optional<Farewell> farewell;     // Closed: the reason, none when unknown
};

class NetLink {
public:
    // Listens on `port` of every interface (0: a free port the system picks).
    static std::unique_ptr<NetLink> host(std::uint16_t port, std::string* why);
    // Starts connecting to `hostName` (a name or an IPv4 address) at `port`.
    static std::unique_ptr<NetLink> join(const std::string& hostName, std::uint16_t port,
                                         std::string* why);
    // Says goodbye (Quit) to a connected opponent, waiting a moment for the answer.
    ~NetLink();
    NetLink(const NetLink&) = delete;
    NetLink& operator=(const NetLink&) = delete;

    bool isHost() const { return isHost_; }
    std::uint16_t port() const { return port_; }  // the port listened on or joined
    bool isConnected() const { return opponent_ != nullptr && connected_; }

    // Everything that happened since the last call, for the opponent alone;
    // never waits.
    std::vector<LinkEvent> poll();
    // Sends to the opponent at once; nothing without one.
    void send(Channel channel, const std::vector<std::uint8_t>& bytes);
    // Ends the connection with the opponent, telling them why.
    void close(Farewell farewell);
    // From now on a host turns every newcomer away.
    void stopAccepting() { accepting_ = false; }

private:
    NetLink(_ENetHost* host, bool isHost, std::uint16_t port);
    bool isAnyPeerLeft() const;

    _ENetHost* host_;
    _ENetPeer* opponent_ = nullptr;
    bool connected_ = false;
    bool isHost_;
    bool accepting_;
    std::uint16_t port_;
};

}  // namespace quill::net
