// SPDX-License-Identifier: MIT
#pragma once
// Which pages may open a game connection. A browser names the page behind
// every WebSocket it opens in the upgrade's Origin field, and a page on any
// site may open one to any node from the player's own address, spending that
// address's limits (failed joins, games a minute). A node takes an upgrade
// with no Origin (the desktop game, which is no page), or from its own page:
// one the operator names with --origin, or one at the address the request
// itself was sent to (its Host). A page found by a name that is not listed
// could be a stranger's site whose name was pointed at the node (DNS
// rebinding), so once --origin lists the node's public names, a name
// reaches the node only through the list; the node's own IP addresses and
// "localhost" cannot be rebound and are taken all the same. No Beast here,
// so the tests read it as a table.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quill::server {

// Whether an upgrade whose Origin fields are `origins` (none when it had
// none), sent to `host` (its Host field, "" when absent), comes from the
// node's own page; `listed` holds the --origin values, as normalOrigin
// spells them. More than one Origin field, "null" or anything but an http
// or https origin is no page of the node's.
bool fromOwnPage(const std::vector<std::string_view>& origins, std::string_view host,
                 const std::vector<std::string>& listed);

// One origin as --origin takes it: "http://" or "https://", a host name or
// an IP address (IPv6 in brackets), an optional port, and at most a "/"
// after it; in lower case, without the "/" or the scheme's default port.
// None when it is anything else.
std::optional<std::string> normalOrigin(std::string_view text);

}  // namespace quill::server
