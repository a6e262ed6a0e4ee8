// SPDX-License-Identifier: MIT
#include "server/websocket.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <deque>
#include <map>

#include "server/connection.h"
#include "server/hub.h"
#include "server/limits.h"
#include "server/log.h"

namespace quill::server {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// The listener: accepts, counts connections per address, and hands each to a session.
struct WebSocketServer::Listener : std::enable_shared_from_this<Listener> {
    Listener(asio::io_context& context, Hub& theHub, const ListenSettings& chosen)
        : io(context), hub(theHub), settings(chosen), acceptor(context) {
        const tcp::endpoint endpoint(asio::ip::make_address(chosen.address), chosen.port);
        acceptor.open(endpoint.protocol());
        acceptor.set_option(asio::socket_base::reuse_address(true));
        acceptor.bind(endpoint);
        acceptor.listen(asio::socket_base::max_listen_connections);
    }

    void accept();
    bool admit(const std::string& address) {
        int& count = perAddress[address];
        if (count >= settings.connectionsPerAddress) {
            if (count == 0)
                perAddress.erase(address);
            return false;
        }
        ++count;
        return true;
    }
    void release(const std::string& address) {
        const auto found = perAddress.find(address);
        if (found != perAddress.end() && --found->second <= 0)
            perAddress.erase(found);
    }

    asio::io_context& io;
    Hub& hub;
    ListenSettings settings;
    tcp::acceptor acceptor;
    std::map<std::string, int> perAddress;
    std::uint64_t numbered = 0;
    bool stopped = false;
};

namespace {

// One connection, from its upgrade request to its close.
class Session : public std::enable_shared_from_this<Session>, public Connection {
public:
    Session(tcp::socket socket, std::shared_ptr<WebSocketServer::Listener> listener,
            std::uint64_t number)
        : ws_(std::move(socket)),
          listener_(std::move(listener)),
          number_(number),
          helloTimer_(ws_.get_executor()),
          dragTimer_(ws_.get_executor()),
          lastRefill_(std::chrono::steady_clock::now()) {
        beast::error_code ec;
        const auto peer = beast::get_lowest_layer(ws_).socket().remote_endpoint(ec);
        address_ = ec ? "unknown" : peer.address().to_string();
    }

    void start() {
        parser_.emplace();
        parser_->header_limit(kLongestRequest);
        parser_->body_limit(kLongestRequest);
        beast::get_lowest_layer(ws_).expires_after(kHandshakeTime);
        http::async_read(beast::get_lowest_layer(ws_), buffer_, *parser_,
                         [self = shared_from_this()](beast::error_code ec, std::size_t) {
                             self->onRequest(ec);
                         });
    }

    // Connection
    void send(const std::string& text) override {
        if (closing_ || !open_)
            return;
        if (queue_.size() >= kLongestWriteQueue) {
            logLine(tag() + " reads too slowly");
            close(true);
            return;
        }
        queue_.push_back(text);
        if (queue_.size() == 1)
            write();
    }

    void close(bool policy) override {
        if (closing_ || !open_)
            return;
        closing_ = true;
        closeCode_ =
            policy ? websocket::close_code::policy_error : websocket::close_code::going_away;
        if (queue_.empty())
            sendClose();
    }

    void greeted() override { helloTimer_.cancel(); }
    std::uint64_t number() const override { return number_; }
    const std::string& address() const override { return address_; }

private:
    std::string tag() const { return "#" + std::to_string(number_) + " " + address_; }

    void onRequest(beast::error_code ec) {
        if (ec)
            return;  // never upgraded: nothing to log beyond the refusal
        http::request<http::string_body> request = parser_->release();
        if (listener_->settings.trustProxy) {
            const auto forwarded = request.find("X-Forwarded-For");
            if (forwarded != request.end()) {
                std::string list(forwarded->value());
                const auto comma = list.rfind(',');
                std::string last = comma == std::string::npos ? list : list.substr(comma + 1);
                last.erase(0, last.find_first_not_of(' '));
                last.erase(last.find_last_not_of(' ') + 1);
                if (!last.empty() && last.size() <= 64)
                    address_ = last;
            }
        }
        if (!websocket::is_upgrade(request) || request.target() != "/") {
            return refuseRequest(request, http::status::not_found,
                                 "Quillmere: WebSocket at / only\n");
        }
        if (listener_->stopped || !listener_->admit(address_)) {
            logLine(tag() + " refused: too many connections from this address");
            return refuseRequest(request, http::status::service_unavailable,
                                 "Quillmere: too many connections\n");
        }
        admitted_ = true;
        beast::get_lowest_layer(ws_).expires_never();
        websocket::stream_base::timeout timeouts{};
        timeouts.handshake_timeout = kHandshakeTime;
        timeouts.idle_timeout = kIdleTime;
        timeouts.keep_alive_pings = true;
        ws_.set_option(timeouts);
        ws_.read_message_max(kLongestFrame);
        ws_.set_option(websocket::stream_base::decorator([](websocket::response_type& response) {
            response.set(http::field::server, "quillmere-server");
        }));
        ws_.async_accept(request, [self = shared_from_this()](beast::error_code error) {
            self->onAccept(error);
        });
    }

    void refuseRequest(const http::request<http::string_body>& request, http::status status,
                       const char* body) {
        auto response =
            std::make_shared<http::response<http::string_body>>(status, request.version());
        response->set(http::field::content_type, "text/plain");
        response->keep_alive(false);
        response->body() = body;
        response->prepare_payload();
        http::async_write(beast::get_lowest_layer(ws_), *response,
                          [self = shared_from_this(), response](beast::error_code, std::size_t) {
                              beast::error_code ignored;
                              beast::get_lowest_layer(self->ws_).socket().shutdown(
                                  tcp::socket::shutdown_send, ignored);
                          });
    }

    void onAccept(beast::error_code ec) {
        if (ec)
            return finish("handshake failed: " + ec.message());
        open_ = true;
        logLine(tag() + " open");
        listener_->hub.opened(*this);
        helloTimer_.expires_after(kHelloTime);
        helloTimer_.async_wait([self = shared_from_this()](beast::error_code error) {
            if (error || !self->open_)
                return;
            logLine(self->tag() + " said no hello in time");
            self->close(true);
        });
        read();
    }

    void read() {
        ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            self->onRead(ec);
        });
    }

    void onRead(beast::error_code ec) {
        if (ec) {
            if (ec == websocket::error::message_too_big)
                return finish("frame too big");
            return finish(ec == websocket::error::closed ? "closed by the client" : ec.message());
        }
        const std::string text = beast::buffers_to_string(buffer_.data());
        buffer_.consume(buffer_.size());
        if (!closing_)
            handle(text);
        read();
    }

    void handle(const std::string& text) {
        if (!takeToken()) {
            logLine(tag() + " flooded");
            send(online::encode(online::ServerMessage(online::Error{"flood", std::nullopt})));
            close(true);
            return;
        }
        if (!ws_.got_text()) {
            send(online::encode(online::ServerMessage(online::Error{"malformed", std::nullopt})));
            return;
        }
        const auto message = online::decodeClientMessage(text);
        if (!message) {
            send(online::encode(online::ServerMessage(online::Error{"malformed", std::nullopt})));
            return;
        }
        try {
            if (const auto* drag = std::get_if<online::DragUpdate>(&*message)) {
                coalesce(drag->drag);
            } else {
                listener_->hub.onMessage(*this, *message);
            }
        } catch (const std::exception& error) {
            logLine(tag() + " store error: " + error.what());
            send(online::encode(online::ServerMessage(online::Error{"unavailable", std::nullopt})));
        }
    }

    // The per-connection message budget: a bucket refilled at the steady rate.
    bool takeToken() {
        const auto now = std::chrono::steady_clock::now();
        tokens_ = std::min(kMessageBurst,
                           tokens_ + kMessagesPerSecond *
                                         std::chrono::duration<double>(now - lastRefill_).count());
        lastRefill_ = now;
        if (tokens_ < 1)
            return false;
        tokens_ -= 1;
        return true;
    }

    // The newest drag wins; at most one is relayed per drag interval.
    void coalesce(const online::Drag& drag) {
        if (dragWaiting_) {
            pendingDrag_ = drag;
            return;
        }
        listener_->hub.relayDrag(*this, drag);
        dragWaiting_ = true;
        dragTimer_.expires_after(kDragInterval);
        dragTimer_.async_wait([self = shared_from_this()](beast::error_code ec) {
            self->dragWaiting_ = false;
            if (ec || !self->open_ || !self->pendingDrag_)
                return;
            const online::Drag next = *self->pendingDrag_;
            self->pendingDrag_.reset();
            self->guarded([&] { self->coalesce(next); });
        });
    }

    void write() {
        ws_.text(true);
        ws_.async_write(
            asio::buffer(queue_.front()),
            [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onWrite(ec); });
    }

    void onWrite(beast::error_code ec) {
        if (ec) {
            queue_.clear();
            return;  // the read loop ends the session
        }
        queue_.pop_front();
        if (!queue_.empty())
            return write();
        if (closing_)
            sendClose();
    }

    void sendClose() {
        ws_.async_close(closeCode_, [self = shared_from_this()](beast::error_code) {});
    }

    void finish(const std::string& why) {
        if (admitted_)
            listener_->release(address_);
        admitted_ = false;
        if (!open_)
            return;
        open_ = false;
        helloTimer_.cancel();
        dragTimer_.cancel();
        logLine(tag() + " closed: " + why);
        guarded([&] { listener_->hub.closed(*this); });
    }

    // Runs hub work; a store that fails is logged, and the node goes on.
    template <typename Work>
    void guarded(Work work) {
        try {
            work();
        } catch (const std::exception& error) {
            logLine(tag() + " store error: " + error.what());
        }
    }

public:
    ~Session() override {
        if (admitted_)
            listener_->release(address_);
    }

private:
    websocket::stream<beast::tcp_stream> ws_;
    std::shared_ptr<WebSocketServer::Listener> listener_;
    std::uint64_t number_;
    std::string address_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    std::deque<std::string> queue_;
    asio::steady_timer helloTimer_;
    asio::steady_timer dragTimer_;
    std::optional<online::Drag> pendingDrag_;
    bool dragWaiting_ = false;
    double tokens_ = kMessageBurst;
    std::chrono::steady_clock::time_point lastRefill_;
    bool admitted_ = false;
    bool open_ = false;
    bool closing_ = false;
    websocket::close_code closeCode_ = websocket::close_code::going_away;
};

}  // namespace

void WebSocketServer::Listener::accept() {
    // On the acceptor's executor: one thread runs `io`, so the sessions and
    // the hub need no strand. The store's workers and the bus post their
    // results onto it.
    acceptor.async_accept([self = shared_from_this()](beast::error_code ec, tcp::socket socket) {
        if (self->stopped)
            return;
        if (!ec) {
            beast::error_code ignored;
            socket.set_option(tcp::no_delay(true), ignored);
            std::make_shared<Session>(std::move(socket), self, ++self->numbered)->start();
        }
        self->accept();
    });
}

WebSocketServer::WebSocketServer(asio::io_context& io, Hub& hub, const ListenSettings& settings)
    : listener_(std::make_shared<Listener>(io, hub, settings)) {
    listener_->accept();
}

WebSocketServer::~WebSocketServer() {
    stop();
}

unsigned short WebSocketServer::port() const {
    return listener_->acceptor.local_endpoint().port();
}

void WebSocketServer::stop() {
    if (listener_->stopped)
        return;
    listener_->stopped = true;
    beast::error_code ignored;
    listener_->acceptor.close(ignored);
}

}  // namespace quill::server
