// SPDX-License-Identifier: MIT
#pragma once
// What the headless client never does, for tests of a node's listener: a
// WebSocket connection from a chosen loopback address, with request fields
// of the test's choosing (a forged X-Forwarded-For), a small receive
// buffer, and frames written byte for byte; and a bare TCP connection that
// sends half an upgrade request and waits.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace quill::online::testing {

// A client frame of `opcode` with no payload, masked as a client's must be.
inline std::string emptyFrame(unsigned char opcodeByte) {
    return std::string{static_cast<char>(opcodeByte), '\x80', 0, 0, 0, 0};
}
// The first byte of a frame: FIN and the opcode.
constexpr unsigned char kFirstFragment = 0x01;  // text, more to come
constexpr unsigned char kContinuation = 0x00;   // more to come
constexpr unsigned char kPing = 0x89;
constexpr unsigned char kPong = 0x8a;

class RawClient {
public:
    using Fields = std::vector<std::pair<std::string, std::string>>;

    // Connects to the node's port from `from` and upgrades, adding `fields`
    // to the request; false, with the reason in `why`, when it cannot.
    // `receiveBuffer` (bytes, 0 for the default) is set before connecting.
    bool open(unsigned port, const std::string& from = "127.0.0.1", const Fields& fields = {},
              int receiveBuffer = 0, std::string* why = nullptr) {
        namespace asio = boost::asio;
        namespace websocket = boost::beast::websocket;
        using tcp = asio::ip::tcp;
        boost::beast::error_code ec;
        auto& socket = ws_.next_layer();
        socket.open(tcp::v4(), ec);
        if (receiveBuffer > 0)
            socket.set_option(asio::socket_base::receive_buffer_size(receiveBuffer), ec);
        socket.bind(tcp::endpoint(asio::ip::make_address(from), 0), ec);
        socket.connect(
            tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)),
            ec);
        if (ec) {
            if (why)
                *why = "connect: " + ec.message();
            return false;
        }
        ws_.set_option(
            websocket::stream_base::decorator([fields](websocket::request_type& request) {
                for (const auto& [name, value] : fields) request.insert(name, value);
            }));
        bool done = false;
        const std::string host =
            hostField.empty() ? "127.0.0.1:" + std::to_string(port) : hostField;
        ws_.async_handshake(answer_, host, "/", [&](boost::beast::error_code error) {
            ec = error;
            done = true;
        });
        run([&] { return done; });
        if (!done || ec) {
            if (why)
                *why = "handshake: " + (done ? ec.message() : std::string("no answer"));
            return false;
        }
        open_ = true;
        return true;
    }

    void sendText(const std::string& text) {
        bool done = false;
        ws_.text(true);
        ws_.async_write(boost::asio::buffer(text),
                        [&](boost::beast::error_code, std::size_t) { done = true; });
        run([&] { return done; });
    }
    // Frames written as they are, below the WebSocket stream.
    void sendBytes(const std::string& bytes) {
        boost::beast::error_code ignored;
        boost::asio::write(ws_.next_layer(), boost::asio::buffer(bytes), ignored);
    }

    // The next text message within `patience`; nothing when none came or the
    // connection ended (pings are answered and pongs passed over on the way).
    // A read that found nothing in time goes on into the next call.
    std::optional<std::string> nextText(std::chrono::milliseconds patience) {
        if (!open_)
            return std::nullopt;
        if (!reading_) {
            reading_ = true;
            read_ = Read{};
            buffer_.consume(buffer_.size());
            ws_.async_read(buffer_, [this](boost::beast::error_code error, std::size_t) {
                read_ = Read{true, error};
            });
        }
        run([&] { return read_.done; }, patience);
        if (!read_.done)
            return std::nullopt;
        reading_ = false;
        if (read_.error) {
            open_ = false;
            closeCode_ = ws_.reason().code;
            return std::nullopt;
        }
        return boost::beast::buffers_to_string(buffer_.data());
    }

    // Reads until the node closes the connection; its close code (0 if none),
    // or -1 when it was still open after `patience`.
    int waitForClose(std::chrono::milliseconds patience) {
        const auto giveUp = std::chrono::steady_clock::now() + patience;
        while (open_ && std::chrono::steady_clock::now() < giveUp) {
            nextText(std::chrono::duration_cast<std::chrono::milliseconds>(
                giveUp - std::chrono::steady_clock::now()));
        }
        return open_ ? -1 : closeCode_;
    }

    // The next text message that contains `text`; false when none came within `patience`.
    bool waitForText(const std::string& text, std::chrono::milliseconds patience) {
        const auto giveUp = std::chrono::steady_clock::now() + patience;
        while (open_ && std::chrono::steady_clock::now() < giveUp) {
            const auto message = nextText(std::chrono::duration_cast<std::chrono::milliseconds>(
                giveUp - std::chrono::steady_clock::now()));
            if (message && message->find(text) != std::string::npos)
                return true;
        }
        return false;
    }

    bool isOpen() const { return open_; }

    // The upgrade's Host field; the node's own address when empty.
    std::string hostField;
    // The status the node answered the upgrade with (101 when it took it).
    unsigned answeredWith() const { return answer_.result_int(); }

private:
    template <typename Done>
    void run(Done done, std::chrono::milliseconds patience = std::chrono::seconds(10)) {
        io_.restart();
        const auto giveUp = std::chrono::steady_clock::now() + patience;
        while (!done() && std::chrono::steady_clock::now() < giveUp) {
            io_.run_for(std::chrono::milliseconds(20));
            if (io_.stopped())
                io_.restart();
        }
    }

    boost::asio::io_context io_;
    boost::beast::websocket::stream<boost::asio::ip::tcp::socket> ws_{io_};
    boost::beast::flat_buffer buffer_;
    boost::beast::websocket::response_type answer_;
    struct Read {
        bool done = false;
        boost::beast::error_code error;
    };
    Read read_;
    bool reading_ = false;
    bool open_ = false;
    int closeCode_ = 0;
};

// A TCP connection from `from` to the node; -1 when it cannot connect.
// `receiveBuffer` (bytes, 0 for the default) is set before connecting, so
// that a slow reader really holds the node's writes back.
inline int connectFrom(unsigned port, const std::string& from = "127.0.0.1",
                       int receiveBuffer = 0) {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    if (receiveBuffer > 0)
        setsockopt(s, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in source{};
    source.sin_family = AF_INET;
    inet_pton(AF_INET, from.c_str(), &source.sin_addr);
    sockaddr_in node{};
    node.sin_family = AF_INET;
    node.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &node.sin_addr);
    if (bind(s, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0 ||
        connect(s, reinterpret_cast<sockaddr*>(&node), sizeof node) != 0) {
        close(s);
        return -1;
    }
    return s;
}

// A TCP connection from `from` that sends the start of an upgrade request
// and never finishes it; -1 when it cannot connect.
inline int unfinishedRequest(unsigned port, const std::string& from) {
    const int s = connectFrom(port, from);
    if (s < 0)
        return -1;
    const char start[] = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n";
    if (send(s, start, sizeof start - 1, MSG_NOSIGNAL) < 0) {
        close(s);
        return -1;
    }
    return s;
}

// Whether the node has closed this connection (it reads as ended or reset).
inline bool closedByNode(int s) {
    pollfd ready{s, POLLIN | POLLRDHUP, 0};
    if (poll(&ready, 1, 0) <= 0)
        return false;
    char byte = 0;
    return recv(s, &byte, 1, MSG_PEEK | MSG_DONTWAIT) <= 0;
}

// CPU time (user and system) a process has used, in seconds.
inline double cpuSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    // Fields after the command name, which ends with the last ')'.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long long user = 0, system = 0;
    for (int index = 3; fields >> field; ++index) {
        if (index == 14)
            user = std::stoll(field);
        if (index == 15) {
            system = std::stoll(field);
            break;
        }
    }
    return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

}  // namespace quill::online::testing
