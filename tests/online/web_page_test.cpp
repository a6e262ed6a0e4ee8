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
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "game_support.h"

namespace quill::online::testing {
namespace {

namespace fs = std::filesystem;

// A TCP connection to the node; -1 when it cannot connect.
int connectTo(unsigned port) {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in node{};
    node.sin_family = AF_INET;
    node.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &node.sin_addr);
    if (connect(s, reinterpret_cast<sockaddr*>(&node), sizeof node) != 0) {
        close(s);
        return -1;
    }
    return s;
}

bool sendAll(int s, std::string_view bytes) {
    while (!bytes.empty()) {
        const auto sent = send(s, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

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
    const int s = connectTo(port);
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
        EXPECT_EQ(reply.field("x-content-type-options"), "nosniff") << shown;
        EXPECT_EQ(reply.field("server"), "quillmere-server") << shown;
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

// A connection kept open between files counts against its address like any
// other, so keeping many open buys nothing.
TEST(WebPageLimits, AKeptConnectionCountsAgainstItsAddress) {
    TempFolder folder;
    fs::create_directories(folder.path() / "web");
    std::ofstream(folder.path() / "web" / "index.html") << "<!DOCTYPE html>";
    ServerNode node(folder.path(),
                    {"--web=" + (folder.path() / "web").string(), "--max-per-address=2"});
    int kept[2];
    for (int& s : kept) {
        s = connectTo(node.port());
        ASSERT_GE(s, 0);
        ASSERT_TRUE(sendAll(s, get("/")));
        char first[16] = {};
        ASSERT_GT(recv(s, first, sizeof first - 1, 0), 0);
        EXPECT_EQ(std::string(first).substr(0, 12), "HTTP/1.1 200");
    }
    // A third connection from the address is closed at once, unanswered.
    EXPECT_EQ(exchange(node.port(), get("/")), "");
    // Once one closes, the next is served.
    close(kept[0]);
    std::string answer;
    const auto giveUp = std::chrono::steady_clock::now() + kPatience;
    while (answer.empty() && std::chrono::steady_clock::now() < giveUp)
        answer = exchange(node.port(), get("/", "Connection: close\r\n"));
    EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 200");
    close(kept[1]);
}

}  // namespace
}  // namespace quill::online::testing
