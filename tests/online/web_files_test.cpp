// SPDX-License-Identifier: MIT
// The page a node serves, decided without a socket: a fixture folder like the
// browser build, the answer to each request, and a table of hostile targets.

#include "server/web_files.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "server/limits.h"

namespace quill::server {
namespace {

namespace fs = std::filesystem;

// The security headers every answer carries, and their values.
const std::vector<std::pair<std::string, std::string>> kEveryAnswer = {
    {"Content-Security-Policy",
     "default-src 'none'; script-src 'self' 'wasm-unsafe-eval'; worker-src 'self'; "
     "connect-src 'self'; img-src 'self'; style-src 'self'; media-src 'self' blob:; "
     "base-uri 'none'; form-action 'none'; frame-ancestors 'none'"},
    {"X-Content-Type-Options", "nosniff"},
    {"Referrer-Policy", "no-referrer"},
    {"X-Frame-Options", "DENY"},
    {"X-Quillmere-Server", "1"},
};

// Names the case through `what`, since one helper serves many tables. A missing header reads as
// `std::nullopt` and so fails like a wrong value. Failures here don't stop the caller's loop, so
// one run reports every bad header.
void expectSecurityHeaders(const WebAnswer& answer, const std::string& what) {
    for (const auto& [name, value] : kEveryAnswer)
        EXPECT_EQ(answer.header(name), value) << what << ": " << name;
}

// Unpacks one whole gzip stream through a fixed buffer, so the size of the result need not be
// known. On damaged or cut-off input it records a failure and returns what it had unpacked so far.
std::string gunzip(std::string_view packed) {
    z_stream stream{};
    // 15 is zlib's largest window, and adding 16 makes it take only the gzip wrapper: a body sent
    // plain or in zlib's own format fails instead of passing as gzip.
    EXPECT_EQ(inflateInit2(&stream, 15 + 16), Z_OK);
    std::string out;
    char chunk[4096];
    // The cast only satisfies zlib's non-const pointer; `inflate` reads the input and does not
    // write to it.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
    stream.avail_in = static_cast<uInt>(packed.size());
    int result = Z_OK;
    // Z_OK means there is more to do. The 5000 bytes of index.data take two rounds, 4096 and then
    // 904, and the second returns Z_STREAM_END. Input that ends early gives an error code, which
    // also leaves the loop.
    while (result == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(chunk);
        stream.avail_out = sizeof chunk;
        result = inflate(&stream, Z_NO_FLUSH);
        // `avail_out` is now the unused room, so the difference is what this round wrote.
        out.append(chunk, sizeof chunk - stream.avail_out);
    }
    inflateEnd(&stream);
    EXPECT_EQ(result, Z_STREAM_END);
    return out;
}

// Binary mode keeps the bytes exact, which the body and length comparisons need. The temporary
// stream closes at the end of the statement, so the file is complete on return.
void write(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// A flat folder like the browser build, with a hidden file, a subfolder and
// links out of it beside the page's files; and a folder outside it.
class WebFilesTest : public ::testing::Test {
protected:
    // Builds a fresh folder for each test, then loads it. Files that should be served go into
    // `files_`; the others are written directly, so that tests can tell the two groups apart.
    WebFilesTest() {
        // A writable array, because `mkdtemp` puts the chosen name in place of the X's.
        char pattern[] = "/tmp/quillmere-web-XXXXXX";
        root_ = mkdtemp(pattern);
        folder_ = root_ / "web";
        fs::create_directories(folder_ / "sub");
        std::string page = "<!DOCTYPE html><title>Quillmere</title>\n";
        // The repeated rows make the page long and easy to compress, which the gzip test's size
        // check relies on.
        for (int i = 0; i < 200; ++i) page += "<p>the board, row " + std::to_string(i) + "</p>\n";
        // The page must stay first: tests read it as `files_[0]`. A file added here also needs a
        // row in the type test, which compares the counts. The wasm bytes give their length, 8,
        // because the literal holds zero bytes that would otherwise end it.
        files_ = {
            {"index.html", page},
            {"index.js", "var Module = {};\n" + std::string(3000, ';')},
            // Too short to shrink: served as it is even to gzip clients.
            {"index.wasm", std::string("\0asm\1\0\0\0", 8)},
            {"index.data", std::string(5000, '\x7f')},
            {"quillmere_engine.js", "onmessage = function(e) {};\n"},
            {"quillmere.png", "\x89PNG\r\n\x1a\n"},
            {"page.css", "body { margin: 0; }\n"},
            {"page.js", "'use strict';\n"},
            {"notes.json", "{}"},
            {"board.svg", "<svg/>"},
            {"favicon.ico", "ico"},
            {"robots.txt", "User-agent: *\n"},
            {"save.qrec", "1. e5-e4\n"},
        };
        for (const auto& [name, bytes] : files_) write(folder_ / name, bytes);
        write(folder_ / ".hidden", "secret");
        write(folder_ / "sub" / "inner.html", "inner");
        write(root_ / "outside.html", "outside");
        // Three kinds of link: to a system file, to a file beside the folder, and to a file inside
        // it. Even the last is expected to give 404, so a link is refused for being one, not for
        // where it leads.
        fs::create_symlink("/etc/passwd", folder_ / "passwd");
        fs::create_symlink(root_ / "outside.html", folder_ / "outside.html");
        fs::create_symlink(folder_ / "index.html", folder_ / "again.html");
        // Loaded last, when the folder is complete.
        web_ = WebFiles::load(folder_);
    }
    // `remove_all` deletes links themselves and does not follow them, so the targets outside
    // `root_` stay.
    ~WebFilesTest() override { fs::remove_all(root_); }

    // A plain GET; the empty defaults stand for a client that accepts no encoding and holds no
    // earlier copy.
    WebAnswer get(std::string_view target, std::string_view encoding = "",
                  std::string_view etag = "") const {
        return web_.answer("GET", target, encoding, etag);
    }

    fs::path root_;
    fs::path folder_;
    std::vector<std::pair<std::string, std::string>> files_;
    WebFiles web_;
};

TEST_F(WebFilesTest, EveryFileIsServedWithItsTypeAndTheSecurityHeaders) {
    struct Case {
        const char* name;
        const char* type;
    };
    const Case cases[] = {
        {"index.html", "text/html; charset=utf-8"},
        {"index.js", "text/javascript; charset=utf-8"},
        {"index.wasm", "application/wasm"},
        {"index.data", "application/octet-stream"},
        {"quillmere_engine.js", "text/javascript; charset=utf-8"},
        {"quillmere.png", "image/png"},
        {"page.css", "text/css; charset=utf-8"},
        {"page.js", "text/javascript; charset=utf-8"},
        {"notes.json", "application/json"},
        {"board.svg", "image/svg+xml"},
        {"favicon.ico", "image/vnd.microsoft.icon"},
        {"robots.txt", "text/plain; charset=utf-8"},
        {"save.qrec", "application/octet-stream"},
    };
    // Equal counts show that the hidden file, the subfolder and the three links were not taken in;
    // the loop below could not notice an extra file.
    ASSERT_EQ(web_.files().size(), std::size(cases));
    for (const Case& c : cases) {
        const std::string target = std::string("/") + c.name;
        const WebAnswer answer = get(target);
        EXPECT_EQ(answer.status, 200) << c.name;
        EXPECT_EQ(answer.header("Content-Type"), c.type) << c.name;
        EXPECT_EQ(answer.header("Cache-Control"), "no-cache") << c.name;
        // Expected on plain answers too: a cache has to know that the same target may have a gzip
        // body for another client.
        EXPECT_EQ(answer.header("Vary"), "Accept-Encoding") << c.name;
        EXPECT_EQ(answer.header("Content-Encoding"), std::nullopt) << c.name;
        EXPECT_TRUE(answer.reason.empty()) << c.name;
        // Finds the expected bytes by name, so the two tables need not share an order.
        for (const auto& [name, bytes] : files_) {
            if (name == c.name) {
                EXPECT_EQ(answer.body, bytes) << c.name;
                EXPECT_EQ(answer.header("Content-Length"), std::to_string(bytes.size()));
            }
        }
        expectSecurityHeaders(answer, c.name);
    }
    // "/" is the page, and a query string changes nothing.
    for (const char* target : {"/", "/?computer=black&level=hard", "/index.html?v=2", "/?a=../%2e"})
        EXPECT_EQ(get(target).body, files_[0].second) << target;
}

TEST_F(WebFilesTest, GzipOnlyWhenAcceptedAndSmaller) {
    struct Case {
        const char* acceptEncoding;
        bool gzip;
    };
    // A weight of zero refuses gzip however it is written, and any other weight accepts it. Names
    // ignore case. The star covers gzip only when gzip is not named itself, so "gzip;q=0, *" stays
    // plain.
    const Case cases[] = {
        {"", false},
        {"gzip", true},
        {"gzip, deflate", true},
        {"deflate, br", false},
        {"gzip;q=0", false},
        {"gzip; q=0.000, deflate", false},
        {"GZIP;q=0.5", true},
        {"x-gzip", true},
        {"*", true},
        {"*;q=0", false},
        {"br, *;q=0.1", true},
        {"gzip;q=0, *", false},
        {"identity", false},
    };
    for (const Case& c : cases) {
        // The header parser is checked alone and then through a full answer, so a failure shows
        // which of the two went wrong.
        EXPECT_EQ(acceptsGzip(c.acceptEncoding), c.gzip) << c.acceptEncoding;
        const WebAnswer answer = get("/index.html", c.acceptEncoding);
        EXPECT_EQ(answer.header("Content-Encoding"),
                  c.gzip ? std::optional<std::string>("gzip") : std::nullopt)
            << c.acceptEncoding;
        // The length counts the bytes sent, packed or not, rather than the size of the file.
        EXPECT_EQ(answer.header("Content-Length"), std::to_string(answer.body.size()));
        EXPECT_EQ(c.gzip ? gunzip(answer.body) : std::string(answer.body), files_[0].second)
            << c.acceptEncoding;
    }
    const WebAnswer packed = get("/index.html", "gzip");
    // The page is 5130 bytes, a 40-byte first line and 200 rows, so the packed body must stay
    // under 1282.
    EXPECT_LT(packed.body.size(), files_[0].second.size() / 4);
    EXPECT_EQ(gunzip(get("/index.data", "gzip").body), std::string(5000, '\x7f'));
    // A file that gzip would not shrink goes as it is.
    const WebAnswer wasm = get("/index.wasm", "gzip");
    // The gzip header and trailer alone take 18 bytes, more than the 8 bytes of this file.
    EXPECT_EQ(wasm.header("Content-Encoding"), std::nullopt);
    EXPECT_EQ(wasm.body, std::string("\0asm\1\0\0\0", 8));
}

// Each encoding of a file has its own tag, because its bytes differ; a tag therefore confirms only
// the form it was given for.
TEST_F(WebFilesTest, EtagsAreStableAndRevalidateTo304) {
    const auto plain = get("/index.js").header("ETag");
    const auto packed = get("/index.js", "gzip").header("ETag");
    // Stops here if either is missing, since both are dereferenced below.
    ASSERT_TRUE(plain && packed);
    EXPECT_NE(*plain, *packed);
    EXPECT_NE(*plain, get("/index.html").header("ETag"));
    // Quoted, and the same for the same bytes in another load.
    EXPECT_EQ(plain->front(), '"');
    EXPECT_EQ(plain->back(), '"');
    // A tag must not depend on anything that changes from one load to the next.
    EXPECT_EQ(WebFiles::load(folder_).answer("GET", "/index.js", "", "").header("ETag"), plain);

    struct Case {
        std::string ifNoneMatch;
        std::string acceptEncoding;
        int status;
    };
    // A weak prefix is ignored, a list matches if one entry does, and a star matches whatever the
    // file's tag is. The plain tag sent with a gzip request, or the reverse, gives 200: the client
    // holds the other form.
    const Case cases[] = {
        {*plain, "", 304},  {"W/" + *plain, "", 304}, {"\"other\", " + *plain, "", 304},
        {"*", "", 304},     {*packed, "gzip", 304},   {"\"other\"", "", 200},
        {*packed, "", 200}, {*plain, "gzip", 200},    {"", "", 200},
    };
    for (const Case& c : cases) {
        for (const char* method : {"GET", "HEAD"}) {
            const WebAnswer answer =
                web_.answer(method, "/index.js", c.acceptEncoding, c.ifNoneMatch);
            EXPECT_EQ(answer.status, c.status) << method << " " << c.ifNoneMatch;
            if (c.status == 304) {
                EXPECT_TRUE(answer.body.empty());
                EXPECT_EQ(answer.header("Content-Length"), std::nullopt);
                // The tag is that of the form this request would have received, even when the
                // client sent only a star or a list.
                EXPECT_EQ(answer.header("ETag"), c.acceptEncoding.empty() ? plain : packed);
                expectSecurityHeaders(answer, "304");
            }
        }
    }
}

TEST_F(WebFilesTest, HeadIsGetWithoutTheBody) {
    for (const char* encoding : {"", "gzip"}) {
        for (const auto& [name, bytes] : files_) {
            const std::string target = "/" + name;
            const WebAnswer got = get(target, encoding);
            const WebAnswer head = web_.answer("HEAD", target, encoding, "");
            EXPECT_EQ(head.status, 200);
            EXPECT_TRUE(head.body.empty()) << name;
            // Run for both encodings, so HEAD must choose between plain and gzip just as GET does.
            EXPECT_EQ(head.headers, got.headers) << name;
            EXPECT_EQ(head.header("Content-Length"), std::to_string(got.body.size())) << name;
        }
    }
}

TEST_F(WebFilesTest, OtherMethodsAre405WithAllow) {
    // The target exists, so the method alone causes the refusal. Method names are matched exactly:
    // lower case, a trailing space and an empty name are refused too.
    for (const char* method :
         {"POST", "PUT", "DELETE", "OPTIONS", "TRACE", "PATCH", "CONNECT", "get", "", "GET "}) {
        const WebAnswer answer = web_.answer(method, "/index.html", "", "");
        EXPECT_EQ(answer.status, 405) << method;
        EXPECT_EQ(answer.header("Allow"), "GET, HEAD") << method;
        EXPECT_FALSE(answer.reason.empty());
        expectSecurityHeaders(answer, method);
    }
}

TEST_F(WebFilesTest, HostileTargetsAreRefused) {
    struct Case {
        std::string target;
        int status;
    };
    // 400 is for a target whose form is refused before any lookup, such as one with a percent
    // sign, a backslash or a second slash; /sub/inner.html exists and still gets 400. 404 is for a
    // well-formed name that is not served. The length limit counts the leading slash: the limit
    // less one letters after it give 404, one letter more gives 400.
    const Case cases[] = {
        {"/../etc/passwd", 400},
        {"/%2e%2e/etc/passwd", 400},
        {"/%2E%2E%2Fetc", 400},
        {"/..%2fetc", 400},
        {"/%252e%252e/", 400},
        {"/index.html%00.png", 400},
        {std::string("/index.html\0.png", 16), 400},
        {"//etc/passwd", 400},
        {"http://evil/index.html", 400},
        {"/sub/../index.html", 400},
        {"\\..\\x", 400},
        {"/..\\index.html", 400},
        {"/" + std::string(300, 'a'), 400},
        {"/" + std::string(kLongestWebPath, 'a'), 400},
        {"/index.html\r\nX-Evil: 1", 400},
        {"/caf\xc3\xa9.html", 400},
        {"/index.html#top", 400},
        {"/sub/inner.html", 400},
        {"*", 400},
        {"", 400},
        {"/..", 400},
        {"/.", 404},
        {"/.hidden", 404},
        {"/passwd", 404},
        {"/outside.html", 404},
        {"/again.html", 404},
        {"/sub", 404},
        {"/nothing.js", 404},
        {"/" + std::string(kLongestWebPath - 1, 'a'), 404},
    };
    for (const Case& c : cases) {
        for (const char* method : {"GET", "HEAD"}) {
            // The star would turn a found file into a 304, and gzip would pack it; a refusal must
            // keep its own status and plain text type.
            const WebAnswer answer = web_.answer(method, c.target, "gzip", "*");
            const std::string shown = loggable(c.target);
            EXPECT_EQ(answer.status, c.status) << method << " " << shown;
            EXPECT_FALSE(answer.reason.empty()) << shown;
            // Text that the system's password file normally contains, so it would show that the
            // link had been followed.
            EXPECT_EQ(answer.body.find("root:"), std::string_view::npos) << shown;
            EXPECT_EQ(answer.header("Content-Type"), "text/plain; charset=utf-8") << shown;
            expectSecurityHeaders(answer, shown);
        }
    }
    // The backslash is escaped as well, so a target that spells out an escape cannot look like a
    // real control byte in the log.
    EXPECT_EQ(loggable(std::string("/a\0\n\\", 5)), "/a\\x00\\x0a\\x5c");
}

TEST(WebFilesWithoutPage, TheRootSaysHowToBuildItAndNothingElseIsServed) {
    // Default construction, with no load, is the state of a node without a page.
    const WebFiles none;
    EXPECT_FALSE(none.hasPage());
    for (const char* target : {"/", "/index.html", "/?computer=black"}) {
        const WebAnswer answer = none.answer("GET", target, "gzip", "");
        EXPECT_EQ(answer.status, 200) << target;
        EXPECT_EQ(answer.header("Content-Type"), "text/html; charset=utf-8");
        EXPECT_NE(answer.body.find("scripts/build-web.sh"), std::string_view::npos);
        EXPECT_NE(answer.body.find("--web"), std::string_view::npos);
        expectSecurityHeaders(answer, target);
        const WebAnswer head = none.answer("HEAD", target, "", "");
        EXPECT_TRUE(head.body.empty());
        // GET asked with gzip and HEAD without, yet the lengths agree: the built-in page is sent
        // in one form to both.
        EXPECT_EQ(head.header("Content-Length"), std::to_string(answer.body.size()));
    }
    // Without a page the checks keep their results: unknown name, bad form and wrong method still
    // differ.
    EXPECT_EQ(none.answer("GET", "/index.js", "", "").status, 404);
    EXPECT_EQ(none.answer("GET", "/../etc/passwd", "", "").status, 400);
    EXPECT_EQ(none.answer("POST", "/", "", "").status, 405);
}

TEST(WebFolder, TheChosenFolderMustHoldAPageAndTheFirstDefaultWithOneWins) {
    char pattern[] = "/tmp/quillmere-web-XXXXXX";
    const fs::path root = mkdtemp(pattern);
    fs::create_directories(root / "empty");
    fs::create_directories(root / "first");
    fs::create_directories(root / "second");
    write(root / "first" / "index.html", "1");
    write(root / "second" / "index.html", "2");
    EXPECT_THROW(findWebFolder(root / "missing", {}), std::runtime_error);
    // A chosen folder without a page is an error even when a default would do; there is no falling
    // back.
    EXPECT_THROW(findWebFolder(root / "empty", {root / "first"}), std::runtime_error);
    EXPECT_THROW(findWebFolder(root / "first" / "index.html", {}), std::runtime_error);
    EXPECT_EQ(findWebFolder(root / "second", {root / "first"}), root / "second");
    // Missing and empty defaults are passed over, and the list's order decides: `second` wins
    // because it stands before `first`.
    EXPECT_EQ(findWebFolder(std::nullopt,
                            {root / "missing", root / "empty", root / "second", root / "first"}),
              root / "second");
    // Finding no default is not an error, unlike a bad choice; the caller gets no folder.
    EXPECT_EQ(findWebFolder(std::nullopt, {root / "missing", root / "empty"}), std::nullopt);
    EXPECT_THROW(WebFiles::load(root / "empty"), std::runtime_error);
    EXPECT_THROW(WebFiles::load(root / "missing"), std::runtime_error);
    EXPECT_TRUE(WebFiles::load(root / "first").hasPage());
    fs::remove_all(root);
}

}  // namespace
}  // namespace quill::server
