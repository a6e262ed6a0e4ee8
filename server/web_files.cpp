// SPDX-License-Identifier: MIT
#include "server/web_files.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "server/limits.h"

namespace quill::server {

// Answers web requests from a flat folder of page files held in memory. WebFiles::load() reads the
// files once and works out type, ETag and gzip form for each; answer() then checks method and
// target, finds the file, picks a coding and compares ETags before it fills in a body.
// webFileName() decides for both which names are allowed, so load() keeps no file that answer()
// could not reach. Each reply, refusals included, starts from the headers built here.
const WebHeaders& securityHeaders() {
    static const WebHeaders headers = {
        {"Content-Security-Policy",
         "default-src 'none'; script-src 'self' 'wasm-unsafe-eval'; worker-src 'self'; "
         "connect-src 'self'; img-src 'self'; style-src 'self'; media-src 'self' blob:; "
         "base-uri 'none'; form-action 'none'; frame-ancestors 'none'"},
        {"X-Content-Type-Options", "nosniff"},
        {"Referrer-Policy", "no-referrer"},
        {"X-Frame-Options", "DENY"},
        // The page knows by this that a node served it, and plays on the same address.
        {"X-Quillmere-Server", "1"},
    };
    return headers;
}

namespace {

const char kNoPage[] =
    "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
    "<title>Quillmere</title></head><body>\n"
    "<h1>Quillmere</h1>\n"
    "<p>This Quillmere server plays online games, but the browser version is not "
    "installed beside it. Desktop players connect to this same address.</p>\n"
    "<p>To serve the page here, build it with <code>scripts/build-web.sh</code> and install "
    "it with <code>cmake --install BUILD --component server</code>, or start the server with "
    "<code>--web=FOLDER</code>.</p>\n"
    "</body></html>\n";

std::string hexSha256(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("cannot hash a page file");
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    // Each byte gives two digits, high half first: 0xa7 becomes "a7". The 32 bytes of SHA-256 make
    // 64 characters.
    for (unsigned int i = 0; i < size; ++i) {
        hex.push_back(kHex[digest[i] >> 4]);
        hex.push_back(kHex[digest[i] & 15]);
    }
    return hex;
}

// The gzip stream of `bytes` at the best compression; none if zlib fails.
std::optional<std::string> gzip(const std::string& bytes) {
    z_stream stream{};
    // 15 bits of window, and 16 more for the gzip wrapper.
    if (deflateInit2(&stream, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return std::nullopt;
    // deflateBound gives the worst-case size, so one call with Z_FINISH can write the whole
    // stream, and a result other than Z_STREAM_END counts as failure.
    std::string out(deflateBound(&stream, static_cast<uLong>(bytes.size())) + 32, '\0');
    // The cast only satisfies zlib's non-const pointer type; deflate does not write to its input.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    const auto written = stream.total_out;
    deflateEnd(&stream);
    if (result != Z_STREAM_END)
        return std::nullopt;
    out.resize(written);
    return out;
}

std::string lower(std::string_view text) {
    std::string out(text);
    // tolower is undefined for negative values, which a plain char above 0x7f may have, hence the
    // cast through unsigned char.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// A quality value of zero ("0", "0.", "0.000") refuses the coding.
bool zeroQuality(std::string_view params) {
    // For the last piece find() gives npos, which is cut to the size; start then becomes size + 1
    // and ends the loop.
    std::size_t start = 0;
    while (start <= params.size()) {
        const std::size_t end = std::min(params.find(';', start), params.size());
        const std::string_view param = trim(params.substr(start, end - start));
        // The first q parameter decides, and without one the coding is not refused. In "0.5" the
        // search from the second character stops at the 5, so it is not zero; in "0.000" it finds
        // nothing but zeros and dots.
        if (param.size() >= 2 && (param[0] == 'q' || param[0] == 'Q') && param[1] == '=') {
            const std::string_view value = trim(param.substr(2));
            if (value.empty() || value[0] != '0')
                return false;
            return value.find_first_not_of("0.", 1) == std::string_view::npos;
        }
        start = end + 1;
    }
    return false;
}

// Both sides are compared with their quotes on, so `etag` must be passed quoted, as load() stores
// it. An empty list matches nothing.
bool matchesEtag(std::string_view ifNoneMatch, const std::string& etag) {
    std::size_t start = 0;
    while (start <= ifNoneMatch.size()) {
        const std::size_t end = std::min(ifNoneMatch.find(',', start), ifNoneMatch.size());
        std::string_view tag = trim(ifNoneMatch.substr(start, end - start));
        if (tag == "*")
            return true;
        // If-None-Match compares weakly.
        if (tag.substr(0, 2) == "W/")
            tag.remove_prefix(2);
        if (tag == etag)
            return true;
        start = end + 1;
    }
    return false;
}

bool nameCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-' ||
           c == '~';
}

}  // namespace

WebAnswer webRefusal(int status, std::string reason, std::string_view body) {
    WebAnswer answer;
    answer.status = status;
    answer.headers = securityHeaders();
    answer.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
    answer.headers.emplace_back("Cache-Control", "no-store");
    answer.body = body;
    // Counted from the body, so the body must be set before this line.
    answer.headers.emplace_back("Content-Length", std::to_string(answer.body.size()));
    answer.reason = std::move(reason);
    return answer;
}

// Compares names exactly, case included, and gives the first match.
std::optional<std::string> WebAnswer::header(std::string_view name) const {
    for (const auto& [field, value] : headers) {
        if (field == name)
            return value;
    }
    return std::nullopt;
}

std::string webContentType(std::string_view name) {
    static const std::pair<const char*, const char*> kTypes[] = {
        {".html", "text/html; charset=utf-8"}, {".js", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},   {".wasm", "application/wasm"},
        {".data", "application/octet-stream"}, {".png", "image/png"},
        {".json", "application/json"},         {".svg", "image/svg+xml"},
        {".ico", "image/vnd.microsoft.icon"},  {".txt", "text/plain; charset=utf-8"},
    };
    // Only the part from the last dot counts, in lower case: "a.min.JS" is looked up as ".js".
    // Since the replies carry nosniff, browsers do not guess a better type, and a script or
    // stylesheet whose extension is not listed above would be refused by them.
    const auto dot = name.rfind('.');
    if (dot != std::string_view::npos) {
        const std::string extension = lower(name.substr(dot));
        for (const auto& [known, type] : kTypes) {
            if (extension == known)
                return type;
        }
    }
    return "application/octet-stream";
}

// Turns a request target into a bare file name, or gives nothing and puts the reason in `why`
// unless that is null. "/app.js?v=2" gives "app.js" and "/" gives "index.html".
std::optional<std::string> webFileName(std::string_view target, std::string* why) {
    const auto fail = [why](const char* reason) -> std::optional<std::string> {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    // Checked first, so the scans below have a bounded length to read.
    if (target.size() > kLongestWebPath)
        return fail("target too long");
    for (const char c : target) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x7f)
            return fail("control or non-ASCII byte in the target");
    }
    if (target.empty() || target.front() != '/')
        return fail("not a path");
    // The query is cut off here; the byte check above has already covered it. Without a '?' the
    // whole target is the path.
    std::string_view path = target.substr(0, std::min(target.find('?'), target.size()));
    // Nothing is ever decoded, so an encoded name is refused instead of being looked up under its
    // literal spelling.
    if (path.find('%') != std::string_view::npos)
        return fail("percent-encoding in the path");
    if (path.find('\\') != std::string_view::npos)
        return fail("backslash in the path");
    if (path.find("..") != std::string_view::npos)
        return fail("dot-dot in the path");
    // Once the leading slash is gone, another one means a subfolder, and load() reads only the top
    // level.
    path.remove_prefix(1);
    if (path.find('/') != std::string_view::npos)
        return fail("not a file of the page's folder");
    if (!std::all_of(path.begin(), path.end(), nameCharacter))
        return fail("unexpected character in the path");
    // A '#' in the path itself has failed the character check already; this catches one after the
    // '?', as in "/a.js?x#y".
    if (target.find('#') != std::string_view::npos)
        return fail("fragment in the target");
    return path.empty() ? std::string("index.html") : std::string(path);
}

bool acceptsGzip(std::string_view acceptEncoding) {
    // Kept apart so that a named gzip outranks "*" in either order: "gzip;q=0, *" refuses it and
    // "*;q=0, gzip" accepts it. With neither named, as in "br" or an empty header, the answer is
    // no.
    std::optional<bool> gzipWanted;
    std::optional<bool> anyWanted;
    std::size_t start = 0;
    while (start <= acceptEncoding.size()) {
        const std::size_t end = std::min(acceptEncoding.find(',', start), acceptEncoding.size());
        const std::string_view item = acceptEncoding.substr(start, end - start);
        const std::size_t semicolon = std::min(item.find(';'), item.size());
        const std::string coding = lower(trim(item.substr(0, semicolon)));
        // Without a semicolon the start is capped at the item's size: substr then gives an empty
        // piece, where one past the end would throw. Empty parameters mean the coding is wanted.
        const bool wanted = !zeroQuality(item.substr(std::min(semicolon + 1, item.size())));
        if (coding == "gzip" || coding == "x-gzip")
            gzipWanted = wanted;
        else if (coding == "*")
            anyWanted = wanted;
        start = end + 1;
    }
    return gzipWanted ? *gzipWanted : anyWanted.value_or(false);
}

WebFiles WebFiles::load(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    WebFiles web;
    web.folder_ = folder;
    std::error_code ec;
    // With the error_code forms a failure to open or advance ends the loop without throwing, and
    // the check after the loop reports it. A file whose status cannot be read is merely skipped,
    // as the next increment sets `ec` anew.
    for (fs::directory_iterator entry(folder, ec), end; !ec && entry != end; entry.increment(ec)) {
        const std::string name = entry->path().filename().string();
        // Links are never followed: one could lead out of the folder.
        const fs::file_status status = entry->symlink_status(ec);
        if (ec || !fs::is_regular_file(status) || name.empty() || name.front() == '.' ||
            !webFileName("/" + name))
            continue;
        std::ifstream in(entry->path(), std::ios::binary);
        if (!in)
            throw std::runtime_error("cannot read " + entry->path().string());
        WebFile file;
        file.bytes.assign(std::istreambuf_iterator<char>(in), {});
        if (in.bad())
            throw std::runtime_error("cannot read " + entry->path().string());
        file.type = webContentType(name);
        // The tag comes from the content alone, so equal files get equal tags after a restart or
        // on another node, and changed bytes get a new one. Half of the 64 digits, 128 bits, is
        // kept.
        const std::string hash = hexSha256(file.bytes).substr(0, 32);
        file.etag = "\"" + hash + "\"";
        auto packed = gzip(file.bytes);
        // Files that are compressed already, such as PNG images, may grow under gzip; they are
        // then served only as they are.
        if (packed && packed->size() < file.bytes.size()) {
            file.gzipped = std::move(packed);
            // The packed form is a different run of bytes, so it needs its own tag: a cache
            // holding one form must not be told that the other is unchanged.
            file.gzipEtag = "\"" + hash + "-gz\"";
        }
        web.files_.emplace(name, std::move(file));
    }
    if (ec)
        throw std::runtime_error("cannot read the page's folder " + folder.string() + ": " +
                                 ec.message());
    if (web.files_.count("index.html") == 0)
        throw std::runtime_error("the page's folder " + folder.string() + " holds no index.html");
    return web;
}

WebAnswer WebFiles::answer(std::string_view method, std::string_view target,
                           std::string_view acceptEncoding, std::string_view ifNoneMatch) const {
    // HEAD takes the same path as GET, so a file's headers, Content-Length among them, describe
    // the body that GET would send.
    const bool head = method == "HEAD";
    if (!head && method != "GET") {
        WebAnswer answer = webRefusal(405, "method not allowed", "Quillmere: GET or HEAD only\n");
        answer.headers.emplace_back("Allow", "GET, HEAD");
        return answer;
    }
    std::string why;
    const auto name = webFileName(target, &why);
    if (!name)
        return webRefusal(400, why, "Quillmere: bad request\n");
    const auto found = files_.find(*name);
    if (found == files_.end()) {
        // load() refuses a folder without index.html, so an empty map means that no folder was
        // loaded. The start page then explains this, while other names get the 404 below.
        if (files_.empty() && *name == "index.html") {
            WebAnswer answer;
            answer.headers = securityHeaders();
            answer.headers.emplace_back("Content-Type", "text/html; charset=utf-8");
            answer.headers.emplace_back("Cache-Control", "no-cache");
            // sizeof counts the literal's closing zero byte, which is not part of the page.
            answer.headers.emplace_back("Content-Length", std::to_string(sizeof kNoPage - 1));
            if (!head)
                answer.body = std::string_view(kNoPage, sizeof kNoPage - 1);
            return answer;
        }
        return webRefusal(404, "no such file", "Quillmere: no such file\n");
    }
    const WebFile& file = found->second;
    // From here on bytes, tag and headers must all belong to the same form, so the choice is made
    // once.
    const bool packed = file.gzipped && acceptsGzip(acceptEncoding);
    const std::string& bytes = packed ? *file.gzipped : file.bytes;
    const std::string& etag = packed ? file.gzipEtag : file.etag;
    WebAnswer answer;
    answer.headers = securityHeaders();
    answer.headers.emplace_back("ETag", etag);
    // Files change only when the server is upgraded; the ETag says when.
    answer.headers.emplace_back("Cache-Control", "no-cache");
    // Tells shared caches to keep the codings apart, or a client without gzip could be handed the
    // packed bytes. It is sent with the plain form too, since that answer also depended on the
    // request.
    answer.headers.emplace_back("Vary", "Accept-Encoding");
    // Comes after ETag, Cache-Control and Vary, which a 304 must repeat, and before the headers
    // that describe a body, which it does not have.
    if (!ifNoneMatch.empty() && matchesEtag(ifNoneMatch, etag)) {
        answer.status = 304;
        return answer;
    }
    answer.headers.emplace_back("Content-Type", file.type);
    if (packed)
        answer.headers.emplace_back("Content-Encoding", "gzip");
    answer.headers.emplace_back("Content-Length", std::to_string(bytes.size()));
    if (!head)
        answer.body = bytes;
    return answer;
}

std::optional<std::filesystem::path> findWebFolder(
    const std::optional<std::filesystem::path>& chosen,
    const std::vector<std::filesystem::path>& defaults) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // A folder named by the user must work or the call throws, with no fallback to the defaults.
    // Defaults are only tried in order, and finding none of them usable is no error.
    if (chosen) {
        if (!fs::is_directory(*chosen, ec))
            throw std::runtime_error("--web: no such folder: " + chosen->string());
        if (!fs::is_regular_file(*chosen / "index.html", ec))
            throw std::runtime_error("--web: " + chosen->string() + " holds no index.html");
        return chosen;
    }
    for (const fs::path& folder : defaults) {
        if (!folder.empty() && fs::is_regular_file(folder / "index.html", ec))
            return folder;
    }
    return std::nullopt;
}

std::string loggable(std::string_view text) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    // Cut before escaping: a byte grows to four characters at most, so the length of the result
    // stays bounded however long the input is.
    for (const char c : text.substr(0, kLongestWebPath)) {
        const auto byte = static_cast<unsigned char>(c);
        // Control bytes are escaped so that text from a request cannot start a new log line: a
        // newline becomes "\x0a". The backslash is escaped too, or a literal "\x0a" in the request
        // would look the same.
        if (byte < 0x20 || byte >= 0x7f || c == '\\') {
            out += "\\x";
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 15]);
        } else {
            out.push_back(c);
        }
    }
    if (text.size() > kLongestWebPath)
        out += "...";
    return out;
}

}  // namespace quill::server
