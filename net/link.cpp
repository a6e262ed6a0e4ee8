// SPDX-License-Identifier: MIT
#include "net/link.h"

#include <enet/enet.h>

#include <cstdlib>
#include <utility>

#include "net/message.h"

namespace quill::net {
namespace {

constexpr std::size_t kChannelCount = 2;
// One opponent, and room to turn a few newcomers away politely at once; more
// are not answered at all.
constexpr std::size_t kHostPeers = 4;
// ENet drops longer datagrams itself, before anything is allocated for them.
constexpr std::size_t kLargestDatagram = 64;
static_assert(kLargestDatagram >= kLongestMessage, "every message fits");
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
    }
    return host;
}

std::optional<Farewell> farewellOf(enet_uint32 data) {
    switch (data) {
        case static_cast<enet_uint32>(Farewell::Lost): return Farewell::Lost;
        case static_cast<enet_uint32>(Farewell::Quit): return Farewell::Quit;
        case static_cast<enet_uint32>(Farewell::Busy): return Farewell::Busy;
        case static_cast<enet_uint32>(Farewell::Refused): return Farewell::Refused;
        default: return std::nullopt;
    }
}

}  // namespace

NetLink::NetLink(ENetHost* host, bool isHost, std::uint16_t port)
    : host_(host), isHost_(isHost), accepting_(isHost), port_(port) {}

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
}

bool NetLink::isAnyPeerLeft() const {
    for (std::size_t i = 0; i < host_->peerCount; ++i) {
        if (host_->peers[i].state != ENET_PEER_STATE_DISCONNECTED) {
            return true;
        }
    }
    return false;
}

std::vector<LinkEvent> NetLink::poll() {
    std::vector<LinkEvent> events;
    ENetEvent event;
    while (enet_host_service(host_, &event, 0) > 0) {
        switch (event.type) {
            case ENET_EVENT_TYPE_CONNECT:
                if (isHost_ && (opponent_ != nullptr || !accepting_)) {
                    enet_peer_disconnect(event.peer, static_cast<enet_uint32>(Farewell::Busy));
                    break;
                }
                opponent_ = event.peer;
                connected_ = true;
                enet_peer_timeout(opponent_, 0, kTimeoutMinimumMs, kTimeoutMaximumMs);
                events.push_back({LinkEvent::Kind::Connected, Channel::Reliable, {}, {}});
                break;
            case ENET_EVENT_TYPE_RECEIVE:
                if (event.peer == opponent_ && connected_) {
                    const std::uint8_t* data = event.packet->data;
                    events.push_back({LinkEvent::Kind::Received,
                                      event.channelID == 0 ? Channel::Reliable : Channel::Live,
                                      {data, data + event.packet->dataLength},
                                      {}});
                }
                enet_packet_destroy(event.packet);
                break;
            case ENET_EVENT_TYPE_DISCONNECT:
                if (event.peer == opponent_) {
                    opponent_ = nullptr;
                    connected_ = false;
                    events.push_back({LinkEvent::Kind::Closed, Channel::Reliable, {},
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
    if (!isConnected()) {
        return;
    }
    const enet_uint32 flags = channel == Channel::Reliable ? ENET_PACKET_FLAG_RELIABLE : 0;
    ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), flags);
    if (packet == nullptr) {
        return;
    }
    if (enet_peer_send(opponent_, static_cast<enet_uint8>(channel), packet) != 0) {
        enet_packet_destroy(packet);
        return;
    }
    enet_host_flush(host_);
}

void NetLink::close(Farewell farewell) {
    if (opponent_ == nullptr) {
        return;
    }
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

}  // namespace quill::net
