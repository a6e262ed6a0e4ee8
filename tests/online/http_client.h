// SPDX-License-Identifier: MIT
#pragma once
// A browser's side of the page's connections, for tests of a node's HTTP
// side: a TCP connection from a chosen loopback address with a chosen
// receive buffer, requests written byte for byte, and answers read whole,
// as fast as they come or paced like a slow line.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "raw_client.h"

namespace quill::online::testing {

inline bool sendAll(int s, std::string_view bytes) {
    while (!bytes.empty()) {
        const auto sent = send(s, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

// "GET TARGET" from a browser at 127.0.0.1:PORT, with `fields` (each ending in CRLF).
inline std::string pageRequest(const std::string& target, unsigned port,
                               const std::string& fields = "") {
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" +
           fields + "\r\n";
}

// How a slow line delivers: at most `bytesPerSecond`, and `delay` before
// each request's answer starts to come (the line's round trip).
struct Line {
    double bytesPerSecond = 0;  // 0: as fast as it comes
    std::chrono::milliseconds delay{0};
};

// One answer read off a connection.
struct HttpAnswer {
    int status = 0;
    std::map<std::string, std::string> fields;  // names in lower case
    std::string body;
    bool whole = false;    // head and all of Content-Length came
    bool closed = false;   // the node ended the connection
    std::size_t read = 0;  // bytes read, head and body

    std::string field(const std::string& name) const {
        const auto found = fields.find(name);
        return found == fields.end() ? "(none)" : found->second;
    }
};

// Reads one answer from `s` (to a HEAD when `head`: no body), at the pace of
// `line`, within `patience`. `pending` holds what was read past the previous
// answer on the same connection, and keeps what is read past this one.
inline HttpAnswer readAnswer(int s, std::string& pending, bool head = false, const Line& line = {},
                             std::chrono::milliseconds patience = std::chrono::seconds(10)) {
    using Clock = std::chrono::steady_clock;
    HttpAnswer answer;
    const auto started = Clock::now();
    const auto giveUp = started + patience;
    if (line.delay.count() > 0)
        std::this_thread::sleep_for(line.delay);
    const auto pacedFrom = Clock::now();
    std::string got = std::move(pending);
    pending.clear();
    std::optional<std::size_t> headEnd;
    std::size_t length = 0;
    char chunk[16384];
    for (;;) {
        if (!headEnd) {
            const auto end = got.find("\r\n\r\n");
            if (end != std::string::npos) {
                headEnd = end + 4;
                std::string_view rest(got.data(), end + 2);
                if (rest.substr(0, 9) == "HTTP/1.1 ")
                    answer.status = std::stoi(std::string(rest.substr(9, 3)));
                rest.remove_prefix(std::min(rest.find("\r\n") + 2, rest.size()));
                while (!rest.empty()) {
                    const auto lineEnd = rest.find("\r\n");
                    const std::string_view field = rest.substr(0, lineEnd);
                    const auto colon = field.find(": ");
                    std::string name(field.substr(0, colon));
                    for (char& c : name)
                        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                    if (colon != std::string_view::npos)
                        answer.fields[name] = std::string(field.substr(colon + 2));
                    rest.remove_prefix(lineEnd + 2);
                }
                const bool bodiless = head || answer.status == 304 || answer.status == 101;
                length = bodiless || answer.field("content-length") == "(none)"
                             ? 0
                             : std::stoul(answer.field("content-length"));
            }
        }
        if (headEnd && got.size() >= *headEnd + length) {
            answer.body = got.substr(*headEnd, length);
            pending = got.substr(*headEnd + length);
            answer.whole = true;
            answer.read = *headEnd + length;
            return answer;
        }
        const auto now = Clock::now();
        if (now >= giveUp)
            break;
        std::size_t room = sizeof chunk;
        if (line.bytesPerSecond > 0) {
            // Never ahead of the line: what it could have carried by now.
            const double allowed =
                line.bytesPerSecond * std::chrono::duration<double>(now - pacedFrom).count();
            const double ahead = static_cast<double>(got.size()) - allowed;
            if (ahead >= 0) {
                std::this_thread::sleep_for(
                    std::chrono::duration<double>((ahead + 1024) / line.bytesPerSecond));
                continue;
            }
            room = std::min(room, static_cast<std::size_t>(-ahead) + 1);
        }
        pollfd ready{s, POLLIN, 0};
        if (poll(&ready, 1, 50) <= 0)
            continue;
        const auto size = recv(s, chunk, room, 0);
        if (size <= 0) {
            answer.closed = true;
            break;
        }
        got.append(chunk, static_cast<std::size_t>(size));
    }
    answer.read = got.size();
    return answer;
}

// Whether the node has closed this connection (it reads as ended or reset),
// waiting up to `patience` for it.
inline bool closedByNode(int s, std::chrono::milliseconds patience) {
    pollfd ready{s, POLLIN | POLLRDHUP, 0};
    if (poll(&ready, 1, static_cast<int>(patience.count())) <= 0)
        return false;
    char byte = 0;
    return recv(s, &byte, 1, MSG_PEEK | MSG_DONTWAIT) <= 0;
}

}  // namespace quill::online::testing
