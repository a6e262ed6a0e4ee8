// SPDX-License-Identifier: MIT
#pragma once
// The headless client of online play: one WebSocket connection to a
// quillmere-server node, polled from the caller's own loop (the desktop
// game's idle callback) or waited on (tests and the load benchmark). Every
// frame the server sends is decoded and checked before it is handed on; a
// frame that is not a message ends the connection. No GL here.

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "online/protocol.h"

namespace quill::online {

// However fast a server sends, one poll() runs at most this many handlers,
// so a frame is never held up.
constexpr std::size_t kHandlersPerPoll = 256;
// Messages read but not yet handed on. With this many waiting the client
// reads no more until they are taken, so TCP holds the server back instead
// of the client's memory growing; poll() hands on at most this many.
constexpr std::size_t kLongestInbox = 64;

class OnlineClient {
public:
    OnlineClient();
    ~OnlineClient();
    OnlineClient(const OnlineClient&) = delete;
    OnlineClient& operator=(const OnlineClient&) = delete;

    // For wss:// addresses: the certificate authorities in this PEM file are
    // trusted as well as the system's (a private server's own). Checking is
    // never off; a file that cannot be read fails the next connection.
    void trustCertificates(const std::string& file);

    // Connects to "ws://HOST[:PORT][/PATH]" or "wss://..." (online/address.h)
    // and says nothing yet; false, with the reason in `why`, when it cannot
    // within `timeout`. A client that was connected before starts afresh.
    bool connect(const std::string& address, std::chrono::milliseconds timeout,
                 std::string* why = nullptr);
    // The same without waiting: poll() takes it on. While isConnecting(),
    // nothing can be sent; once it is done the client isOpen(), or not and
    // closeReason() says why.
    void startConnect(const std::string& address,
                      std::chrono::milliseconds timeout = std::chrono::seconds(8));
    bool isConnecting() const;

    void send(const ClientMessage& message);
    // The live drag, at most about 30 a second; the newest one wins.
    void sendDrag(const Drag& drag);
    // Any frame at all, for tests of what the server does with bad ones.
    void sendFrame(const std::string& payload, bool binary = false);

    // Does the network work that is ready, without waiting; the messages
    // that came (at most kLongestInbox).
    std::vector<ServerMessage> poll();
    // Waits up to `timeout` for the next message; nothing when none came or the connection ended.
    std::optional<ServerMessage> next(std::chrono::milliseconds timeout);

    bool isOpen() const;
    // Once closed: the close code the server gave (0 when none) and why it ended.
    int closeCode() const;
    const std::string& closeReason() const;
    // Sends a close frame and waits briefly for the server's.
    void close();
    // Ends the connection at once with no close frame, as a lost network
    // does. The client may connect again.
    void drop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace quill::online
