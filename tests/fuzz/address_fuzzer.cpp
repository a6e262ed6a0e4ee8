// SPDX-License-Identifier: MIT
// libFuzzer target: the node's readers of who a client is, on arbitrary
// text: the X-Forwarded-For fields (one a line) and the limit key, and the
// check of the page behind an upgrade (the first line its Host, the others
// its Origin fields). Any crash or sanitizer report is a finding, and so is
// a forwarded address that does not read back as itself, a key that is not
// its own key, an origin --origin takes that does not read back as itself
// or is refused once listed, or an upgrade from two pages taken.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "server/client_address.h"
#include "server/origin.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string_view> fields;
    for (std::size_t start = 0; start <= text.size();) {
        const auto end = std::min(text.find('\n', start), text.size());
        fields.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    const std::string key = quill::server::limitKey(text);
    if (quill::server::limitKey(key) != key)
        std::abort();
    if (const auto client = quill::server::forwardedClient(fields)) {
        if (quill::server::forwardedClient({*client}) != client)
            std::abort();
        const std::string clientKey = quill::server::limitKey(*client);
        if (clientKey.empty() || quill::server::limitKey(clientKey) != clientKey)
            std::abort();
    }
    if (const auto origin = quill::server::normalOrigin(text)) {
        if (quill::server::normalOrigin(*origin) != origin ||
            !quill::server::fromOwnPage({*origin}, "", {*origin})) {
            std::abort();
        }
    }
    const std::vector<std::string_view> origins(fields.begin() + 1, fields.end());
    const bool taken = quill::server::fromOwnPage(origins, fields.front(), {});
    if (taken && origins.size() > 1)
        std::abort();
    return 0;
}
