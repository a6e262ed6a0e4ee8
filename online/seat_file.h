// SPDX-License-Identifier: MIT
#pragma once
// The seat a player holds on a server, kept in a file between runs, so that
// the same command run again takes the same seat back: one file per server
// address and way of finding the game (seek, invite, or the code joined),
// under $XDG_STATE_HOME/quillmere/ (~/.local/state/quillmere/ by default),
// readable by its owner only (0600). No network and no GL here.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "online/seat_text.h"

namespace quill::online {

// The folder the seat files live in, from the environment; empty when
// neither XDG_STATE_HOME nor HOME names an absolute folder.
std::string seatFolder();

class SeatFile {
public:
    // An empty folder keeps nothing: load finds no seat, store fails and remove does nothing.
    SeatFile(std::string folder, const std::string& server, const std::string& way);
    const std::string& path() const { return path_; }

    // Why seats cannot be kept here: no folder named, or one that is not a
    // folder, that another user owns or that others may write in. Empty
    // when they can (a folder not there yet is made, private, by store).
    // load, store and remove each refuse such a folder too, and never
    // write in it.
    std::string trouble() const;

    // The seat stored for this server and way; nothing when there is none,
    // and, with the reason in `why`, when the file is there but unreadable,
    // not a regular file (it is never waited on), not a seat of this server
    // and way, or in a folder refused as trouble() says.
    std::optional<StoredSeat> load(std::string* why) const;
    // Writes the seat, replacing the file at once (mode 0600, the folder
    // made 0700 when missing); false, with the reason, when it cannot.
    bool store(const StoredSeat& seat, std::string* why) const;
    void remove() const;

private:
    std::string folder_;
    std::string name_;
    std::string path_;
    std::string server_;
    std::string way_;
};

}  // namespace quill::online
