// SPDX-License-Identifier: MIT
#include "server/bus_outbox.h"

namespace quill::server {

// Keeps encoded events in order between the thread that puts them and the one that takes them,
// under one mutex. put encodes before it locks, removes a waiting drag of the same game and side,
// then appends. drags_ holds iterators into waiting_, so an entry has to leave both together, and
// take clears both.
BusOutbox::Put BusOutbox::put(const BusEvent& event) {
    std::string text = encodeBusEvent(event);
    std::optional<DragKey> key;
    if (const auto* relayed = std::get_if<DragRelayed>(&event))
        key = DragKey{relayed->game, relayed->to};
    std::lock_guard<std::mutex> lock(mutex_);
    // The older drag goes before the limit is checked, so a drag that replaces another finds room
    // even in a full outbox.
    if (key) {
        const auto older = drags_.find(*key);
        if (older != drags_.end()) {
            waiting_.erase(older->second);
            drags_.erase(older);
        }
    }
    if (waiting_.size() >= limit_) {
        dropped_ = true;
        return Put::Dropped;
    }
    // Asked after the removal: replacing the only waiting event reports First again.
    const bool first = waiting_.empty();
    waiting_.push_back(Entry{std::move(text), key});
    if (key)
        drags_[*key] = std::prev(waiting_.end());
    return first ? Put::First : Put::Queued;
}

std::vector<std::string> BusOutbox::take(bool& dropped) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> texts;
    texts.reserve(waiting_.size());
    for (Entry& entry : waiting_) texts.push_back(std::move(entry.text));
    waiting_.clear();
    drags_.clear();
    dropped = dropped_;
    dropped_ = false;
    return texts;
}

}  // namespace quill::server
