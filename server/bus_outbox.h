// SPDX-License-Identifier: MIT
#pragma once
// What a node's bus has still to say: filled on the socket thread, emptied
// on the bus's own. Events go out in the order given, except that a drag
// replaces the one still waiting for the same game and side (the newest
// wins, and goes out after everything said before it).

#include <cstddef>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "server/bus_event.h"

namespace quill::server {

class BusOutbox {
public:
    explicit BusOutbox(std::size_t limit) : limit_(limit) {}

    enum class Put {
        First,    // the outbox was empty: whoever empties it has to be woken
        Queued,   // others wait already
        Dropped,  // the outbox is full: the event is lost, and take() says so
    };
    Put put(const BusEvent& event);
    // The waiting texts, in order; `dropped` says whether any was lost since
    // the last take. The outbox is empty after.
    std::vector<std::string> take(bool& dropped);

private:
    using DragKey = std::pair<GameId, online::Side>;
    struct Entry {
        std::string text;
        std::optional<DragKey> drag;
    };

    std::mutex mutex_;
    std::size_t limit_;
    std::list<Entry> waiting_;
    std::map<DragKey, std::list<Entry>::iterator> drags_;
    bool dropped_ = false;
};

}  // namespace quill::server
