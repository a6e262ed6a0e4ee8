// SPDX-License-Identifier: MIT
#include "online/client.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <deque>
#include <variant>

namespace quill::online {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace asio = boost::asio;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// How often the live drag goes out: about 30 a second.
constexpr std::chrono::milliseconds kDragInterval{34};

using PlainSocket = websocket::stream<beast::tcp_stream>;
using TlsSocket = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

struct OnlineClient::Impl {
    asio::io_context io{1};
    // Made on the first wss:// connection: loading the system's authorities costs time and memory.
    std::optional<ssl::context> tls;
    std::variant<std::monostate, PlainSocket, TlsSocket> ws;
    beast::flat_buffer buffer;
    std::deque<std::pair<std::string, bool>> outbox;
    std::deque<ServerMessage> inbox;
    bool open = false;
    bool closing = false;
    int closeCode = 0;
    std::string closeReason;
    std::optional<Drag> pendingDrag;
    Clock::time_point lastDrag{};

    ssl::context& tlsContext() {
        if (!tls) {
            tls.emplace(ssl::context::tls_client);
            tls->set_default_verify_paths();
            tls->set_verify_mode(ssl::verify_peer);
        }
        return *tls;
    }

    // Calls `act` with the connected WebSocket, plain or TLS.
    template <typename Act>
    void withSocket(Act act) {
        std::visit(
            [&](auto& socket) {
                if constexpr (!std::is_same_v<std::decay_t<decltype(socket)>, std::monostate>)
                    act(socket);
            },
            ws);
    }

    void ended(const std::string& why) {
        if (!open)
            return;
        open = false;
        closeReason = why;
        withSocket([&](auto& socket) { closeCode = static_cast<int>(socket.reason().code); });
    }

    void read() {
        withSocket([this](auto& socket) {
            socket.async_read(buffer, [this, &socket](beast::error_code ec, std::size_t) {
                if (ec)
                    return ended(ec == websocket::error::closed ? "closed by the server"
                                                                : ec.message());
                const std::string text = beast::buffers_to_string(buffer.data());
                buffer.consume(buffer.size());
                std::string why;
                auto message = decodeServerMessage(text, &why);
                if (!message || !socket.got_text()) {
                    ended("bad message from the server: " + why);
                    beast::error_code ignored;
                    beast::get_lowest_layer(socket).socket().close(ignored);
                    return;
                }
                inbox.push_back(std::move(*message));
                read();
            });
        });
    }

    void queue(std::string payload, bool binary) {
        if (!open || closing)
            return;
        outbox.emplace_back(std::move(payload), binary);
        if (outbox.size() == 1)
            write();
        // Start the write now rather than at the caller's next poll.
        io.restart();
        io.poll();
    }

    void write() {
        withSocket([this](auto& socket) {
            socket.binary(outbox.front().second);
            socket.async_write(asio::buffer(outbox.front().first),
                               [this](beast::error_code ec, std::size_t) {
                                   if (ec) {
                                       outbox.clear();
                                       return;
                                   }
                                   outbox.pop_front();
                                   if (!outbox.empty())
                                       write();
                               });
        });
    }

    void flushDrag() {
        if (pendingDrag && Clock::now() - lastDrag >= kDragInterval) {
            lastDrag = Clock::now();
            queue(encode(ClientMessage(DragUpdate{*pendingDrag})), false);
            pendingDrag.reset();
        }
    }

    // Runs handlers until `done` or the deadline.
    template <typename Done>
    void runUntil(Clock::time_point deadline, Done done) {
        while (!done() && Clock::now() < deadline) {
            io.restart();
            if (io.run_one_until(deadline) == 0)
                break;
        }
    }

    // Connects `socket`'s TCP stream, then (for TLS) its TLS handshake, then
    // the WebSocket handshake; `done` with the first fault, if any.
    template <typename Socket>
    void open_(Socket& socket, const std::string& host, const std::string& port,
               const std::string& path, std::chrono::milliseconds timeout, bool& done,
               std::string& error) {
        auto resolver = std::make_shared<tcp::resolver>(io);
        beast::get_lowest_layer(socket).expires_after(timeout);
        resolver->async_resolve(
            host, port, [&, resolver](beast::error_code ec, tcp::resolver::results_type found) {
                if (ec) {
                    error = "cannot resolve " + host + ": " + ec.message();
                    done = true;
                    return;
                }
                beast::get_lowest_layer(socket).async_connect(
                    found, [&](beast::error_code ec2, const tcp::endpoint& to) {
                        if (ec2) {
                            error = "cannot connect: " + ec2.message();
                            done = true;
                            return;
                        }
                        beast::get_lowest_layer(socket).socket().set_option(tcp::no_delay(true));
                        const std::string hostHeader = host + ":" + std::to_string(to.port());
                        auto upgrade = [&, hostHeader] {
                            socket.async_handshake(hostHeader, path, [&](beast::error_code ec3) {
                                if (ec3)
                                    error = "the WebSocket handshake failed: " + ec3.message();
                                done = true;
                            });
                        };
                        if constexpr (std::is_same_v<Socket, TlsSocket>) {
                            auto& stream = socket.next_layer();
                            SSL_set_tlsext_host_name(stream.native_handle(), host.c_str());
                            stream.set_verify_callback(ssl::host_name_verification(host));
                            stream.async_handshake(
                                ssl::stream_base::client, [&, upgrade](beast::error_code ec4) {
                                    if (ec4) {
                                        error = "the TLS handshake failed: " + ec4.message();
                                        done = true;
                                        return;
                                    }
                                    upgrade();
                                });
                        } else {
                            upgrade();
                        }
                    });
            });
    }
};

OnlineClient::OnlineClient() : impl_(std::make_unique<Impl>()) {}
OnlineClient::~OnlineClient() = default;

void OnlineClient::trustCertificates(const std::string& file) {
    impl_->tlsContext().load_verify_file(file);
}

bool OnlineClient::connect(const std::string& address, std::chrono::milliseconds timeout,
                           std::string* why) {
    auto fail = [why](const std::string& reason) {
        if (why)
            *why = reason;
        return false;
    };
    const bool secure = address.rfind("wss://", 0) == 0;
    if (!secure && address.rfind("ws://", 0) != 0)
        return fail("the address must begin with ws:// or wss://");
    std::string rest = address.substr(secure ? 6 : 5);
    std::string path = "/";
    if (const auto slash = rest.find('/'); slash != std::string::npos) {
        path = rest.substr(slash);
        rest = rest.substr(0, slash);
    }
    const auto colon = rest.rfind(':');
    if (colon == std::string::npos || colon == 0)
        return fail("the address needs HOST:PORT");
    std::string host = rest.substr(0, colon);
    const std::string port = rest.substr(colon + 1);
    if (host.size() > 2 && host.front() == '[')
        host = host.substr(1, host.size() - 2);

    drop();
    Impl& d = *impl_;
    d.closeCode = 0;
    d.closeReason.clear();
    d.closing = false;
    bool done = false;
    std::string error;
    if (secure) {
        d.open_(d.ws.emplace<TlsSocket>(d.io, d.tlsContext()), host, port, path, timeout, done,
                error);
    } else {
        d.open_(d.ws.emplace<PlainSocket>(d.io), host, port, path, timeout, done, error);
    }
    d.runUntil(Clock::now() + timeout, [&] { return done; });
    if (!done)
        error = "timed out";
    if (!error.empty()) {
        d.ws.emplace<std::monostate>();
        d.io.restart();
        d.io.poll();
        return fail(error);
    }
    d.withSocket([](auto& socket) {
        beast::get_lowest_layer(socket).expires_never();
        socket.read_message_max(kLongestMessage);
    });
    d.open = true;
    d.read();
    return true;
}

void OnlineClient::send(const ClientMessage& message) {
    impl_->queue(encode(message), false);
}

void OnlineClient::sendDrag(const Drag& drag) {
    impl_->pendingDrag = drag;
    impl_->flushDrag();
}

void OnlineClient::sendFrame(const std::string& payload, bool binary) {
    impl_->queue(payload, binary);
}

std::vector<ServerMessage> OnlineClient::poll() {
    Impl& d = *impl_;
    d.flushDrag();
    d.io.restart();
    d.io.poll();
    std::vector<ServerMessage> messages(d.inbox.begin(), d.inbox.end());
    d.inbox.clear();
    return messages;
}

std::optional<ServerMessage> OnlineClient::next(std::chrono::milliseconds timeout) {
    Impl& d = *impl_;
    d.flushDrag();
    d.runUntil(Clock::now() + timeout, [&] { return !d.inbox.empty() || !d.open; });
    if (d.inbox.empty())
        return std::nullopt;
    ServerMessage message = std::move(d.inbox.front());
    d.inbox.pop_front();
    return message;
}

bool OnlineClient::isOpen() const {
    return impl_->open;
}
int OnlineClient::closeCode() const {
    return impl_->closeCode;
}
const std::string& OnlineClient::closeReason() const {
    return impl_->closeReason;
}

void OnlineClient::close() {
    Impl& d = *impl_;
    if (!d.open || d.closing)
        return;
    d.closing = true;
    d.runUntil(Clock::now() + std::chrono::seconds(1), [&] { return d.outbox.empty(); });
    bool closed = false;
    d.withSocket([&](auto& socket) {
        socket.async_close(websocket::close_code::normal,
                           [&](beast::error_code) { closed = true; });
    });
    d.runUntil(Clock::now() + std::chrono::seconds(1), [&] { return closed && !d.open; });
    d.open = false;
    if (d.closeReason.empty())
        d.closeReason = "closed by this client";
}

void OnlineClient::drop() {
    Impl& d = *impl_;
    d.withSocket([&](auto& socket) {
        beast::error_code ignored;
        beast::get_lowest_layer(socket).socket().close(ignored);
    });
    d.io.restart();
    d.io.poll();  // the pending handlers see the socket closed
    d.open = false;
    d.ws.emplace<std::monostate>();
    d.io.restart();
    d.io.poll();
    d.outbox.clear();
    d.inbox.clear();
    d.buffer.consume(d.buffer.size());
    d.pendingDrag.reset();
    if (d.closeReason.empty())
        d.closeReason = "dropped by this client";
}

}  // namespace quill::online
