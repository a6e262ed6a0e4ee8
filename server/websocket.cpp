// SPDX-License-Identifier: MIT
#include "server/websocket.h"

#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/resource.h>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <sstream>
#include <string_view>
#include <vector>

#include "server/client_address.h"
#include "server/connection.h"
#include "server/frame_count.h"
#include "server/hub.h"
#include "server/limits.h"
#include "server/log.h"
#include "server/origin.h"
#include "server/web_files.h"

namespace quill::server {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {
class Session;
}

// The listener: accepts, counts connections per client address (for the
// page and for games apart) and descriptors in all, and hands each
// connection to a session.
struct WebSocketServer::Listener : std::enable_shared_from_this<Listener> {
    Listener(asio::io_context& context, Hub& theHub, const WebFiles& files,
             const ListenSettings& chosen)
        : io(context),
          hub(theHub),
          web(files),
          settings(chosen),
          acceptor(context),
          pause(context) {
        const tcp::endpoint endpoint(asio::ip::make_address(chosen.address), chosen.port);
        acceptor.open(endpoint.protocol());
        acceptor.set_option(asio::socket_base::reuse_address(true));
        acceptor.bind(endpoint);
        acceptor.listen(asio::socket_base::max_listen_connections);
        room = descriptorsForConnections();
        logLine("room for " + std::to_string(room) + " connections");
    }

    // The soft descriptor limit, less those open now and the spare ones.
    static std::size_t descriptorsForConnections() {
        rlimit limit{};
        if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
            return std::numeric_limits<std::size_t>::max();
        std::size_t open = 0;
        std::error_code ec;
        for (std::filesystem::directory_iterator fd("/proc/self/fd", ec), end; !ec && fd != end;
             fd.increment(ec)) {
            ++open;
        }
        const auto soft = static_cast<std::size_t>(limit.rlim_cur);
        return soft > open + kSpareDescriptors ? soft - open - kSpareDescriptors : 0;
    }

    void accept();
    // `settled`: the reads already done when it was accepted have been handled.
    void take(tcp::socket socket, bool settled = false);
    void waitAndAccept(const beast::error_code& ec);
    // Makes room for one more connection: drops the oldest one still sending
    // a request; false when there is none.
    bool makeRoom();

    // What one client address holds: connections not yet upgraded (for the
    // page, or on their way to a game), and game connections.
    struct Held {
        int pages = 0;
        int games = 0;
    };

    // Every game connection starts as a page connection.
    int pageBound() const {
        return std::max(kPageConnectionsPerAddress, settings.connectionsPerAddress);
    }
    // Counts one more page connection of `key`. At the bound the address's
    // oldest idle one gives way, which `gaveWay` tells (its descriptor is
    // closed already); with none idle, false.
    bool admitPage(const std::string& key, bool& gaveWay) {
        gaveWay = perAddress[key].pages >= pageBound() && giveWay(key);
        Held& held = perAddress[key];
        if (held.pages >= pageBound()) {
            if (held.pages == 0 && held.games == 0)
                perAddress.erase(key);
            return false;
        }
        ++held.pages;
        return true;
    }
    // A page connection of `key` becomes a game connection; false past --max-per-address.
    bool admitGame(const std::string& key) {
        Held& held = perAddress[key];
        if (held.games >= settings.connectionsPerAddress)
            return false;
        --held.pages;
        ++held.games;
        return true;
    }
    void release(const std::string& key, bool game) {
        const auto found = perAddress.find(key);
        if (found == perAddress.end())
            return;
        --(game ? found->second.games : found->second.pages);
        if (found->second.pages <= 0 && found->second.games <= 0)
            perAddress.erase(found);
    }
    // Drops the oldest page connection of `key` that sits idle between
    // requests; false when there is none.
    bool giveWay(const std::string& key);

    asio::io_context& io;
    Hub& hub;
    const WebFiles& web;
    ListenSettings settings;
    tcp::acceptor acceptor;
    asio::steady_timer pause;
    std::map<std::string, Held> perAddress;
    // Sessions still reading a request (the upgrade, or the next one for a
    // file), or lingering after a refusal, by number, so oldest first.
    std::map<std::uint64_t, std::weak_ptr<Session>> unfinished;
    std::size_t sessions = 0;  // each holds one descriptor, its socket
    std::size_t room = 0;      // descriptors connections may hold
    std::uint64_t numbered = 0;
    bool acceptFailing = false;
    bool stopped = false;
};

namespace {

// The TCP stream under the WebSocket stream. It passes every byte through
// and hands the count of frames in each read to `charge`; once that says
// the budget is spent, nothing more is read: the next read waits until the
// socket is closed, so a flood costs nothing more while its connection is
// told why and closed. Counting here, below Beast, is the one place that
// sees every frame (frame_count.h says why).
class CountedStream {
public:
    using executor_type = beast::tcp_stream::executor_type;
    using Charge = std::function<bool(std::size_t frames)>;

    explicit CountedStream(tcp::socket socket) : next_(std::move(socket)) {}

    executor_type get_executor() noexcept { return next_.get_executor(); }
    beast::tcp_stream& next_layer() noexcept { return next_; }
    const beast::tcp_stream& next_layer() const noexcept { return next_; }

    void chargeWith(Charge charge) { charge_ = std::move(charge); }
    bool spent() const { return spent_; }

    template <typename Buffers, typename Handler>
    auto async_read_some(const Buffers& buffers, Handler&& handler) {
        return asio::async_initiate<Handler, void(beast::error_code, std::size_t)>(
            [this](auto done, const Buffers& into) {
                if (spent_) {
                    next_.socket().async_wait(
                        tcp::socket::wait_error,
                        [done = std::move(done)](beast::error_code ec) mutable {
                            done(ec ? ec : beast::error_code(asio::error::connection_aborted), 0);
                        });
                    return;
                }
                next_.async_read_some(into, [this, into, done = std::move(done)](
                                                beast::error_code ec, std::size_t size) mutable {
                    std::size_t frames = 0;
                    for (const auto piece : beast::buffers_prefix(size, into)) {
                        frames += counter_.count(static_cast<const unsigned char*>(piece.data()),
                                                 piece.size());
                    }
                    if (frames > 0 && charge_ && !charge_(frames))
                        spent_ = true;
                    done(ec, size);
                });
            },
            handler, buffers);
    }

    template <typename Buffers, typename Handler>
    auto async_write_some(const Buffers& buffers, Handler&& handler) {
        return next_.async_write_some(buffers, std::forward<Handler>(handler));
    }

private:
    beast::tcp_stream next_;
    FrameCounter counter_;
    Charge charge_;
    bool spent_ = false;
};

// The WebSocket close ends with the TCP stream's own teardown.
template <typename Handler>
void async_teardown(beast::role_type role, CountedStream& stream, Handler&& handler) {
    using websocket::async_teardown;
    async_teardown(role, stream.next_layer(), std::forward<Handler>(handler));
}

// The fields every answer of the node carries, whoever makes it.
template <typename Fields>
void setNodeFields(Fields& fields) {
    fields.set(http::field::server, "quillmere-server");
    for (const auto& [name, value] : securityHeaders()) fields.set(name, value);
}

// One answer on its way, written a piece at a time so that its deadline
// follows its progress.
struct Outgoing {
    using Body = http::span_body<const char>;
    http::response<Body> response;
    std::optional<http::response_serializer<Body>> serializer;  // made once `response` is whole
    std::string line;                                           // the request, for the log
    bool again = false;       // the connection waits for another request afterwards
    std::size_t size = 0;     // head and body, in bytes
    std::size_t written = 0;  // handed to the kernel so far
    std::chrono::steady_clock::time_point started;
    std::chrono::steady_clock::time_point deadline;  // for the whole
};

// One connection, from its upgrade request to its close.
class Session : public std::enable_shared_from_this<Session>, public Connection {
public:
    // `counted`: the limit key it was counted under at the accept, if any.
    Session(tcp::socket socket, std::shared_ptr<WebSocketServer::Listener> listener,
            std::uint64_t number, std::string address, std::optional<std::string> counted)
        : ws_(std::move(socket)),
          listener_(std::move(listener)),
          number_(number),
          address_(std::move(address)),
          key_(limitKey(address_)),
          counted_(std::move(counted)),
          answerTimer_(ws_.get_executor()),
          helloTimer_(ws_.get_executor()),
          dragTimer_(ws_.get_executor()),
          idleTimer_(ws_.get_executor()),
          closeTimer_(ws_.get_executor()),
          lagTimer_(ws_.get_executor()),
          lastRefill_(std::chrono::steady_clock::now()) {
        ++listener_->sessions;
    }

    void start() { readRequest(); }

    // Closes the TCP connection now, without a close frame; what was queued
    // is thrown away. Its descriptor is free at once, and so is its place in
    // its address's count.
    void drop(const std::string& why) {
        if (stage_ == Stage::Request)
            logLine(tag() + " dropped: " + why);
        if (why_.empty())
            why_ = why;
        auto& stream = beast::get_lowest_layer(ws_);
        beast::error_code ignored;
        stream.socket().set_option(asio::socket_base::linger(true, 0), ignored);
        stream.close();
        releaseCount();
    }

    // Sits idle between requests: nothing of a request come, not even to the
    // kernel, and nothing of an answer left to send. Dropping it loses the
    // client nothing but a connection a browser opens again.
    bool idle() {
        if (stage_ != Stage::Request || outgoing_)
            return false;
        const int socket = beast::get_lowest_layer(ws_).socket().native_handle();
        int unread = 0;
        if (!lingering_ && (buffer_.size() > 0 || !parser_ || parser_->got_some() ||
                            ioctl(socket, FIONREAD, &unread) != 0 || unread > 0)) {
            return false;
        }
        int unsent = 0;
        return ioctl(socket, SIOCOUTQ, &unsent) == 0 && unsent == 0;
    }

    // The limit key it is counted under, none before its first request behind a proxy.
    const std::optional<std::string>& countedUnder() const { return counted_; }

    // Connection
    void send(const std::string& text) override {
        if (stage_ != Stage::Open)
            return;
        if (queue_.size() >= kLongestWriteQueue) {
            logLine(tag() + " reads too slowly");
            // The frame being written stays until the close deadline drops it.
            queue_.erase(queue_.begin() + 1, queue_.end());
            queue_.shrink_to_fit();
            close(true);
            return;
        }
        queue_.push_back(text);
        if (queue_.size() == 1)
            write();
    }

    void close(bool policy) override {
        if (stage_ != Stage::Open)
            return;
        stage_ = Stage::Closing;
        closeCode_ =
            policy ? websocket::close_code::policy_error : websocket::close_code::going_away;
        helloTimer_.cancel();
        idleTimer_.cancel();
        lagTimer_.cancel();
        closeTimer_.expires_after(kCloseTime);
        closeTimer_.async_wait([self = shared_from_this()](beast::error_code ec) {
            if (!ec)
                self->drop("no close in time");
        });
        sendCloseWhenReady();
    }

    void greeted() override { helloTimer_.cancel(); }
    std::uint64_t number() const override { return number_; }
    const std::string& address() const override { return key_; }

private:
    // Where the connection is; it only moves down the list.
    enum class Stage {
        Request,    // reading the upgrade request, or serving files
        Handshake,  // answering it
        Open,       // reading and writing messages
        Closing,    // the close frame waits for the queue; dropped at kCloseTime
        CloseSent,  // the close frame is on its way
        Ended,      // the hub has forgotten it
    };

    // The full address in log lines; the limit key only counts.
    std::string tag() const { return "#" + std::to_string(number_) + " " + address_; }

    // Reads a request: the first, or the next one on a kept-alive connection
    // after a file, each within the same size limits and deadline. Meanwhile
    // the connection may be dropped to make room for a newer one.
    void readRequest() {
        listener_->unfinished.emplace(number_, weak_from_this());
        parser_.emplace();
        parser_->header_limit(kLongestRequest);
        parser_->body_limit(kLongestRequest);
        beast::get_lowest_layer(ws_).expires_after(kHandshakeTime);
        http::async_read(beast::get_lowest_layer(ws_), buffer_, *parser_,
                         [self = shared_from_this()](beast::error_code ec, std::size_t) {
                             self->onRequest(ec);
                         });
    }

    void onRequest(beast::error_code ec) {
        listener_->unfinished.erase(number_);
        if (ec)
            return refuseUnread(ec);
        http::request<http::string_body> request = parser_->release();
        const ListenSettings& settings = listener_->settings;
        if (settings.trustProxy)
            takeForwardedAddress(request);
        const std::string line =
            std::string(view(request.method_string())) + " " + loggable(view(request.target()));
        if (listener_->stopped) {
            return refuseRequest(request.version(), http::status::service_unavailable,
                                 "the node is stopping", line, "Quillmere: stopping\n");
        }
        // Behind a proxy a connection is counted once its first request
        // names the client; a connection that keeps asking stays one. (The
        // descriptor one that gives way frees matters only at the accept.)
        bool gaveWay = false;
        if (!counted_ && !listener_->admitPage(key_, gaveWay)) {
            return refuseRequest(request.version(), http::status::service_unavailable,
                                 "too many connections from this address", line,
                                 "Quillmere: too many connections\n");
        }
        if (!counted_)
            counted_ = key_;
        if (!websocket::is_upgrade(request))
            return serveFile(request, line);
        if (request.target() != "/") {
            return refuseRequest(request.version(), http::status::not_found, "WebSocket at / only",
                                 line, "Quillmere: WebSocket at / only\n");
        }
        std::vector<std::string_view> origins;
        const auto found = request.equal_range(http::field::origin);
        for (auto field = found.first; field != found.second; ++field)
            origins.push_back(view(field->value()));
        if (!fromOwnPage(origins, view(request[http::field::host]), settings.origins)) {
            std::string named;
            for (const std::string_view origin : origins)
                named += (named.empty() ? "" : ", ") + loggable(origin);
            return refuseRequest(request.version(), http::status::forbidden,
                                 "not this server's page: Origin " + named, line,
                                 "Quillmere: play from this server's own page\n");
        }
        if (!listener_->admitGame(*counted_)) {
            return refuseRequest(request.version(), http::status::service_unavailable,
                                 "too many game connections from this address", line,
                                 "Quillmere: too many connections\n");
        }
        game_ = true;
        stage_ = Stage::Handshake;
        auto& stream = beast::get_lowest_layer(ws_);
        stream.expires_never();
        // A game's frames are small and few: a reader that stops should meet
        // the write queue's limit soon, not after megabytes in the kernel.
        beast::error_code ignored;
        stream.socket().set_option(asio::socket_base::send_buffer_size(kSendBuffer), ignored);
        // Beast keeps only the handshake and close deadlines: idleness is the
        // session's own (watchIdle), since Beast counts any frame as a sign of life.
        websocket::stream_base::timeout timeouts{};
        timeouts.handshake_timeout = kHandshakeTime;
        timeouts.idle_timeout = websocket::stream_base::none();
        timeouts.keep_alive_pings = false;
        ws_.set_option(timeouts);
        ws_.read_message_max(kLongestFrame);
        // The handshake's answer, and Beast's own refusal of a bad upgrade,
        // carry the fields of every other answer.
        ws_.set_option(websocket::stream_base::decorator(
            [](websocket::response_type& response) { setNodeFields(response); }));
        // Both run only within this session's own reads, which hold it alive.
        ws_.next_layer().chargeWith([this](std::size_t frames) { return charge(frames); });
        ws_.control_callback([this](websocket::frame_type kind, beast::string_view payload) {
            // Only the answer to the node's own ping breaks the silence: a pong
            // with its payload, which a client that does not read cannot know.
            if (kind == websocket::frame_type::pong && pinged_ && payload == pingPayload_)
                heard();
            // The lag ping's answer is one too: it may be the one in flight
            // when the idle ping was due.
            if (kind == websocket::frame_type::pong && !lagPayload_.empty() &&
                payload == lagPayload_) {
                const auto trip = std::chrono::steady_clock::now() - lagPingAt_;
                lagMs_ = std::chrono::duration_cast<std::chrono::milliseconds>(trip).count() / 2;
                lagPayload_.clear();
                heard();
            }
        });
        ws_.async_accept(request, [self = shared_from_this()](beast::error_code error) {
            self->onAccept(error);
        });
    }

    // Behind the proxy the client is the address it appended; the key changes with it.
    void takeForwardedAddress(const http::request<http::string_body>& request) {
        std::vector<std::string_view> fields;
        const auto found = request.equal_range("X-Forwarded-For");
        for (auto field = found.first; field != found.second; ++field)
            fields.emplace_back(field->value().data(), field->value().size());
        if (const auto client = forwardedClient(fields)) {
            address_ = *client;
            key_ = limitKey(address_);
            return;
        }
        logLine(tag() + " has no well-formed X-Forwarded-For from the proxy; counted as the proxy");
    }

    static std::string_view view(beast::string_view text) { return {text.data(), text.size()}; }

    void logRefusal(int status, const std::string& reason, const std::string& line) {
        logLine(tag() + " refused (" + std::to_string(status) + "): " + reason +
                (line.empty() ? "" : ": " + line));
    }

    // A request the parser could not read gets its status, unless the
    // client went away, took too long, or was dropped to make room.
    void refuseUnread(beast::error_code ec) {
        const char* body = "Quillmere: bad request\n";
        if (ec == http::error::header_limit) {
            return refuseRequest(11, http::status::request_header_fields_too_large,
                                 "request head too large", "", body);
        }
        if (ec == http::error::body_limit)
            return refuseRequest(11, http::status::payload_too_large, "body too large", "", body);
        if (ec.category() != http::make_error_code(http::error::bad_target).category() ||
            ec == http::error::end_of_stream || ec == http::error::partial_message) {
            return;
        }
        refuseRequest(11, http::status::bad_request, "malformed request: " + ec.message(), "",
                      body);
    }

    // Answers with a refusal and ends the connection.
    void refuseRequest(unsigned version, http::status status, const std::string& reason,
                       const std::string& line, std::string_view body) {
        respond(webRefusal(static_cast<int>(status), reason, body), version, line, false);
    }

    // A plain request: a file of the page, from memory as it was read at
    // start, or its refusal. Served files keep the connection if the client
    // asks; a refusal ends it.
    void serveFile(const http::request<http::string_body>& request, const std::string& line) {
        const WebAnswer answer = listener_->web.answer(
            view(request.method_string()), view(request.target()),
            view(request[http::field::accept_encoding]), view(request[http::field::if_none_match]));
        const bool again = answer.reason.empty() && request.keep_alive() && !listener_->stopped;
        respond(answer, request.version(), line, again);
    }

    // Every answer but the handshake's goes out here, file or refusal, with
    // the node's own fields. Then the connection waits for the next request
    // (`again`), or sends nothing more and lingers.
    void respond(const WebAnswer& answer, unsigned version, const std::string& line, bool again) {
        if (!answer.reason.empty())
            logRefusal(answer.status, answer.reason, line);
        auto out = std::make_unique<Outgoing>();
        out->response = {static_cast<http::status>(answer.status), version};
        setNodeFields(out->response);
        for (const auto& [name, value] : answer.headers) out->response.set(name, value);
        out->response.body() = beast::span<const char>(answer.body.data(), answer.body.size());
        out->response.keep_alive(again);
        out->serializer.emplace(out->response);
        std::ostringstream head;
        head << out->response.base();
        out->size = head.str().size() + answer.body.size();
        out->line = line;
        out->again = again;
        out->started = std::chrono::steady_clock::now();
        out->deadline = out->started + kAnswerIdle +
                        std::chrono::milliseconds(out->size * 1000 / kSlowestAnswer);
        outgoing_ = std::move(out);
        writeSome();
    }

    // The answer goes out as fast as the client takes it: each piece within
    // kAnswerIdle, the whole within its own deadline, whatever the request took.
    void writeSome() {
        auto& stream = beast::get_lowest_layer(ws_);
        stream.expires_never();
        answerTimer_.expires_at(
            std::min(std::chrono::steady_clock::now() + kAnswerIdle, outgoing_->deadline));
        answerTimer_.async_wait([self = shared_from_this()](beast::error_code ec) {
            if (!ec && self->outgoing_)
                self->cut();
        });
        http::async_write_some(stream, *outgoing_->serializer,
                               [self = shared_from_this()](beast::error_code ec, std::size_t size) {
                                   self->onWritten(ec, size);
                               });
    }

    // A client too slow for its answer: the connection is reset, so that the
    // kernel throws away what it still holds for it.
    void cut() {
        const Outgoing& out = *outgoing_;
        char seconds[32];
        std::snprintf(
            seconds, sizeof seconds, "%.1f",
            std::chrono::duration<double>(std::chrono::steady_clock::now() - out.started).count());
        drop(std::string("answer cut after ") + seconds + " s, " + std::to_string(out.written) +
             " of " + std::to_string(out.size) + " bytes sent" +
             (out.line.empty() ? "" : ": " + out.line));
    }

    void onWritten(beast::error_code ec, std::size_t size) {
        answerTimer_.cancel();
        Outgoing& out = *outgoing_;
        out.written += size;
        if (ec) {
            outgoing_.reset();
            return;  // the client is gone, or the answer was cut
        }
        if (!out.serializer->is_done())
            return writeSome();
        const bool again = out.again;
        outgoing_.reset();
        if (again)
            return readRequest();
        linger();
    }

    // After the last answer nothing more is sent, and what the client still
    // sends is read and thrown away until it closes, or for kHandshakeTime:
    // closing with bytes unread would reset the connection, and the answer
    // could be lost with it.
    void linger() {
        auto& stream = beast::get_lowest_layer(ws_);
        beast::error_code ignored;
        stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
        stream.expires_after(kHandshakeTime);
        lingering_ = true;
        listener_->unfinished.emplace(number_, weak_from_this());
        scrap_.resize(1024);
        drain();
    }

    void drain() {
        beast::get_lowest_layer(ws_).async_read_some(
            asio::buffer(scrap_), [self = shared_from_this()](beast::error_code ec, std::size_t) {
                if (!ec)
                    self->drain();
            });
    }

    void onAccept(beast::error_code ec) {
        if (ec)
            return finish("handshake failed: " + ec.message());
        stage_ = Stage::Open;
        logLine(tag() + " open");
        listener_->hub.opened(*this);
        helloTimer_.expires_after(kHelloTime);
        helloTimer_.async_wait([self = shared_from_this()](beast::error_code error) {
            if (error || self->stage_ != Stage::Open)
                return;
            logLine(self->tag() + " said no hello in time");
            self->close(true);
        });
        heard();
        watchIdle();
        measureLag();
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
        // Frames past the budget may still be in Beast's buffer: they are not handled.
        if (stage_ == Stage::Open && !ws_.next_layer().spent()) {
            if (!text.empty())
                heard();
            handle(text);
        }
        read();
    }

    void handle(const std::string& text) {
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

    // The per-connection budget, a bucket refilled at the steady rate: every
    // frame read takes one token. False once it is spent; the flood is answered
    // from the session's own executor, outside the read that found it.
    bool charge(std::size_t frames) {
        const auto now = std::chrono::steady_clock::now();
        tokens_ = std::min(kMessageBurst,
                           tokens_ + kMessagesPerSecond *
                                         std::chrono::duration<double>(now - lastRefill_).count());
        lastRefill_ = now;
        tokens_ -= static_cast<double>(frames);
        if (tokens_ >= 0)
            return true;
        asio::post(ws_.get_executor(), [self = shared_from_this()] {
            if (self->stage_ != Stage::Open)
                return;
            logLine(self->tag() + " flooded");
            self->send(online::encode(online::ServerMessage(online::Error{"flood", std::nullopt})));
            self->close(true);
        });
        return false;
    }

    void heard() {
        lastHeard_ = std::chrono::steady_clock::now();
        pinged_ = false;
    }

    // Pings after half the idle time of silence, closes after all of it.
    void watchIdle() {
        idleTimer_.expires_at(lastHeard_ + (pinged_ ? kIdleTime : kIdleTime / 2));
        idleTimer_.async_wait([self = shared_from_this()](beast::error_code ec) {
            if (ec || self->stage_ != Stage::Open)
                return;
            const auto silent = std::chrono::steady_clock::now() - self->lastHeard_;
            if (silent >= kIdleTime) {
                logLine(self->tag() + " idle");
                return self->close(false);
            }
            if (silent >= kIdleTime / 2 && !self->pinged_) {
                self->pinged_ = true;
                self->ping();
            }
            self->watchIdle();
        });
    }

    // A ping every kLagPingInterval, its own payload apart from the idle
    // ping's: half its round trip is the lag a move's time allows.
    void measureLag() {
        lagTimer_.expires_after(kLagPingInterval);
        lagTimer_.async_wait([self = shared_from_this()](beast::error_code ec) {
            if (ec || self->stage_ != Stage::Open)
                return;
            if (!self->pinging_) {
                self->pinging_ = true;
                self->lagPingAt_ = std::chrono::steady_clock::now();
                self->lagPayload_ =
                    "lag" + std::to_string(self->lagPingAt_.time_since_epoch().count());
                self->ws_.async_ping(websocket::ping_data(self->lagPayload_.c_str()),
                                     [self](beast::error_code) {
                                         self->pinging_ = false;
                                         self->sendCloseWhenReady();
                                     });
            }
            self->measureLag();
        });
    }

    std::int64_t lagMs() const override { return lagMs_; }

    void ping() {
        if (pinging_)
            return;
        pinging_ = true;
        pingPayload_ = std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
        ws_.async_ping(websocket::ping_data(pingPayload_.c_str()),
                       [self = shared_from_this()](beast::error_code) {
                           self->pinging_ = false;
                           self->sendCloseWhenReady();
                       });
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
            if (ec || self->stage_ != Stage::Open || !self->pendingDrag_)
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
        if (stage_ == Stage::Open)
            guarded([&] { listener_->hub.drained(*this); });
        sendCloseWhenReady();
    }

    // The close frame goes after the queued frames, and never beside a ping.
    void sendCloseWhenReady() {
        if (stage_ != Stage::Closing || !queue_.empty() || pinging_)
            return;
        stage_ = Stage::CloseSent;
        ws_.async_close(closeCode_, [self = shared_from_this()](beast::error_code) {});
    }

    void finish(const std::string& why) {
        releaseCount();
        const bool wasOpen =
            stage_ == Stage::Open || stage_ == Stage::Closing || stage_ == Stage::CloseSent;
        stage_ = Stage::Ended;
        helloTimer_.cancel();
        dragTimer_.cancel();
        idleTimer_.cancel();
        closeTimer_.cancel();
        lagTimer_.cancel();
        if (!wasOpen)
            return;
        logLine(tag() + " closed: " + (why_.empty() ? why : why_));
        guarded([&] { listener_->hub.closed(*this); });
    }

    void releaseCount() {
        if (counted_)
            listener_->release(*counted_, game_);
        counted_.reset();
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
        releaseCount();
        listener_->unfinished.erase(number_);
        --listener_->sessions;
    }

private:
    websocket::stream<CountedStream> ws_;
    std::shared_ptr<WebSocketServer::Listener> listener_;
    std::uint64_t number_;
    std::string address_;                 // the client's, for the log
    std::string key_;                     // what the per-address limits count
    std::optional<std::string> counted_;  // the key this connection is counted under
    bool game_ = false;                   // counted as a game connection, not the page's
    std::string why_;                     // why it was dropped, for the log
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    std::vector<char> scrap_;             // what a refused client still sends, thrown away
    bool lingering_ = false;              // the last answer is sent; only scrap_ is read
    std::unique_ptr<Outgoing> outgoing_;  // the answer being written, if any
    std::deque<std::string> queue_;
    asio::steady_timer answerTimer_;  // an answer's deadline, while it is written
    asio::steady_timer helloTimer_;
    asio::steady_timer dragTimer_;
    asio::steady_timer idleTimer_;
    asio::steady_timer closeTimer_;
    asio::steady_timer lagTimer_;
    std::string lagPayload_;  // the lag ping waiting for its pong
    std::chrono::steady_clock::time_point lagPingAt_;
    std::int64_t lagMs_ = 0;
    std::optional<online::Drag> pendingDrag_;
    bool dragWaiting_ = false;
    double tokens_ = kMessageBurst;
    std::chrono::steady_clock::time_point lastRefill_;
    std::chrono::steady_clock::time_point lastHeard_;
    bool pinged_ = false;  // the idle ping waits for its pong
    std::string pingPayload_;
    bool pinging_ = false;  // a ping is being written
    Stage stage_ = Stage::Request;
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
        if (ec)
            return self->waitAndAccept(ec);
        self->acceptFailing = false;
        self->take(std::move(socket));
        self->accept();
    });
}

// Accepting again at once after a failure (out of descriptors) would fail
// at once, over and over: the listener waits instead.
void WebSocketServer::Listener::waitAndAccept(const beast::error_code& ec) {
    if (!acceptFailing)
        logLine("cannot accept: " + ec.message() + "; accepting again every " +
                std::to_string(kAcceptPause.count()) + " ms");
    acceptFailing = true;
    pause.expires_after(kAcceptPause);
    pause.async_wait([self = shared_from_this()](beast::error_code error) {
        if (!error && !self->stopped)
            self->accept();
    });
}

void WebSocketServer::Listener::take(tcp::socket socket, bool settled) {
    beast::error_code ec;
    const auto peer = socket.remote_endpoint(ec);
    if (ec)
        return;
    const std::string address = peer.address().to_string();
    // Without a proxy the peer is the client, counted from the accept so that
    // unfinished requests cannot pile up. Behind one, the count waits for
    // the request and the address the proxy forwards in it.
    std::optional<std::string> counted;
    bool gaveWay = false;
    if (!settings.trustProxy) {
        counted = limitKey(address);
        // At the bound one of the address's connections may give way. A
        // request may have come to one of them in the same turn of the loop
        // as this connection, read but not yet handed to its session, so
        // the choice waits until what is already queued has run.
        const auto held = perAddress.find(*counted);
        if (!settled && held != perAddress.end() && held->second.pages >= pageBound()) {
            asio::post(io, [self = shared_from_this(), socket = std::move(socket)]() mutable {
                if (!self->stopped)
                    self->take(std::move(socket), true);
            });
            return;
        }
        if (!admitPage(*counted, gaveWay)) {
            logLine(address + " refused: too many connections from this address");
            return;
        }
    }
    // One that gave way has closed its descriptor already.
    if (!gaveWay && sessions >= room && !makeRoom()) {
        logLine(address + " refused: no descriptor left for connections");
        if (counted)
            release(*counted, false);
        return;
    }
    socket.set_option(tcp::no_delay(true), ec);
    auto session = std::make_shared<Session>(std::move(socket), shared_from_this(), ++numbered,
                                             address, std::move(counted));
    unfinished.emplace(numbered, session);
    session->start();
}

bool WebSocketServer::Listener::makeRoom() {
    while (!unfinished.empty()) {
        const auto oldest = unfinished.begin()->second.lock();
        unfinished.erase(unfinished.begin());
        if (oldest) {
            oldest->drop("made room for a newer connection");
            return true;
        }
    }
    return false;
}

bool WebSocketServer::Listener::giveWay(const std::string& key) {
    for (auto entry = unfinished.begin(); entry != unfinished.end(); ++entry) {
        const auto session = entry->second.lock();
        if (session && session->countedUnder() == key && session->idle()) {
            unfinished.erase(entry);
            session->drop("gave way to a newer connection of its address");
            return true;
        }
    }
    return false;
}

WebSocketServer::WebSocketServer(asio::io_context& io, Hub& hub, const WebFiles& web,
                                 const ListenSettings& settings)
    : listener_(std::make_shared<Listener>(io, hub, web, settings)) {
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
    listener_->pause.cancel();
}

}  // namespace quill::server
