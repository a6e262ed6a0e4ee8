// SPDX-License-Identifier: MIT
#include "online/client.h"

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <deque>
#include <iterator>

#include "online/address.h"

namespace quill::online {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace asio = boost::asio;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

using PlainStream = websocket::stream<beast::tcp_stream>;
using SecureStream = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

// Holds one connection at a time and runs all its work as handlers on `io`, which advance only
// while the caller is inside a method that runs them. Connecting goes from resolver to TCP, then
// TLS for a secure address, then the WebSocket upgrade, after which a read is kept pending while
// the inbox has room. Outgoing frames wait in `outbox`, decoded messages in `inbox`. Handlers
// capture `this` and the value of `attempt`, so drop() must let them finish before the streams go.
struct OnlineClient::Impl {
    // Declared before the resolver and the streams, which use it, so that it is destroyed after
    // them. The hint 1 says that one thread runs it.
    asio::io_context io{1};
    std::string caFile;
    std::optional<ssl::context> tls;
    std::optional<tcp::resolver> resolver;
    // One of the two while a connection is being made or is open.
    std::optional<PlainStream> plain;
    // Uses `tls`, which is declared earlier and so outlives it.
    std::optional<SecureStream> secure;
    beast::flat_buffer buffer;
    // Payload and whether it is binary. The front entry is the one being written and has to stay
    // in place until its write completes.
    std::deque<std::pair<std::string, bool>> outbox;
    std::deque<ServerMessage> inbox;
    bool connecting = false;
    bool open = false;
    bool reading = false;  // a read is pending
    bool closing = false;
    int closeCode = 0;
    std::string closeReason;
    std::optional<Drag> pendingDrag;
    Clock::time_point lastDrag{};
    unsigned attempt = 0;  // handlers of an earlier connection do nothing

    // Calls `f` with whichever stream exists, or not at all when there is none. `f` has to compile
    // for both stream types, hence the generic lambdas.
    template <typename F>
    void with(F&& f) {
        if (plain)
            f(*plain);
        if (secure)
            f(*secure);
    }
    // The TCP layer below either stream, for timeouts and closing. Requires hasStream(); with
    // neither stream there is nothing to dereference.
    beast::tcp_stream& tcpStream() {
        return plain ? beast::get_lowest_layer(*plain) : beast::get_lowest_layer(*secure);
    }
    bool hasStream() const { return plain.has_value() || secure.has_value(); }

    // Ends an open connection. Only the first call counts, so a later error cannot overwrite the
    // reason. The code is the one from the server's close frame, 0 when none came.
    void ended(const std::string& why) {
        if (!open)
            return;
        open = false;
        closeReason = why;
        with([&](auto& ws) { closeCode = static_cast<int>(ws.reason().code); });
    }

    // Ends an attempt that never opened. A bad address or CA file gets here before a stream
    // exists, hence the check.
    void failed(const std::string& why) {
        connecting = false;
        closeReason = why;
        beast::error_code ignored;
        if (hasStream())
            tcpStream().socket().close(ignored);
    }

    // Starts one read, whose handler queues the message and asks readOn() for the next. A
    // WebSocket stream allows only one pending read, which `reading` guards.
    void read() {
        reading = true;
        with([this](auto& ws) {
            // The attempt is compared before `ws` is touched, because a handler of an earlier
            // attempt must not act on the present connection's state.
            ws.async_read(buffer, [this, &ws, mine = attempt](beast::error_code ec, std::size_t) {
                if (mine != attempt)
                    return;
                reading = false;
                if (ec)
                    return ended(ec == websocket::error::closed ? "closed by the server"
                                                                : ec.message());
                // The text is copied out first, since the buffer has to be emptied before the next
                // read appends to it.
                const std::string text = beast::buffers_to_string(buffer.data());
                buffer.consume(buffer.size());
                std::string why;
                auto message = decodeServerMessage(text, &why);
                if (!message || !ws.got_text()) {
                    ended("bad message from the server: " + why);
                    beast::error_code ignored;
                    tcpStream().socket().close(ignored);
                    return;
                }
                inbox.push_back(std::move(*message));
                readOn();
            });
        });
    }

    // Reads the next message unless one is being read or the inbox is full.
    void readOn() {
        if (open && !reading && inbox.size() < kLongestInbox)
            read();
    }

    // Runs the handlers that are ready, a bounded number: a server that
    // sends as fast as it can (pings, say, which never reach the inbox)
    // keeps them coming.
    void runReady() {
        // An io_context that has run out of work stays stopped, and poll_one() would then do
        // nothing until restart().
        io.restart();
        for (std::size_t ran = 0; ran < kHandlersPerPoll && io.poll_one() > 0; ++ran) {
        }
    }

    // Adds a frame and starts a write only when the outbox was empty; otherwise the running
    // write's handler goes on to it. Frames queued before the connection is open, or once close()
    // has begun, are dropped silently.
    void queue(std::string payload, bool binary) {
        if (!open || closing)
            return;
        outbox.emplace_back(std::move(payload), binary);
        if (outbox.size() == 1)
            write();
        // Start the write now rather than at the caller's next poll.
        runReady();
    }

    // Writes the front entry and chains to the next from its handler, so writes never overlap and
    // frames keep their order. The payload is not copied: push_back on a deque leaves references
    // to its elements valid.
    void write() {
        with([this](auto& ws) {
            ws.binary(outbox.front().second);
            ws.async_write(asio::buffer(outbox.front().first),
                           [this, mine = attempt](beast::error_code ec, std::size_t) {
                               if (mine != attempt)
                                   return;
                               if (ec) {
                                   // Nothing more is sent after a write error; the emptied outbox
                                   // also lets close() stop waiting.
                                   outbox.clear();
                                   return;
                               }
                               outbox.pop_front();
                               if (!outbox.empty())
                                   write();
                           });
        });
    }

    // Sends the newest drag once kDragInterval has passed since the last one. One that comes too
    // early stays in `pendingDrag` until a later sendDrag(), poll() or next() gets here, and a
    // newer drag replaces it.
    void flushDrag() {
        if (open && pendingDrag && Clock::now() - lastDrag >= kDragInterval) {
            lastDrag = Clock::now();
            queue(encode(ClientMessage(DragUpdate{*pendingDrag})), false);
            pendingDrag.reset();
        }
    }

    // Runs handlers until `done` or the deadline.
    template <typename Done>
    void runUntil(Clock::time_point deadline, Done done) {
        // run_one_until() returns 0 at the deadline or when no work is left; the break keeps an
        // idle context from spinning until the deadline.
        while (!done() && Clock::now() < deadline) {
            io.restart();
            if (io.run_one_until(deadline) == 0)
                break;
        }
    }

    // Why the server's certificate was refused, in words.
    std::string certificateTrouble() {
        // When the chain itself verified, the refusal came from the host name callback set in
        // startConnect().
        const long result = SSL_get_verify_result(secure->next_layer().native_handle());
        if (result == X509_V_OK)
            return "its name does not match the address";
        return X509_verify_cert_error_string(result);
    }

    void handshake(const ServerAddress& address) {
        const unsigned mine = attempt;
        // Held by value, address included, because the TLS handler runs it after handshake() has
        // returned.
        auto upgrade = [this, mine, address](auto& ws) {
            ws.async_handshake(
                address.hostHeader, address.path, [this, mine](beast::error_code ec) {
                    if (mine != attempt)
                        return;
                    if (ec)
                        return failed("the WebSocket handshake failed: " + ec.message());
                    // The deadline from startConnect() covered everything up to here; left on, it
                    // would cut off an open connection.
                    tcpStream().expires_never();
                    // A longer message fails the read, which ends the connection before the
                    // message is held in full.
                    with([](auto& opened) { opened.read_message_max(kLongestMessage); });
                    connecting = false;
                    open = true;
                    read();
                });
        };
        // A plain connection upgrades at once; a secure one must finish its TLS handshake first.
        if (plain)
            return upgrade(*plain);
        secure->next_layer().async_handshake(
            ssl::stream_base::client, [this, mine, address, upgrade](beast::error_code ec) {
                if (mine != attempt)
                    return;
                if (ec) {
                    if (ec.category() == asio::error::get_ssl_category() &&
                        ERR_GET_REASON(ec.value()) == SSL_R_CERTIFICATE_VERIFY_FAILED) {
                        return failed("the TLS certificate of " + address.host +
                                      " does not verify: " + certificateTrouble());
                    }
                    return failed("the TLS handshake with " + address.host +
                                  " failed: " + ec.message());
                }
                upgrade(*secure);
            });
    }
};

OnlineClient::OnlineClient() : impl_(std::make_unique<Impl>()) {}
// Pending handlers point into Impl, so they are run out before it is destroyed.
OnlineClient::~OnlineClient() {
    drop();
}

// Only stores the name. The TLS context is built anew for each secure connection, so an open one
// is not affected.
void OnlineClient::trustCertificates(const std::string& file) {
    impl_->caFile = file;
}

// Starts the chain of handlers and returns; poll(), next() or connect() carries it on. Failures
// found here, such as a bad address, show as isConnecting() false with closeReason() set.
void OnlineClient::startConnect(const std::string& text, std::chrono::milliseconds timeout) {
    drop();
    Impl& d = *impl_;
    d.closeCode = 0;
    d.closeReason.clear();
    d.closing = false;
    d.connecting = true;
    ++d.attempt;
    std::string why;
    const std::optional<ServerAddress> address = parseServerAddress(text, &why);
    if (!address)
        return d.failed(why);
    if (address->secure) {
        d.tls.emplace(ssl::context::tls_client);
        beast::error_code ec;
        d.tls->set_default_verify_paths(ec);
        if (!d.caFile.empty()) {
            // Adds to the system's authorities loaded above. An unreadable file stops the attempt
            // instead of going on without it.
            d.tls->load_verify_file(d.caFile, ec);
            if (ec)
                return d.failed("cannot read the CA file " + d.caFile + ": " + ec.message());
        }
        d.tls->set_verify_mode(ssl::verify_peer);
        d.secure.emplace(d.io, *d.tls);
        d.secure->next_layer().set_verify_callback(ssl::host_name_verification(address->host));
        // The server's name, so that a server of many names shows the right certificate.
        SSL_set_tlsext_host_name(d.secure->next_layer().native_handle(), address->host.c_str());
    } else {
        d.plain.emplace(d.io);
    }
    // One deadline for the TCP connect, the TLS handshake and the upgrade together, since it is
    // not renewed between them.
    d.tcpStream().expires_after(timeout);
    d.resolver.emplace(d.io);
    const unsigned mine = d.attempt;
    d.resolver->async_resolve(
        address->host, address->port,
        [&d, mine, address = *address](beast::error_code ec, tcp::resolver::results_type results) {
            if (mine != d.attempt)
                return;
            if (ec)
                return d.failed("cannot resolve " + address.host + ": " + ec.message());
            d.tcpStream().async_connect(
                results, [&d, mine, address](beast::error_code ec2, const tcp::endpoint&) {
                    if (mine != d.attempt)
                        return;
                    if (ec2) {
                        return d.failed(
                            ec2 == beast::error::timeout
                                ? "nobody answered at " + address.hostHeader + " in time"
                                : "cannot connect to " + address.hostHeader + ": " + ec2.message());
                    }
                    // Small frames such as drags go out at once instead of waiting to be joined
                    // with later ones.
                    d.tcpStream().socket().set_option(tcp::no_delay(true));
                    d.handshake(address);
                });
        });
    d.runReady();
}

bool OnlineClient::connect(const std::string& address, std::chrono::milliseconds timeout,
                           std::string* why) {
    startConnect(address, timeout);
    Impl& d = *impl_;
    // The extra half second lets the stream's own timer fire first, so the caller gets its more
    // exact reason.
    d.runUntil(Clock::now() + timeout + std::chrono::milliseconds(500),
               [&] { return !d.connecting; });
    // Still connecting after that, for instance because resolving, which the stream's timer does
    // not cover, took too long.
    if (d.connecting)
        d.failed("timed out");
    if (!d.open) {
        if (why)
            *why = d.closeReason;
        return false;
    }
    return true;
}

bool OnlineClient::isConnecting() const {
    return impl_->connecting;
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

// Sends a due drag, runs ready handlers, then hands over the inbox. The order matters at the end:
// reading stops at kLongestInbox messages, and only after the clear can readOn() start it again.
std::vector<ServerMessage> OnlineClient::poll() {
    Impl& d = *impl_;
    d.flushDrag();
    d.runReady();
    std::vector<ServerMessage> messages(std::make_move_iterator(d.inbox.begin()),
                                        std::make_move_iterator(d.inbox.end()));
    d.inbox.clear();
    d.readOn();
    return messages;
}

// Messages already in the inbox are still returned after the connection has ended; with none left,
// a closed client returns at once without waiting out the timeout.
std::optional<ServerMessage> OnlineClient::next(std::chrono::milliseconds timeout) {
    Impl& d = *impl_;
    d.flushDrag();
    d.runUntil(Clock::now() + timeout, [&] { return !d.inbox.empty() || !d.open; });
    if (d.inbox.empty())
        return std::nullopt;
    ServerMessage message = std::move(d.inbox.front());
    d.inbox.pop_front();
    // Taking one message may have made room in a full inbox.
    d.readOn();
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

// Sends what is queued, then the close frame, and waits up to a second for each. It finishes with
// drop(), so messages not yet taken from the inbox are lost. Does nothing unless open.
void OnlineClient::close() {
    Impl& d = *impl_;
    if (!d.open || d.closing)
        return;
    d.closing = true;
    // With `closing` set the outbox can only shrink, so this ends when the last queued frame is
    // written or a write fails.
    d.runUntil(Clock::now() + std::chrono::seconds(1), [&] { return d.outbox.empty(); });
    bool closed = false;
    d.with([&](auto& ws) {
        ws.async_close(websocket::close_code::normal, [&](beast::error_code) { closed = true; });
    });
    // Waits for the pending read's handler too, because ended() is what records the server's close
    // code. `closed` is a local that the close handler refers to, so drop() below runs while it
    // still exists.
    d.runUntil(Clock::now() + std::chrono::seconds(1), [&] { return closed && !d.open; });
    d.open = false;
    if (d.closeReason.empty())
        d.closeReason = "closed by this client";
    drop();
}

// Tears down in a fixed order: outdate the handlers, cancel and close so that they complete, run
// them, then release what they used. The close code and the first reason given survive for the
// caller to read. It also works on a client that never connected.
void OnlineClient::drop() {
    Impl& d = *impl_;
    ++d.attempt;
    if (d.resolver)
        d.resolver->cancel();
    if (d.hasStream()) {
        beast::error_code ignored;
        d.tcpStream().socket().close(ignored);
    }
    // Every pending handler runs, sees the socket closed and does nothing,
    // before the stream it belongs to goes.
    d.io.restart();
    // The condition is never met, so this runs until no work is left, or for one second.
    d.runUntil(Clock::now() + std::chrono::seconds(1), [] { return false; });
    if (d.closeReason.empty())
        d.closeReason = "dropped by this client";
    // Reset by hand, because outdated handlers return before they touch these flags.
    d.open = false;
    d.connecting = false;
    d.reading = false;
    // The secure stream goes before the TLS context it was made from, and the outbox after the
    // writes that point into it.
    d.plain.reset();
    d.secure.reset();
    d.resolver.reset();
    d.tls.reset();
    d.outbox.clear();
    d.inbox.clear();
    // Bytes left from a half-read message would otherwise stand in front of the next connection's
    // first one.
    d.buffer.consume(d.buffer.size());
    d.pendingDrag.reset();
}

}  // namespace quill::online
