// SPDX-License-Identifier: MIT
#pragma once
// One end of a network game, on ENet: a host that hears newcomers until it
// accepts one as its opponent and turns away everyone after, or a joiner.
// ENet gives the reliable ordered channel, the unreliable sequenced one, the
// pings and the time-outs; this class numbers each connection, passes on the
// datagrams of the live ones and drops everything from a connection once it
// is turned away or closed. Polled from the game's idle callback with a zero
// time-out, a bounded number of events at a time: one thread, no locks.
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

// Numbers each connection a link has had, from 1; 0 is none.
using Connection = std::uint32_t;

// The most ENet events one poll handles, so that a flood of datagrams cannot
// hold the window's idle callback: the rest wait for the next poll.
constexpr std::size_t kMostEventsPerPoll = 64;

struct LinkEvent {
    enum class Kind { Connected, Received, Closed };
    Kind kind;
    Connection connection = 0;            // the connection it happened on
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
    // True while there is an opponent: the one a host accepted, or the host
    // a joiner reached.
    bool isConnected() const { return opponent_ != nullptr && connected_; }
    // True while `connection` is open and not turned away.
    bool isLive(Connection connection) const { return peerOf(connection) != nullptr; }

    // What happened since the last call on the live connections, at most
    // `mostEvents` ENet events of it; never waits.
    std::vector<LinkEvent> poll(std::size_t mostEvents = kMostEventsPerPoll);
    // Sends to the opponent at once; nothing without one.
    void send(Channel channel, const std::vector<std::uint8_t>& bytes);
    // Sends on one live connection: a host's hello to a newcomer.
    void send(Connection connection, Channel channel, const std::vector<std::uint8_t>& bytes);
    // Ends the connection with the opponent, telling them why.
    void close(Farewell farewell);
    // A host: takes the newcomer on `connection` as the opponent, turns every
    // other newcomer away as Busy, and from now on every new one.
    void accept(Connection connection);
    // A host: ends a newcomer's connection at once, telling them why; its
    // seat is free the moment this returns.
    void turnAway(Connection connection, Farewell farewell);

private:
    NetLink(_ENetHost* host, bool isHost, std::uint16_t port);
    bool isAnyPeerLeft() const;
    _ENetPeer* peerOf(Connection connection) const;
    void sendTo(_ENetPeer* peer, Channel channel, const std::vector<std::uint8_t>& bytes);
    static void sayGoodbyeAtExit();

    _ENetHost* host_;
    _ENetPeer* opponent_ = nullptr;
    bool connected_ = false;
    bool isHost_;
    bool accepting_;
    std::uint16_t port_;
    Connection lastConnection_ = 0;
};

}  // namespace quill::net
