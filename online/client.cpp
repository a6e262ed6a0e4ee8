// SPDX-License-Identifier: MIT
#include "online/client.h"

#include <deque>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

namespace quill::online {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// How often the live drag goes out: about 30 a second.
constexpr std::chrono::milliseconds kDragInterval{34};

struct OnlineClient::Impl {
    asio::io_context io{1};
    std::optional<websocket::stream<beast::tcp_stream>> ws;
    beast::flat_buffer buffer;
    std::deque<std::pair<std::string, bool>> outbox;
    std::deque<ServerMessage> inbox;
    bool open = false;
    bool closing = false;
    int closeCode = 0;
    std::string closeReason;
    std::optional<Drag> pendingDrag;
    Clock::time_point lastDrag{};

    void ended(const std::string& why) {
        if (!open) return;
        open = false;
        closeReason = why;
        if (ws) closeCode = static_cast<int>(ws->reason().code);
    }

    void read() {
        ws->async_read(buffer, [this](beast::error_code ec, std::size_t) {
            if (ec) return ended(ec == websocket::error::closed ? "closed by the server" : ec.message());
            const std::string text = beast::buffers_to_string(buffer.data());
            buffer.consume(buffer.size());
            std::string why;
            auto message = decodeServerMessage(text, &why);
            if (!message || !ws->got_text()) {
                ended("bad message from the server: " + why);
                beast::error_code ignored;
                beast::get_lowest_layer(*ws).socket().close(ignored);
                return;
            }
            inbox.push_back(std::move(*message));
            read();
        });
    }

    void queue(std::string payload, bool binary) {
        if (!open || closing) return;
        outbox.emplace_back(std::move(payload), binary);
        if (outbox.size() == 1) write();
        // Start the write now rather than at the caller's next poll.
        io.restart();
        io.poll();
    }

    void write() {
        ws->binary(outbox.front().second);
        ws->async_write(asio::buffer(outbox.front().first), [this](beast::error_code ec, std::size_t) {
            if (ec) {
                outbox.clear();
                return;
            }
            outbox.pop_front();
            if (!outbox.empty()) write();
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
            if (io.run_one_until(deadline) == 0) break;
        }
    }
};

OnlineClient::OnlineClient() : impl_(std::make_unique<Impl>()) {}
OnlineClient::~OnlineClient() = default;

bool OnlineClient::connect(const std::string& address, std::chrono::milliseconds timeout, std::string* why) {
    auto fail = [why](const std::string& reason) {
        if (why) *why = reason;
        return false;
    };
    const std::string scheme = "ws://";
    if (address.rfind(scheme, 0) != 0) return fail("the address must begin with ws://");
    std::string rest = address.substr(scheme.size());
    std::string path = "/";
    if (const auto slash = rest.find('/'); slash != std::string::npos) {
        path = rest.substr(slash);
        rest = rest.substr(0, slash);
    }
    const auto colon = rest.rfind(':');
    if (colon == std::string::npos || colon == 0) return fail("the address needs HOST:PORT");
    std::string host = rest.substr(0, colon);
    const std::string port = rest.substr(colon + 1);
    if (host.size() > 2 && host.front() == '[') host = host.substr(1, host.size() - 2);

    drop();
    Impl& d = *impl_;
    d.closeCode = 0;
    d.closeReason.clear();
    d.closing = false;
    d.ws.emplace(d.io);
    const auto deadline = Clock::now() + timeout;
    tcp::resolver resolver(d.io);
    bool done = false;
    std::string error;
    beast::get_lowest_layer(*d.ws).expires_after(timeout);
    resolver.async_resolve(host, port, [&](beast::error_code ec, tcp::resolver::results_type results) {
        if (ec) {
            error = "cannot resolve " + host + ": " + ec.message();
            done = true;
            return;
        }
        beast::get_lowest_layer(*d.ws).async_connect(
            results, [&](beast::error_code ec2, const tcp::endpoint&) {
                if (ec2) {
                    error = "cannot connect: " + ec2.message();
                    done = true;
                    return;
                }
                beast::get_lowest_layer(*d.ws).socket().set_option(tcp::no_delay(true));
                d.ws->async_handshake(rest, path, [&](beast::error_code ec3) {
                    if (ec3) error = "the WebSocket handshake failed: " + ec3.message();
                    done = true;
                });
            });
    });
    d.runUntil(deadline, [&] { return done; });
    if (!done) error = "timed out";
    if (!error.empty()) {
        d.ws.reset();
        return fail(error);
    }
    beast::get_lowest_layer(*d.ws).expires_never();
    d.ws->read_message_max(kLongestMessage);
    d.open = true;
    d.read();
    return true;
}

void OnlineClient::send(const ClientMessage& message) { impl_->queue(encode(message), false); }

void OnlineClient::sendDrag(const Drag& drag) {
    impl_->pendingDrag = drag;
    impl_->flushDrag();
}

void OnlineClient::sendFrame(const std::string& payload, bool binary) { impl_->queue(payload, binary); }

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
    if (d.inbox.empty()) return std::nullopt;
    ServerMessage message = std::move(d.inbox.front());
    d.inbox.pop_front();
    return message;
}

bool OnlineClient::isOpen() const { return impl_->open; }
int OnlineClient::closeCode() const { return impl_->closeCode; }
const std::string& OnlineClient::closeReason() const { return impl_->closeReason; }

void OnlineClient::close() {
    Impl& d = *impl_;
    if (!d.open || d.closing) return;
    d.closing = true;
    d.runUntil(Clock::now() + std::chrono::seconds(1), [&] { return d.outbox.empty(); });
    bool closed = false;
    d.ws->async_close(websocket::close_code::normal, [&](beast::error_code) { closed = true; });
    d.runUntil(Clock::now() + std::chrono::seconds(1), [&] { return closed && !d.open; });
    d.open = false;
    if (d.closeReason.empty()) d.closeReason = "closed by this client";
}

void OnlineClient::drop() {
    Impl& d = *impl_;
    if (d.ws) {
        beast::error_code ignored;
        beast::get_lowest_layer(*d.ws).socket().close(ignored);
        d.io.restart();
        d.io.poll();  // the pending handlers see the socket closed
    }
    d.open = false;
    d.ws.reset();
    d.outbox.clear();
    d.inbox.clear();
    d.buffer.consume(d.buffer.size());
    d.pendingDrag.reset();
    if (d.closeReason.empty()) d.closeReason = "dropped by this client";
}

}  // namespace quill::online
