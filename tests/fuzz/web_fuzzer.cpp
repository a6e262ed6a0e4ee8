// SPDX-License-Identifier: MIT
// libFuzzer target: the node's answer to a plain HTTP request for its page,
// on arbitrary text: the method, the target, Accept-Encoding and
// If-None-Match, one a line, asked of a small page and of a node with none.
// Any crash or sanitizer report is a finding, and so is an answer that
// serves what is not a plain name of the folder, a file other than the one
// named, a body to HEAD, a Content-Length that is not the body's, or any
// answer without the security headers.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "server/web_files.h"

namespace {

using quill::server::WebAnswer;
using quill::server::WebFiles;

// Read once: a folder of the fuzzer's own with the page's usual names.
const WebFiles& page() {
    static const WebFiles files = [] {
        const std::filesystem::path folder =
            std::filesystem::temp_directory_path() /
            ("quillmere-web-fuzz-" + std::to_string(static_cast<long>(getpid())));
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "index.html") << std::string(500, '<');
        std::ofstream(folder / "index.js") << "var Module = {};";
        std::ofstream(folder / "page.css") << "body {}";
        WebFiles loaded = WebFiles::load(folder);
        std::filesystem::remove_all(folder);
        return loaded;
    }();
    return files;
}

void check(const WebFiles& files, std::string_view method, std::string_view target,
           std::string_view encoding, std::string_view etag) {
    const WebAnswer answer = files.answer(method, target, encoding, etag);
    for (const char* name : {"Content-Security-Policy", "X-Content-Type-Options", "Referrer-Policy",
                             "X-Frame-Options", "X-Quillmere-Server"}) {
        if (!answer.header(name))
            std::abort();
    }
    const auto length = answer.header("Content-Length");
    if (length && !answer.body.empty() && *length != std::to_string(answer.body.size()))
        std::abort();
    switch (answer.status) {
        case 200:
        case 304: {
            if (!answer.reason.empty() || (method != "GET" && method != "HEAD"))
                std::abort();
            if ((method == "HEAD" || answer.status == 304) && !answer.body.empty())
                std::abort();
            const auto name = quill::server::webFileName(target);
            if (!name || name->find('/') != std::string::npos ||
                name->find("..") != std::string::npos)
                std::abort();
            const auto file = files.files().find(*name);
            if (file == files.files().end()) {
                if (files.hasPage() || *name != "index.html")
                    std::abort();
            } else if (method == "GET" && answer.status == 200 &&
                       answer.body != file->second.bytes &&
                       (!file->second.gzipped || answer.body != *file->second.gzipped)) {
                std::abort();
            }
            break;
        }
        case 400:
        case 404:
        case 405:
            if (answer.reason.empty())
                std::abort();
            break;
        default:
            std::abort();
    }
    for (const char c : quill::server::loggable(target)) {
        if (c < 0x20 || c >= 0x7f)
            std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string_view lines[4];
    for (std::string_view& line : lines) {
        const auto end = text.find('\n');
        line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    static const WebFiles none;
    check(page(), lines[0], lines[1], lines[2], lines[3]);
    check(none, lines[0], lines[1], lines[2], lines[3]);
    quill::server::acceptsGzip(lines[2]);
    return 0;
}
