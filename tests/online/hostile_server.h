// SPDX-License-Identifier: MIT
#pragma once
// A WebSocket server in the test's own process, on a free loopback port, that
// answers the opening as a node would and then does one hostile thing: a
// frame sent again and again (a drip, or a flood as fast as the client takes
// it), or pings as fast as it can. It takes one connection after another, so a
// client that reconnects meets the same server. Stopped, its thread joined,
// however the test ends.

#include <sys/socket.h>

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "online/protocol.h"

namespace quill::online::testing {

// What the server does once the client has asked for its game.
struct HostileBehaviour {
    std::vector<std::string> onSeek;    // frames in answer to seek (or create, join, watch)
    std::vector<std::string> onResume;  // frames in answer to resume
    // Then, on either: `frame` again and again, every `every` (0: as fast as
    // the client takes it), for `lasting`; pings instead when `pings`.
    std::string frame;
    std::chrono::milliseconds every{0};
    std::chrono::milliseconds lasting{0};
    bool pings = false;
};

class HostileServer {
public:
    explicit HostileServer(HostileBehaviour behaviour)
        : behaviour_(std::move(behaviour)),
          acceptor_(io_, {boost::asio::ip::make_address("127.0.0.1"), 0}) {
        thread_ = std::thread([this] { serve(); });
    }
    ~HostileServer() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
            // Wakes the thread in accept, read or write.
            ::shutdown(acceptor_.native_handle(), SHUT_RDWR);
            if (connection_ >= 0)
                ::shutdown(connection_, SHUT_RDWR);
        }
        wake_.notify_all();
        thread_.join();
    }
    HostileServer(const HostileServer&) = delete;
    HostileServer& operator=(const HostileServer&) = delete;

    std::string address() const {
        return "ws://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port());
    }
    // Frames or pings of the hostile stream that went out.
    long sent() const { return sent_; }
    // When each connection was taken, in order.
    std::vector<std::chrono::steady_clock::time_point> accepted() {
        std::lock_guard<std::mutex> lock(mutex_);
        return accepted_;
    }

private:
    using Socket = boost::asio::ip::tcp::socket;
    using Stream = boost::beast::websocket::stream<Socket>;

    void serve() {
        while (!stopped()) {
            Socket socket(io_);
            boost::beast::error_code ec;
            acceptor_.accept(socket, ec);
            if (ec)
                continue;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (stopping_)
                    return;
                connection_ = socket.native_handle();
                accepted_.push_back(std::chrono::steady_clock::now());
            }
            Stream ws(std::move(socket));
            play(ws, ec);
            std::lock_guard<std::mutex> lock(mutex_);
            connection_ = -1;
        }
    }

    // One connection, until it fails or the server stops; ec says why it ended.
    void play(Stream& ws, boost::beast::error_code& ec) {
        ws.accept(ec);
        boost::beast::flat_buffer buffer;
        auto heard = [&]() -> std::optional<ClientMessage> {
            buffer.consume(buffer.size());
            ws.read(buffer, ec);
            if (ec)
                return std::nullopt;
            return decodeClientMessage(boost::beast::buffers_to_string(buffer.data()));
        };
        auto say = [&](const std::string& frame) {
            ws.text(true);
            ws.write(boost::asio::buffer(frame), ec);
        };
        if (ec || !heard())
            return;
        say(encode(ServerMessage(Welcome{})));
        const auto request = heard();
        if (!request)
            return;
        for (const std::string& frame :
             std::holds_alternative<Resume>(*request) ? behaviour_.onResume : behaviour_.onSeek) {
            if (!ec)
                say(frame);
        }
        const auto until = std::chrono::steady_clock::now() + behaviour_.lasting;
        while (!ec && !stopped() && std::chrono::steady_clock::now() < until) {
            if (behaviour_.pings) {
                ws.ping({}, ec);
            } else {
                say(behaviour_.frame);
            }
            if (!ec)
                ++sent_;
            if (behaviour_.every.count() > 0) {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait_for(lock, behaviour_.every, [this] { return stopping_; });
            }
        }
        // Then silence, the connection kept, until the client goes.
        while (!ec && !stopped()) heard();
    }

    bool stopped() {
        std::lock_guard<std::mutex> lock(mutex_);
        return stopping_;
    }

    HostileBehaviour behaviour_;
    boost::asio::io_context io_;
    boost::asio::ip::tcp::acceptor acceptor_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    int connection_ = -1;
    std::vector<std::chrono::steady_clock::time_point> accepted_;
    std::atomic<long> sent_{0};
};

}  // namespace quill::online::testing
