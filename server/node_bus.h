// SPDX-License-Identifier: MIT
#pragma once
// The bus of a node: it publishes events and hands the events of other
// nodes to a callback on the node's socket thread. A lone SQLite node has
// nobody to tell; PostgreSQL nodes use LISTEN/NOTIFY from a thread of the
// bus's own, so that no NOTIFY ever runs on the socket thread.

#include <functional>
#include <memory>
#include <string>

#include "server/bus.h"

namespace boost::asio {
class io_context;
}

namespace quill::server {

class NodeBus : public Bus {
public:
    // Both are called on the socket thread (`io`'s), and set before it runs.
    virtual void onEvent(std::function<void(const std::string&)> handler) = 0;
    // Events may have been missed (the bus was away from the database, or
    // another node was and could not tell its own): read every game again.
    virtual void onCatchUp(std::function<void()> handler) = 0;
    // Stops listening; what was published is still told until the bus is
    // destroyed.
    virtual void stop() = 0;
};

// The bus for the store a --database value names; its events are handed on
// through `io`.
std::unique_ptr<NodeBus> openBus(boost::asio::io_context& io, const std::string& database);

// True for a PostgreSQL address rather than an SQLite file.
bool isPostgresAddress(const std::string& database);

}  // namespace quill::server
