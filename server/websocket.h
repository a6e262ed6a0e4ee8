// SPDX-License-Identifier: MIT
#pragma once
// The node's WebSocket side: a listener that accepts connections at the
// path "/" and one session object per connection, with its own read loop,
// write queue and timers; nothing else touches its socket. Plain HTTP
// requests on the same port get the browser build's files (web_files.h).
// Beast stays in websocket.cpp.

#include <memory>
#include <string>
#include <vector>

namespace boost::asio {
class io_context;
}

namespace quill::server {

class Hub;
class WebFiles;

struct ListenSettings {
    std::string address = "0.0.0.0";
    unsigned short port = 0;
    int connectionsPerAddress = 16;
    // Behind a reverse proxy: the client's address is the one the proxy
    // appended, the last of the last X-Forwarded-For field.
    bool trustProxy = false;
    // The page's public origins (--origin), as normalOrigin spells them: the
    // only names a page may use to open a game connection (origin.h).
    std::vector<std::string> origins;
};

class WebSocketServer {
public:
    // Binds and starts accepting; throws when the address cannot be bound.
    // `web` answers every request that is not an upgrade; it outlives the server.
    WebSocketServer(boost::asio::io_context& io, Hub& hub, const WebFiles& web,
                    const ListenSettings& settings);
    ~WebSocketServer();
    unsigned short port() const;
    // Stops accepting; the open connections stay until the hub closes them.
    void stop();

    struct Listener;  // defined with the sessions

private:
    std::shared_ptr<Listener> listener_;
};

}  // namespace quill::server
