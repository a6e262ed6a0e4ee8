// SPDX-License-Identifier: MIT
// The browser build served by a real node on its game port: each file over a
// real socket with its headers, requests written byte for byte so hostile
// targets reach the node as they were sent, each refusal in the node's log,
// and a game played at "/" on the same port.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "game_support.h"
#include "http_client.h"
#include "raw_client.h"
#include "server/limits.h"

namespace quill::online::testing {
namespace {

namespace fs = std::filesystem;

// Everything the node sends until it closes (or kPatience runs out).
std::string readToEnd(int s) {
    std::string got;
    char chunk[16384];
    const auto giveUp = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < giveUp) {
        pollfd ready{s, POLLIN, 100};
        if (poll(&ready, 1, 100) <= 0)
            continue;
        const auto size = recv(s, chunk, sizeof chunk, 0);
        if (size <= 0)
            return got;
        got.append(chunk, static_cast<std::size_t>(size));
    }
    ADD_FAILURE() << "the node kept the connection open";
    return got;
}

// Sends `request` as it is, says no more, and reads the node's answer to the end.
std::string exchange(unsigned port, const std::string& request) {
    const int s = connectFrom(port);
    EXPECT_GE(s, 0);
    if (s < 0)
        return "";
    EXPECT_TRUE(sendAll(s, request));
    shutdown(s, SHUT_WR);
    std::string got = readToEnd(s);
    close(s);
    return got;
}

struct Reply {
    int status = 0;
    std::map<std::string, std::string> fields;  // names in lower case
    std::string body;

    std::string field(const std::string& name) const {
        const auto found = fields.find(name);
        return found == fields.end() ? "(none)" : found->second;
    }
};

// The replies in `raw`, one per entry of `heads` (true: the answer to a
// HEAD, which has no body); what is left over fails the test.
std::vector<Reply> readReplies(std::string_view raw, const std::vector<bool>& heads) {
    std::vector<Reply> replies;
    for (const bool head : heads) {
        const auto end = raw.find("\r\n\r\n");
        if (end == std::string_view::npos || raw.substr(0, 9) != "HTTP/1.1 ") {
            ADD_FAILURE() << "no reply in '" << raw << "'";
            return replies;
        }
        Reply reply;
        reply.status = std::stoi(std::string(raw.substr(9, 3)));
        std::string_view head_ = raw.substr(0, end + 2);
        head_.remove_prefix(head_.find("\r\n") + 2);
        while (!head_.empty()) {
            const auto lineEnd = head_.find("\r\n");
            const std::string_view line = head_.substr(0, lineEnd);
            const auto colon = line.find(": ");
            std::string name(line.substr(0, colon));
            for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            reply.fields[name] = std::string(line.substr(colon + 2));
            head_.remove_prefix(lineEnd + 2);
        }
        raw.remove_prefix(end + 4);
        if (!head && reply.status != 304) {
            const std::size_t length = std::stoul(reply.field("content-length"));
            reply.body = std::string(raw.substr(0, length));
            raw.remove_prefix(std::min(length, raw.size()));
        }
        replies.push_back(reply);
    }
    EXPECT_TRUE(raw.empty()) << "more than the replies: '" << raw << "'";
    return replies;
}

Reply getOne(unsigned port, const std::string& request, bool head = false) {
    const auto replies = readReplies(exchange(port, request), {head});
    return replies.empty() ? Reply{} : replies[0];
}

std::string gunzip(const std::string& packed) {
    z_stream stream{};
    EXPECT_EQ(inflateInit2(&stream, 15 + 16), Z_OK);
    std::string out(1 << 20, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
    stream.avail_in = static_cast<uInt>(packed.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(inflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    inflateEnd(&stream);
    return out;
}

std::string contentsOf(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

const char* const kSecurityFields[][2] = {
    {"content-security-policy",
     "default-src 'none'; script-src 'self' 'wasm-unsafe-eval'; worker-src 'self'; "
     "connect-src 'self'; img-src 'self'; style-src 'self'; media-src 'self' blob:; "
     "base-uri 'none'; form-action 'none'; frame-ancestors 'none'"},
    {"x-content-type-options", "nosniff"},
    {"referrer-policy", "no-referrer"},
    {"x-frame-options", "DENY"},
    {"x-quillmere-server", "1"},
    {"server", "quillmere-server"},
};

// A node serving a page like the browser build, its log in a file; beside
// the page a hidden file, a subfolder and links out of the folder.
class WebPage : public ::testing::Test {
protected:
    WebPage() {
        const fs::path web = folder_.path() / "web";
        fs::create_directories(web / "sub");
        std::string page = "<!DOCTYPE html><title>Quillmere</title>\n";
        for (int i = 0; i < 100; ++i) page += "<p>row " + std::to_string(i) + "</p>\n";
        files_ = {
            {"index.html", page, "text/html; charset=utf-8"},
            {"index.js", "var Module = {};\n" + std::string(2000, ';'),
             "text/javascript; charset=utf-8"},
            {"index.wasm", std::string("\0asm\1\0\0\0", 8), "application/wasm"},
            {"index.data", std::string(3000, '\x01'), "application/octet-stream"},
            {"quillmere_engine.js", "onmessage = null;\n", "text/javascript; charset=utf-8"},
            {"quillmere.png", "\x89PNG\r\n\x1a\n", "image/png"},
            {"page.css", "body { margin: 0; }\n", "text/css; charset=utf-8"},
        };
        for (const File& file : files_)
            std::ofstream(web / file.name, std::ios::binary) << file.bytes;
        std::ofstream(web / ".hidden") << "secret";
        std::ofstream(web / "sub" / "inner.html") << "inner";
        std::ofstream(folder_.path() / "outside.html") << "outside";
        fs::create_symlink("/etc/passwd", web / "passwd");
        fs::create_symlink(folder_.path() / "outside.html", web / "outside.html");
        log_ = folder_.path() / "node.log";
        node_.emplace(folder_.path(), std::vector<std::string>{"--web=" + web.string()}, 0, log_);
    }

    unsigned port() const { return node_->port(); }

    // The node's log lines that say a request was refused.
    std::vector<std::string> refusals() const {
        std::vector<std::string> lines;
        std::istringstream log(contentsOf(log_));
        for (std::string line; std::getline(log, line);) {
            if (line.find(" refused (") != std::string::npos)
                lines.push_back(line);
        }
        return lines;
    }

    struct File {
        std::string name;
        std::string bytes;
        std::string type;
    };
    TempFolder folder_;
    std::vector<File> files_;
    fs::path log_;
    std::optional<ServerNode> node_;
};

std::string get(const std::string& target, const std::string& fields = "") {
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + fields + "\r\n";
}

TEST_F(WebPage, EveryFileIsServedWithItsHeadersOnOneKeptConnection) {
    for (const bool gzip : {false, true}) {
        // Every file and "/" asked for at once on one connection, the last
        // with "Connection: close"; each answered in turn.
        std::string requests;
        const std::string encoding = gzip ? "Accept-Encoding: gzip, deflate\r\n" : "";
        for (const File& file : files_) requests += get("/" + file.name, encoding);
        requests += get("/", encoding + "Connection: close\r\n");
        const auto replies =
            readReplies(exchange(port(), requests), std::vector<bool>(files_.size() + 1, false));
        ASSERT_EQ(replies.size(), files_.size() + 1);
        for (std::size_t i = 0; i < replies.size(); ++i) {
            const File& file = files_[i < files_.size() ? i : 0];
            const Reply& reply = replies[i];
            EXPECT_EQ(reply.status, 200) << file.name;
            EXPECT_EQ(reply.field("content-type"), file.type) << file.name;
            EXPECT_EQ(reply.field("cache-control"), "no-cache") << file.name;
            EXPECT_EQ(reply.field("vary"), "Accept-Encoding") << file.name;
            EXPECT_NE(reply.field("etag"), "(none)") << file.name;
            const bool packed = reply.field("content-encoding") == "gzip";
            EXPECT_EQ(reply.body.size(), std::stoul(reply.field("content-length")));
            EXPECT_EQ(packed ? gunzip(reply.body) : reply.body, file.bytes) << file.name;
            EXPECT_TRUE(gzip || !packed) << file.name;
            for (const auto& [name, value] : kSecurityFields)
                EXPECT_EQ(reply.field(name), value) << file.name << ": " << name;
        }
        // The page and its script are worth packing; the wasm stub is not.
        EXPECT_EQ(replies[0].field("content-encoding"), gzip ? "gzip" : "(none)");
        EXPECT_EQ(replies[2].field("content-encoding"), "(none)");
    }
    // The ETag revalidates; HEAD says the same as GET without the body.
    const Reply page = getOne(port(), get("/", "Connection: close\r\n"));
    const Reply again = getOne(
        port(), get("/", "If-None-Match: " + page.field("etag") + "\r\nConnection: close\r\n"));
    EXPECT_EQ(again.status, 304);
    EXPECT_EQ(again.field("etag"), page.field("etag"));
    const Reply head =
        getOne(port(), "HEAD / HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n", true);
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.field("content-length"), page.field("content-length"));
    EXPECT_TRUE(refusals().empty());
}

TEST_F(WebPage, HostileRequestsAreRefusedAndLogged) {
    struct Case {
        std::string request;
        int status;
        std::string logged;  // the end of the log line, after "refused (STATUS): "
    };
    const std::string upgrade =
        "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: "
        "dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n";
    std::vector<Case> cases = {
        {get("/../etc/passwd"), 400, "dot-dot in the path: GET /../etc/passwd"},
        {get("/%2e%2e/etc/passwd"), 400, "percent-encoding in the path: GET /%2e%2e/etc/passwd"},
        {get("/%2E%2E%2Fetc"), 400, "percent-encoding in the path: GET /%2E%2E%2Fetc"},
        {get("/..%2fetc"), 400, "percent-encoding in the path: GET /..%2fetc"},
        {get("/%252e%252e/"), 400, "percent-encoding in the path: GET /%252e%252e/"},
        {get("/index.html%00.png"), 400, "percent-encoding in the path: GET /index.html%00.png"},
        {get(std::string("/index.html\0.png", 16)), 400, "malformed request"},
        {get("//etc/passwd"), 400, "not a file of the page's folder: GET //etc/passwd"},
        {get("http://evil/index.html"), 400, "not a path: GET http://evil/index.html"},
        {get("/sub/../index.html"), 400, "dot-dot in the path: GET /sub/../index.html"},
        {get("\\..\\x"), 400, "not a path: GET \\x5c..\\x5cx"},
        {get("/" + std::string(300, 'a')), 400, "target too long: GET /aaaa"},
        {get("/.hidden"), 404, "no such file: GET /.hidden"},
        {get("/passwd"), 404, "no such file: GET /passwd"},
        {get("/outside.html"), 404, "no such file: GET /outside.html"},
        {get("/sub"), 404, "no such file: GET /sub"},
        {get("/missing.js"), 404, "no such file: GET /missing.js"},
        {get("/", "X-Padding: " + std::string(60000, 'x') + "\r\n"), 431, "request head too large"},
        {"GET / HTTP/1.1\r\nHost: h\r\nContent-Length: 60000\r\n\r\n" + std::string(60000, 'b'),
         413, "body too large"},
        {"HELLO\r\n\r\n", 400, "malformed request"},
        {get("/game", upgrade), 404, "WebSocket at / only: GET /game"},
        {get("/", upgrade + "Origin: http://evil.example\r\n"), 403,
         "not this server's page: Origin http://evil.example: GET /"},
    };
    for (const char* method : {"POST", "PUT", "DELETE", "OPTIONS", "TRACE"}) {
        cases.push_back(
            {std::string(method) + " / HTTP/1.1\r\nHost: h\r\nContent-Length: 0\r\n\r\n", 405,
             std::string("method not allowed: ") + method + " /"});
    }
    for (const Case& c : cases) {
        const std::string shown =
            c.request.substr(0, std::min<std::size_t>(c.request.find('\r'), 60));
        const std::size_t before = refusals().size();
        const Reply reply = getOne(port(), c.request);
        EXPECT_EQ(reply.status, c.status) << shown;
        for (const auto& [name, value] : kSecurityFields)
            EXPECT_EQ(reply.field(name), value) << shown << ": " << name;
        EXPECT_EQ(reply.field("connection"), "close") << shown;
        EXPECT_EQ(reply.body.find("root:"), std::string::npos) << shown;
        EXPECT_EQ(reply.field("allow"), c.status == 405 ? "GET, HEAD" : "(none)") << shown;
        const auto lines = refusals();
        ASSERT_EQ(lines.size(), before + 1) << shown;
        const std::string expected = "refused (" + std::to_string(c.status) + "): " + c.logged;
        EXPECT_NE(lines.back().find(expected), std::string::npos)
            << shown << "\nlogged: " << lines.back() << "\nexpected: " << expected;
    }
}

TEST_F(WebPage, APlayerStillPlaysAtTheRootOfTheSamePort) {
    // A browser's request first, then two players on the same address.
    EXPECT_EQ(getOne(port(), get("/", "Connection: close\r\n")).status, 200);
    Player a, b;
    seatByCode(a, node_->address(), b, node_->address(), SideChoice::White);
    quill::testing::RulesModel model;
    play(a, b, kWhiteWins, model);
    for (Player* player : {&a, &b})
        EXPECT_EQ(player->expect<End>().outcome, (Outcome{Result::White, EndCause::Win}));
}

// The handshake's own answers, and those the upgrade gets past the limits
// or for a file already held, carry the same fields as the refusals above.
TEST_F(WebPage, EveryOtherKindOfAnswerCarriesTheSameFields) {
    const std::string key = "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
    const std::string upgrade = "Upgrade: websocket\r\nConnection: Upgrade\r\n";
    const std::string version = "Sec-WebSocket-Version: 13\r\n";
    const std::string etag = getOne(port(), get("/", "Connection: close\r\n")).field("etag");
    // From an address of their own, --max-per-address's worth of games.
    std::vector<std::unique_ptr<RawClient>> games;
    for (int i = 0; i < server::kDefaultConnectionsPerAddress; ++i) {
        games.push_back(std::make_unique<RawClient>());
        ASSERT_TRUE(games.back()->open(port(), "127.0.0.6"));
    }
    struct Case {
        const char* what;
        std::string from;
        std::string request;
        int status;
        bool head;
    };
    const Case cases[] = {
        {"the handshake", "127.0.0.1", get("/", upgrade + key + version), 101, true},
        {"Beast's refusal of an unknown version", "127.0.0.1",
         get("/", upgrade + key + "Sec-WebSocket-Version: 12\r\n"), 426, false},
        {"Beast's refusal of an upgrade without its key", "127.0.0.1", get("/", upgrade + version),
         400, false},
        {"a game past --max-per-address", "127.0.0.6", get("/", upgrade + key + version), 503,
         false},
        {"a file unchanged", "127.0.0.1", get("/", "If-None-Match: " + etag + "\r\n"), 304, false},
        {"HEAD", "127.0.0.1", "HEAD / HTTP/1.1\r\nHost: h\r\n\r\n", 200, true},
    };
    for (const Case& c : cases) {
        const int s = connectFrom(port(), c.from);
        ASSERT_GE(s, 0) << c.what;
        ASSERT_TRUE(sendAll(s, c.request)) << c.what;
        std::string pending;
        const HttpAnswer answer = readAnswer(s, pending, c.head);
        close(s);
        EXPECT_EQ(answer.status, c.status) << c.what;
        for (const auto& [name, value] : kSecurityFields)
            EXPECT_EQ(answer.field(name), value) << c.what << ": " << name;
    }
}

// Ten of another site's pages open game connections from the player's own
// address and each guesses an invite code: refused before they can, so the
// player's own join is not "too-many-tries".
TEST(PageOrigin, AnotherSitesPageSpendsNoneOfAPlayersLimits) {
    TempFolder folder;
    const fs::path log = folder.path() / "node.log";
    ServerNode node(folder.path(), {}, 0, log);
    for (int guess = 0; guess < server::kFailedJoinsPerMinute; ++guess) {
        RawClient foreign;
        const bool opened =
            foreign.open(node.port(), "127.0.0.1", {{"Origin", "http://evil.example"}});
        EXPECT_FALSE(opened) << "guess " << guess;
        EXPECT_EQ(foreign.answeredWith(), 403u) << "guess " << guess;
        if (opened) {
            foreign.sendText(encode(ClientMessage(Hello{})));
            foreign.sendText(
                encode(ClientMessage(Join{"23456789A" + std::string(1, "BCDEFGHJKL"[guess])})));
            foreign.waitForText("no-such-game", kPatience);
        }
    }
    Player white, black;
    seatByCode(white, node.address(), black, node.address());
    std::istringstream lines(contentsOf(log));
    int refused = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.find("refused (403): not this server's page: Origin http://evil.example: GET /") !=
            std::string::npos)
            ++refused;
    }
    EXPECT_EQ(refused, server::kFailedJoinsPerMinute);
}

// Which pages may open a game connection, on a node that names no public
// address and on one started with --origin: the Host the browser sent, and
// the page's Origin.
TEST(PageOrigin, OnlyTheNodesOwnPagesPlay) {
    TempFolder plainFolder, namedFolder;
    ServerNode plain(plainFolder.path(), {});
    ServerNode named(namedFolder.path(), {"--origin=https://games.example.org,http://127.0.0.1:1"});
    struct Case {
        const char* what;
        std::string host;                  // "" for the node's own 127.0.0.1:PORT
        std::vector<std::string> origins;  // PORT is the node's port
        bool plainTakes;
        bool namedTakes;
    };
    const Case cases[] = {
        {"the desktop game, which is no page", "", {}, true, true},
        {"the node's page at its IP address", "", {"http://127.0.0.1:PORT"}, true, true},
        {"the same behind TLS", "", {"https://127.0.0.1:PORT"}, true, true},
        {"at localhost", "localhost:PORT", {"http://localhost:PORT"}, true, true},
        {"at its public name", "games.example.org", {"https://games.example.org"}, true, true},
        {"a listed name, the Host rewritten by a proxy",
         "",
         {"https://games.example.org"},
         false,
         true},
        {"a listed name with its port", "", {"http://127.0.0.1:1"}, false, true},
        {"a stranger's name pointed at the node",
         "rebound.example:PORT",
         {"http://rebound.example:PORT"},
         true,
         false},
        {"another site", "", {"http://evil.example"}, false, false},
        {"another port of the same address", "", {"http://127.0.0.1:2"}, false, false},
        {"a sandboxed page", "", {"null"}, false, false},
        {"two Origin fields", "", {"http://127.0.0.1:PORT", "http://127.0.0.1:PORT"}, false, false},
    };
    const auto withPort = [](std::string text, unsigned port) {
        const auto at = text.find("PORT");
        return at == std::string::npos ? text : text.replace(at, 4, std::to_string(port));
    };
    for (const Case& c : cases) {
        for (ServerNode* node : {&plain, &named}) {
            const bool expected = node == &plain ? c.plainTakes : c.namedTakes;
            const std::string which =
                std::string(node == &plain ? "plain" : "--origin") + ": " + c.what;
            RawClient client;
            client.hostField = withPort(c.host, node->port());
            RawClient::Fields fields;
            for (const std::string& origin : c.origins)
                fields.emplace_back("Origin", withPort(origin, node->port()));
            EXPECT_EQ(client.open(node->port(), "127.0.0.1", fields), expected) << which;
            EXPECT_EQ(client.answeredWith(), expected ? 101u : 403u) << which;
        }
    }
}

// The connections a browser keeps between files count against its address
// apart from its games, up to kPageConnectionsPerAddress. At the bound the
// oldest one idle between requests gives way to a newer one; only with none
// idle is the newer one closed unanswered.
TEST(WebPageLimits, AKeptConnectionGivesWayToANewerOneOfItsAddress) {
    TempFolder folder;
    fs::create_directories(folder.path() / "web");
    std::ofstream(folder.path() / "web" / "index.html") << "<!DOCTYPE html>";
    const fs::path log = folder.path() / "node.log";
    ServerNode node(folder.path(),
                    {"--web=" + (folder.path() / "web").string(), "--max-per-address=2"}, 0, log);
    const std::string halfRequest = "GET / HTTP/1.1\r\n";
    // The oldest is busy: half its request has come.
    const int busy = connectFrom(node.port());
    ASSERT_GE(busy, 0);
    ASSERT_TRUE(sendAll(busy, halfRequest));
    std::vector<int> kept;
    std::string pending;
    for (int i = 1; i < server::kPageConnectionsPerAddress; ++i) {
        kept.push_back(connectFrom(node.port()));
        ASSERT_GE(kept.back(), 0);
        ASSERT_TRUE(sendAll(kept.back(), pageRequest("/", node.port())));
        ASSERT_EQ(readAnswer(kept.back(), pending).status, 200) << "connection " << i;
    }
    kept.push_back(connectFrom(node.port()));
    ASSERT_TRUE(sendAll(kept.back(), pageRequest("/", node.port())));
    EXPECT_EQ(readAnswer(kept.back(), pending).status, 200) << "the newest";
    EXPECT_TRUE(closedByNode(kept.front(), kPatience)) << "the oldest idle one is still open";
    EXPECT_FALSE(closedByNode(busy, 0ms));
    EXPECT_FALSE(closedByNode(kept[1], 0ms));
    EXPECT_NE(contentsOf(log).find("dropped: gave way to a newer connection of its address"),
              std::string::npos);
    // Every one busy: the next is closed at once, unanswered.
    for (std::size_t i = 1; i < kept.size(); ++i) ASSERT_TRUE(sendAll(kept[i], halfRequest));
    EXPECT_EQ(exchange(node.port(), get("/")), "") << contentsOf(log);
    EXPECT_FALSE(closedByNode(busy, 0ms));
    close(busy);
    for (const int s : kept) close(s);
}

// Random bytes, which gzip cannot shrink: a file sent as it is.
std::string noise(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes) byte = static_cast<char>(random() & 0xff);
    return bytes;
}

// A phone on a slow line: the page's data (1.3 MB) at 200 kB/s takes 6.5 s,
// longer than a request may take to come, and so does the same file asked for
// on a connection kept idle for most of that time. Both come whole. A reader
// that stops taking its answer is cut after kAnswerIdle, and the node says so.
TEST(WebPageSlowLine, AFileComesWholeAtTheLinesPaceAndAStalledOneIsCut) {
    TempFolder folder;
    const fs::path web = folder.path() / "web";
    fs::create_directories(web);
    const std::string data = noise(1300000, 7);
    std::ofstream(web / "index.html") << "<!DOCTYPE html><title>Quillmere</title>";
    std::ofstream(web / "index.data", std::ios::binary) << data;
    // More than the kernel holds for one connection (net.ipv4.tcp_wmem, 4 MiB at most).
    std::ofstream(web / "huge.data", std::ios::binary) << noise(8 << 20, 8);
    const fs::path log = folder.path() / "node.log";
    ServerNode node(folder.path(), {"--web=" + web.string()}, 0, log);
    const Line slow{200000, 0ms};
    // A small window, so that the node's writes wait for the reader.
    constexpr int kSmallBuffer = 8192;
    const auto since = [](std::chrono::steady_clock::time_point start) {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    HttpAnswer fresh, reused;
    double freshSeconds = 0, reusedSeconds = 0;
    std::thread first([&] {
        const int s = connectFrom(node.port(), "127.0.0.1", kSmallBuffer);
        sendAll(s, pageRequest("/index.data", node.port()));
        std::string pending;
        const auto start = std::chrono::steady_clock::now();
        fresh = readAnswer(s, pending, false, slow, 30s);
        freshSeconds = since(start);
        close(s);
    });
    std::thread second([&] {
        const int s = connectFrom(node.port(), "127.0.0.1", kSmallBuffer);
        sendAll(s, pageRequest("/", node.port()));
        std::string pending;
        readAnswer(s, pending);
        // The browser comes back to its kept connection just within the request's deadline.
        std::this_thread::sleep_for(server::kHandshakeTime - 500ms);
        sendAll(s, pageRequest("/index.data", node.port()));
        const auto start = std::chrono::steady_clock::now();
        reused = readAnswer(s, pending, false, slow, 30s);
        reusedSeconds = since(start);
        close(s);
    });
    const int stalled = connectFrom(node.port(), "127.0.0.1", kSmallBuffer);
    ASSERT_TRUE(sendAll(stalled, pageRequest("/huge.data", node.port())));
    const auto start = std::chrono::steady_clock::now();
    const auto giveUp = start + server::kAnswerIdle + kPatience;
    std::string cut;
    while (cut.empty() && std::chrono::steady_clock::now() < giveUp) {
        std::istringstream lines(contentsOf(log));
        for (std::string line; std::getline(lines, line);) {
            if (line.find(" answer cut ") != std::string::npos)
                cut = line;
        }
        if (cut.empty())
            std::this_thread::sleep_for(50ms);
    }
    const double cutSeconds = since(start);
    first.join();
    second.join();
    EXPECT_TRUE(fresh.whole) << fresh.read << " of " << data.size() << " bytes in " << freshSeconds
                             << " s";
    EXPECT_TRUE(fresh.body == data);
    EXPECT_TRUE(reused.whole) << reused.read << " of " << data.size() << " bytes in "
                              << reusedSeconds << " s";
    EXPECT_TRUE(reused.body == data);
    EXPECT_NE(cut.find("GET /huge.data"), std::string::npos) << "no cut logged: '" << cut << "'";
    // What the kernel had taken before the cut comes first, then the reset.
    std::string rest;
    const HttpAnswer stalledAnswer = readAnswer(stalled, rest, false, {}, kPatience);
    EXPECT_TRUE(stalledAnswer.closed && !stalledAnswer.whole);
    close(stalled);
    std::cout << "[ figures  ] 1.3 MB at 200 kB/s: " << freshSeconds << " s on a new connection, "
              << reusedSeconds << " s on one kept idle for 4.5 s; a stalled reader cut after "
              << cutSeconds << " s, logged as\n"
              << cut << "\n";
}

// The page's files, with the browser build's names and about its sizes
// over the wire.
const std::pair<const char*, std::size_t> kPageFiles[] = {
    {"index.html", 3000},    {"page.css", 1200},      {"page.js", 6000},
    {"index.js", 90000},     {"index.wasm", 155000},  {"quillmere_engine.js", 26000},
    {"quillmere.png", 2000}, {"index.data", 1300000},
};

// A household behind one router: eight browsers load the page at once, each
// over six kept connections as a browser does (the page, then its HEAD and
// the rest two rounds deep), and each page opens its lobby's WebSocket with
// all of those still open. Then each lobby closes as its game connects, as
// web/page.js does (a page holds one WebSocket at a time), and each pair of
// browsers plays. Every connection comes from 127.0.0.1.
TEST(Household, EightBrowsersBehindOneAddressLoadThePageAndPlay) {
    constexpr int kBrowsers = 8;
    constexpr std::size_t kConnectionsPerBrowser = 6;
    TempFolder folder;
    const fs::path web = folder.path() / "web";
    fs::create_directories(web);
    for (const auto& [name, size] : kPageFiles)
        std::ofstream(web / name, std::ios::binary) << noise(size, static_cast<unsigned>(size));
    const fs::path log = folder.path() / "node.log";
    ServerNode node(folder.path(), {"--web=" + web.string()}, 0, log);
    struct Browser {
        std::vector<int> sockets;
        std::vector<std::string> pending;
        std::unique_ptr<RawClient> lobby;
        Player player;
    };
    std::vector<Browser> browsers(kBrowsers);
    const auto started = std::chrono::steady_clock::now();
    // Each request of a round on a connection of its own, all sent before any is read.
    const auto round = [&](Browser& browser, const std::vector<std::string>& targets) {
        for (std::size_t i = 0; i < targets.size(); ++i) {
            if (browser.sockets.size() <= i) {
                browser.sockets.push_back(connectFrom(node.port()));
                browser.pending.emplace_back();
            }
            const bool head = targets[i] == "HEAD";
            EXPECT_TRUE(sendAll(browser.sockets[i], head ? "HEAD / HTTP/1.1\r\nHost: 127.0.0.1:" +
                                                               std::to_string(node.port()) +
                                                               "\r\n\r\n"
                                                         : pageRequest(targets[i], node.port())));
        }
    };
    const auto answers = [&](Browser& browser, const std::vector<std::string>& targets) {
        for (std::size_t i = 0; i < targets.size(); ++i) {
            const HttpAnswer answer =
                readAnswer(browser.sockets[i], browser.pending[i], targets[i] == "HEAD");
            EXPECT_EQ(answer.status, 200) << targets[i];
            EXPECT_TRUE(answer.whole) << targets[i];
        }
    };
    const std::vector<std::vector<std::string>> rounds = {
        {"/"},
        {"HEAD", "/page.css", "/page.js", "/index.js", "/index.wasm", "/quillmere.png"},
        {"/index.data", "/quillmere_engine.js"},
    };
    for (const auto& targets : rounds) {
        for (Browser& browser : browsers) round(browser, targets);
        for (Browser& browser : browsers) answers(browser, targets);
    }
    const double loaded =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::size_t pageConnections = 0;
    for (const Browser& browser : browsers) {
        for (const int s : browser.sockets) pageConnections += closedByNode(s) ? 0 : 1;
    }
    EXPECT_EQ(pageConnections, kBrowsers * kConnectionsPerBrowser);
    // Each page's lobby, from its own origin, with the page's connections still open.
    const RawClient::Fields ownPage = {
        {"Origin", "http://127.0.0.1:" + std::to_string(node.port())}};
    for (Browser& browser : browsers) {
        browser.lobby = std::make_unique<RawClient>();
        std::string why;
        ASSERT_TRUE(browser.lobby->open(node.port(), "127.0.0.1", ownPage, 0, &why)) << why;
        browser.lobby->sendText(encode(ClientMessage(Hello{})));
        browser.lobby->sendText(encode(ClientMessage(List{})));
    }
    for (Browser& browser : browsers) EXPECT_TRUE(browser.lobby->waitForText("welcome", kPatience));
    // The lobby closes as the game starts; the pairs play.
    for (Browser& browser : browsers) browser.lobby.reset();
    quill::testing::RulesModel models[kBrowsers / 2];
    for (int pair = 0; pair < kBrowsers / 2; ++pair) {
        seatByCode(browsers[2 * pair].player, node.address(), browsers[2 * pair + 1].player,
                   node.address());
    }
    for (int pair = 0; pair < kBrowsers / 2; ++pair) {
        play(browsers[2 * pair].player, browsers[2 * pair + 1].player,
             {kWhiteWins.begin(), kWhiteWins.begin() + 3}, models[pair]);
    }
    const std::string logged = contentsOf(log);
    EXPECT_EQ(logged.find("refused"), std::string::npos);
    EXPECT_EQ(logged.find("dropped"), std::string::npos);
    std::cout << "[ figures  ] one address: " << pageConnections << " page connections and "
              << kBrowsers << " lobbies at once; eight pages loaded in " << loaded
              << " s; four games of three moves\n";
    for (Browser& browser : browsers) {
        for (const int s : browser.sockets) close(s);
    }
}

}  // namespace
}  // namespace quill::online::testing
