// SPDX-License-Identifier: MIT
#pragma once
// The bus a node runs on its own thread: it publishes events and hands the
// events of other nodes to a callback. A lone SQLite node has nobody to
// tell; PostgreSQL nodes use LISTEN/NOTIFY.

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
    virtual void onEvent(std::function<void(const std::string&)> handler) = 0;
    // Events may have been missed (the bus was away from the database, or
    // another node was and could not tell its own): read every game again.
    virtual void onCatchUp(std::function<void()> handler) = 0;
    virtual void stop() = 0;
};

// The bus for the store a --database value names.
std::unique_ptr<NodeBus> openBus(boost::asio::io_context& io, const std::string& database);

// True for a PostgreSQL address rather than an SQLite file.
bool isPostgresAddress(const std::string& database);

}  // namespace quill::server
