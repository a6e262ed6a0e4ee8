// SPDX-License-Identifier: MIT
#pragma once
// The browser build's files, read once when the node starts, and the answer
// to each plain HTTP request on the node's port. No Beast here: websocket.cpp
// writes the answer; this decides it, so the tests and the fuzzer reach it.

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quill::server {

using WebHeaders = std::vector<std::pair<std::string, std::string>>;

// What to send for one request: every header but Server and Connection,
// which the socket side adds, and the body, which points into the files
// (or a constant) and lives as long as they do.
struct WebAnswer {
    int status = 200;
    WebHeaders headers;
    std::string_view body;  // empty for HEAD, 304 and the like
    std::string reason;     // why it was refused, for the log; empty when served

    // The value of header `name` (case as written here), or none.
    std::optional<std::string> header(std::string_view name) const;
};

// The fields every answer carries, file or refusal, whoever makes it (the
// socket side adds them to the WebSocket handshake's own answers too): the
// page runs only its own scripts, talks only to its own node, and is framed
// by nobody.
const WebHeaders& securityHeaders();

// A refusal with `status`, why it was refused for the log, and a short
// plain-text `body` that lives as long as the program (a constant).
WebAnswer webRefusal(int status, std::string reason, std::string_view body);

// One file of the page, and its gzip copy when that is smaller.
struct WebFile {
    std::string type;  // Content-Type
    std::string bytes;
    std::string etag;  // strong, from SHA-256 of the bytes
    std::optional<std::string> gzipped;
    std::string gzipEtag;
};

class WebFiles {
public:
    // No page: "/" says how to build or install one; every other path is 404.
    WebFiles() = default;
    // Reads every regular file of `folder` that is not hidden; symbolic links
    // and subfolders are skipped, so nothing outside it is ever served.
    // Throws std::runtime_error, with one line, when it cannot be read or
    // holds no index.html.
    static WebFiles load(const std::filesystem::path& folder);

    bool hasPage() const { return !files_.empty(); }
    const std::filesystem::path& folder() const { return folder_; }
    const std::map<std::string, WebFile, std::less<>>& files() const { return files_; }

    // The answer to METHOD TARGET with those two request fields ("" when absent).
    WebAnswer answer(std::string_view method, std::string_view target,
                     std::string_view acceptEncoding, std::string_view ifNoneMatch) const;

private:
    std::filesystem::path folder_;
    std::map<std::string, WebFile, std::less<>> files_;
};

// The file name a request target asks for ("/" is index.html; the query is
// dropped), or none with why it is malformed in `why`. Anything but a plain
// name of the flat folder is malformed: "..", "%", "\", control bytes,
// folders, absolute form, and targets longer than kLongestWebPath.
std::optional<std::string> webFileName(std::string_view target, std::string* why = nullptr);

// Whether an Accept-Encoding field accepts gzip ("gzip;q=0" does not).
bool acceptsGzip(std::string_view acceptEncoding);

// Content-Type by the name's extension; application/octet-stream when unknown.
std::string webContentType(std::string_view name);

// The folder to serve: `chosen` (--web), which must hold index.html, else
// the first of `defaults` that does; none when there is no page. Throws
// std::runtime_error, with one line, when `chosen` is no page folder.
std::optional<std::filesystem::path> findWebFolder(
    const std::optional<std::filesystem::path>& chosen,
    const std::vector<std::filesystem::path>& defaults);

// Text from a request made fit for one log line: bytes outside printable
// ASCII written as \xNN, and cut short past kLongestWebPath.
std::string loggable(std::string_view text);

}  // namespace quill::server
