// SPDX-License-Identifier: MIT
// The browser's twin of client.cpp: the same connection over the page's own
// WebSocket (emscripten/websocket.h). The browser does the resolving, the TLS
// of wss:// (against its own trust store) and the handshake; its events come
// between frames and are queued here until the game's next poll(). A page
// cannot wait, so connect() and next() are left out (a call to them does not
// link), and so is trustCertificates(): the browser alone decides whom to trust.

#include <emscripten/websocket.h>

#include <deque>

#include "online/address.h"
#include "online/client.h"

namespace quill::online {

using Clock = std::chrono::steady_clock;

struct OnlineClient::Impl {
    EMSCRIPTEN_WEBSOCKET_T socket = 0;
    std::string where;  // the address's host and port, for messages
    Clock::time_point deadline{};
    std::deque<ServerMessage> inbox;
    bool connecting = false;
    bool open = false;
    int closeCode = 0;
    std::string closeReason;
    std::optional<Drag> pendingDrag;
    Clock::time_point lastDrag{};

    void failed(const std::string& why) {
        connecting = false;
        open = false;
        if (closeReason.empty())
            closeReason = why;
        forget();
    }

    // Closes the page's socket and stops hearing from it.
    void forget() {
        if (socket <= 0)
            return;
        emscripten_websocket_close(socket, 1000, "");
        emscripten_websocket_delete(socket);
        socket = 0;
    }

    void queue(const std::string& payload) {
        if (!open)
            return;
        if (emscripten_websocket_send_utf8_text(socket, payload.c_str()) !=
            EMSCRIPTEN_RESULT_SUCCESS) {
            failed("the browser could not send to " + where);
        }
    }

    void flushDrag() {
        if (open && pendingDrag && Clock::now() - lastDrag >= kDragInterval) {
            lastDrag = Clock::now();
            queue(encode(ClientMessage(DragUpdate{*pendingDrag})));
            pendingDrag.reset();
        }
    }

    static EM_BOOL onOpen(int, const EmscriptenWebSocketOpenEvent*, void* data) {
        auto& d = *static_cast<Impl*>(data);
        d.connecting = false;
        d.open = true;
        return EM_TRUE;
    }

    static EM_BOOL onMessage(int, const EmscriptenWebSocketMessageEvent* event, void* data) {
        auto& d = *static_cast<Impl*>(data);
        if (!d.open)
            return EM_TRUE;
        // A text frame arrives with its closing zero byte counted.
        std::size_t length = event->numBytes;
        if (event->isText && length > 0 && event->data[length - 1] == 0)
            --length;
        std::string why = "a binary frame";
        std::optional<ServerMessage> message;
        if (event->isText && length > kLongestMessage) {
            why = "a frame longer than " + std::to_string(kLongestMessage) + " bytes";
        } else if (event->isText) {
            message = decodeServerMessage(
                std::string_view(reinterpret_cast<const char*>(event->data), length), &why);
        }
        if (!message) {
            d.failed("bad message from the server: " + why);
            return EM_TRUE;
        }
        d.inbox.push_back(std::move(*message));
        return EM_TRUE;
    }

    static EM_BOOL onClose(int, const EmscriptenWebSocketCloseEvent* event, void* data) {
        auto& d = *static_cast<Impl*>(data);
        d.closeCode = event->code;
        d.failed(d.open ? "closed by the server" : "cannot connect to " + d.where);
        return EM_TRUE;
    }
};

OnlineClient::OnlineClient() : impl_(std::make_unique<Impl>()) {}
OnlineClient::~OnlineClient() {
    drop();
}

// The browser checks a wss:// server's certificate against its own
// authorities; a page cannot add one.
void OnlineClient::trustCertificates(const std::string&) {}

void OnlineClient::startConnect(const std::string& text, std::chrono::milliseconds timeout) {
    drop();
    Impl& d = *impl_;
    d.closeCode = 0;
    d.closeReason.clear();
    d.connecting = true;
    std::string why;
    const std::optional<ServerAddress> address = parseServerAddress(text, &why);
    if (!address)
        return d.failed(why);
    d.where = address->hostHeader;
    d.deadline = Clock::now() + timeout;
    EmscriptenWebSocketCreateAttributes attributes;
    emscripten_websocket_init_create_attributes(&attributes);
    attributes.url = text.c_str();
    attributes.createOnMainThread = EM_TRUE;
    const EMSCRIPTEN_WEBSOCKET_T socket = emscripten_websocket_new(&attributes);
    if (socket <= 0)
        return d.failed("the browser refused the address " + text);
    d.socket = socket;
    emscripten_websocket_set_onopen_callback(socket, &d, Impl::onOpen);
    emscripten_websocket_set_onmessage_callback(socket, &d, Impl::onMessage);
    emscripten_websocket_set_onclose_callback(socket, &d, Impl::onClose);
}

bool OnlineClient::isConnecting() const {
    return impl_->connecting;
}

void OnlineClient::send(const ClientMessage& message) {
    impl_->queue(encode(message));
}

void OnlineClient::sendDrag(const Drag& drag) {
    impl_->pendingDrag = drag;
    impl_->flushDrag();
}

void OnlineClient::sendFrame(const std::string& payload, bool) {
    impl_->queue(payload);
}

std::vector<ServerMessage> OnlineClient::poll() {
    Impl& d = *impl_;
    if (d.connecting && Clock::now() >= d.deadline)
        d.failed("nobody answered at " + d.where + " in time");
    d.flushDrag();
    std::vector<ServerMessage> messages(d.inbox.begin(), d.inbox.end());
    d.inbox.clear();
    return messages;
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
    if (d.closeReason.empty())
        d.closeReason = "closed by this client";
    // The browser sends what is queued, then the close frame.
    d.forget();
    d.open = false;
    d.connecting = false;
}

void OnlineClient::drop() {
    Impl& d = *impl_;
    if (d.closeReason.empty())
        d.closeReason = "dropped by this client";
    d.forget();
    d.open = false;
    d.connecting = false;
    d.inbox.clear();
    d.pendingDrag.reset();
}

}  // namespace quill::online
