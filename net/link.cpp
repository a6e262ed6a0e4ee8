// SPDX-License-Identifier: MIT
#include "net/link.h"

#include <enet/enet.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "net/message.h"

namespace quill::net {
namespace {

constexpr std::size_t kChannelCount = 2;
// Room for a few newcomers shaking hands at once, and to turn a few more away
// politely; more are not answered at all.
constexpr std::size_t kHostPeers = 8;
// ENet drops longer datagrams itself, before anything is allocated for them.
constexpr std::size_t kLargestDatagram = 64;
static_assert(kLargestDatagram >= kLongestMessage, "every message fits");
// What one peer may have waiting to be read, in message bytes: ENet refuses
// (and, on the reliable channel, has resent) whatever comes beyond it. A game
// has a handful of messages waiting; this is seconds of a drag at its fastest,
// and keeps a flood of tiny datagrams to a few hundred kilobytes.
constexpr std::size_t kMostWaitingBytes = 16 * 1024;
// A peer that stops answering is dropped after 5 to 10 seconds, by ENet's own pings.
constexpr enet_uint32 kTimeoutMinimumMs = 5000;
constexpr enet_uint32 kTimeoutMaximumMs = 10000;
constexpr enet_uint32 kGoodbyeWaitMs = 500;
constexpr enet_uint32 kGoodbyeStepMs = 10;

bool startEnet() {
    static const bool started = [] {
        if (enet_initialize() != 0) {
            return false;
        }
        std::atexit(enet_deinitialize);
        return true;
    }();
    return started;
}

template <typename T>
T refuse(std::string* why, std::string reason) {
    if (why != nullptr) {
        *why = std::move(reason);
    }
    return nullptr;
}

ENetHost* makeHost(const ENetAddress* address, std::size_t peers) {
    ENetHost* host = enet_host_create(address, peers, kChannelCount, 0, 0);
    if (host != nullptr) {
        host->maximumPacketSize = kLargestDatagram;
        host->maximumWaitingData = kMostWaitingBytes;
    }
    return host;
}

// Each peer of a live connection carries its number; a peer turned away or
// closed carries none, and whatever it still sends is dropped.
Connection connectionOf(const ENetPeer* peer) {
    return static_cast<Connection>(reinterpret_cast<std::uintptr_t>(peer->data));
}

void mark(ENetPeer* peer, Connection connection) {
    peer->data = reinterpret_cast<void*>(static_cast<std::uintptr_t>(connection));
}

// Every link of the process, for the goodbye at exit.
std::vector<NetLink*>& allLinks() {
    static auto* links = new std::vector<NetLink*>;  // outlives every exit handler
    return *links;
}

std::optional<Farewell> farewellOf(enet_uint32 data) {
    switch (data) {
        case static_cast<enet_uint32>(Farewell::Lost):
            return Farewell::Lost;
        case static_cast<enet_uint32>(Farewell::Quit):
            return Farewell::Quit;
        case static_cast<enet_uint32>(Farewell::Busy):
            return Farewell::Busy;
        case static_cast<enet_uint32>(Farewell::Refused):
            return Farewell::Refused;
        default:
            return std::nullopt;
    }
}

}  // namespace

NetLink::NetLink(ENetHost* host, bool isHost, std::uint16_t port)
    : host_(host), isHost_(isHost), accepting_(isHost), port_(port) {
    // A process that exits without ending its links (the toolkit gives up on
    // the display, say) still tells the opponent, so their seat is free at once.
    // Registered after ENet's own exit handler, so it runs before it.
    static const bool goodbyeRegistered = std::atexit(sayGoodbyeAtExit) == 0;
    (void)goodbyeRegistered;
    allLinks().push_back(this);
}

void NetLink::sayGoodbyeAtExit() {
    for (NetLink* link : allLinks()) {
        if (link->isConnected()) {
            enet_peer_disconnect_now(link->opponent_, static_cast<enet_uint32>(Farewell::Quit));
            link->opponent_ = nullptr;
            link->connected_ = false;
        }
    }
}

std::unique_ptr<NetLink> NetLink::host(std::uint16_t port, std::string* why) {
    if (!startEnet()) {
        return refuse<std::unique_ptr<NetLink>>(why, "the network library did not start");
    }
    ENetAddress address{};
    address.host = ENET_HOST_ANY;
    address.port = port;
    ENetHost* host = makeHost(&address, kHostPeers);
    if (host == nullptr) {
        return refuse<std::unique_ptr<NetLink>>(
            why, "cannot listen on UDP port " + std::to_string(port) + " (is it in use?)");
    }
    ENetAddress bound{};
    if (enet_socket_get_address(host->socket, &bound) == 0) {
        port = bound.port;
    }
    return std::unique_ptr<NetLink>(new NetLink(host, true, port));
}

std::unique_ptr<NetLink> NetLink::join(const std::string& hostName, std::uint16_t port,
                                       std::string* why) {
    if (!startEnet()) {
        return refuse<std::unique_ptr<NetLink>>(why, "the network library did not start");
    }
    ENetAddress address{};
    if (enet_address_set_host(&address, hostName.c_str()) != 0) {
        return refuse<std::unique_ptr<NetLink>>(why, "cannot find the host '" + hostName + "'");
    }
    address.port = port;
    ENetHost* host = makeHost(nullptr, 1);
    if (host == nullptr) {
        return refuse<std::unique_ptr<NetLink>>(why, "cannot open a UDP socket");
    }
    std::unique_ptr<NetLink> link(new NetLink(host, false, port));
    link->opponent_ = enet_host_connect(host, &address, kChannelCount, 0);
    if (link->opponent_ == nullptr) {
        return refuse<std::unique_ptr<NetLink>>(why, "cannot start a connection");
    }
    mark(link->opponent_, ++link->lastConnection_);
    enet_peer_timeout(link->opponent_, 0, kTimeoutMinimumMs, kTimeoutMaximumMs);
    return link;
}

NetLink::~NetLink() {
    if (isConnected()) {
        enet_peer_disconnect(opponent_, static_cast<enet_uint32>(Farewell::Quit));
    }
    // A moment for the goodbyes under way to be sent and answered.
    const enet_uint32 deadline = enet_time_get() + kGoodbyeWaitMs;
    ENetEvent event;
    while (isAnyPeerLeft() && enet_time_get() < deadline) {
        if (enet_host_service(host_, &event, kGoodbyeStepMs) > 0 &&
            event.type == ENET_EVENT_TYPE_RECEIVE) {
            enet_packet_destroy(event.packet);
        }
    }
    enet_host_destroy(host_);
    std::vector<NetLink*>& links = allLinks();
    links.erase(std::remove(links.begin(), links.end(), this), links.end());
}

bool NetLink::isAnyPeerLeft() const {
    for (std::size_t i = 0; i < host_->peerCount; ++i) {
        if (host_->peers[i].state != ENET_PEER_STATE_DISCONNECTED) {
            return true;
        }
    }
    return false;
}

ENetPeer* NetLink::peerOf(Connection connection) const {
    if (connection == 0) {
        return nullptr;
    }
    for (std::size_t i = 0; i < host_->peerCount; ++i) {
        if (connectionOf(&host_->peers[i]) == connection) {
            return &host_->peers[i];
        }
    }
    return nullptr;
}

std::vector<LinkEvent> NetLink::poll(std::size_t mostEvents) {
    std::vector<LinkEvent> events;
    ENetEvent event;
    for (std::size_t handled = 0; handled < mostEvents && enet_host_service(host_, &event, 0) > 0;
         ++handled) {
        const Connection connection = connectionOf(event.peer);
        switch (event.type) {
            case ENET_EVENT_TYPE_CONNECT:
                if (isHost_ && !accepting_) {
                    enet_peer_disconnect_now(event.peer, static_cast<enet_uint32>(Farewell::Busy));
                    mark(event.peer, 0);
                    break;
                }
                if (isHost_) {
                    mark(event.peer, ++lastConnection_);
                } else if (event.peer == opponent_) {
                    connected_ = true;
                }
                enet_peer_timeout(event.peer, 0, kTimeoutMinimumMs, kTimeoutMaximumMs);
                events.push_back({LinkEvent::Kind::Connected,
                                  connectionOf(event.peer),
                                  Channel::Reliable,
                                  {},
                                  {}});
                break;
            case ENET_EVENT_TYPE_RECEIVE:
                if (connection != 0) {
                    const std::uint8_t* data = event.packet->data;
                    events.push_back({LinkEvent::Kind::Received,
                                      connection,
                                      event.channelID == 0 ? Channel::Reliable : Channel::Live,
                                      {data, data + event.packet->dataLength},
                                      {}});
                }
                enet_packet_destroy(event.packet);
                break;
            case ENET_EVENT_TYPE_DISCONNECT:
                mark(event.peer, 0);
                if (event.peer == opponent_) {
                    opponent_ = nullptr;
                    connected_ = false;
                }
                if (connection != 0) {
                    events.push_back({LinkEvent::Kind::Closed,
                                      connection,
                                      Channel::Reliable,
                                      {},
                                      farewellOf(event.data)});
                }
                break;
            case ENET_EVENT_TYPE_NONE:
                break;
        }
    }
    return events;
}

void NetLink::send(Channel channel, const std::vector<std::uint8_t>& bytes) {
    if (isConnected()) {
        sendTo(opponent_, channel, bytes);
    }
}

void NetLink::send(Connection connection, Channel channel, const std::vector<std::uint8_t>& bytes) {
    if (ENetPeer* peer = peerOf(connection)) {
        sendTo(peer, channel, bytes);
    }
}

void NetLink::sendTo(ENetPeer* peer, Channel channel, const std::vector<std::uint8_t>& bytes) {
    const enet_uint32 flags = channel == Channel::Reliable ? ENET_PACKET_FLAG_RELIABLE : 0;
    ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), flags);
    if (packet == nullptr) {
        return;
    }
    if (enet_peer_send(peer, static_cast<enet_uint8>(channel), packet) != 0) {
        enet_packet_destroy(packet);
        return;
    }
    enet_host_flush(host_);
}

void NetLink::close(Farewell farewell) {
    if (opponent_ == nullptr) {
        return;
    }
    mark(opponent_, 0);
    if (connected_) {
        // Sent after whatever is queued, so a last message still arrives.
        enet_peer_disconnect_later(opponent_, static_cast<enet_uint32>(farewell));
        enet_host_flush(host_);
    } else {
        enet_peer_reset(opponent_);
    }
    opponent_ = nullptr;
    connected_ = false;
}

void NetLink::accept(Connection connection) {
    for (std::size_t i = 0; i < host_->peerCount; ++i) {
        ENetPeer* peer = &host_->peers[i];
        if (connectionOf(peer) == connection) {
            opponent_ = peer;
            connected_ = true;
        } else if (connectionOf(peer) != 0) {
            turnAway(connectionOf(peer), Farewell::Busy);
        }
    }
    accepting_ = false;
}

void NetLink::turnAway(Connection connection, Farewell farewell) {
    if (ENetPeer* peer = peerOf(connection)) {
        // Said once, without waiting for an answer: the peer is free at once.
        enet_peer_disconnect_now(peer, static_cast<enet_uint32>(farewell));
        mark(peer, 0);
    }
}

}  // namespace quill::net
