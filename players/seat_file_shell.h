// SPDX-License-Identifier: MIT
#pragma once
// The desktop's side of an online game: the seat kept in a seat file under
// $XDG_STATE_HOME/quillmere/ (online/seat_file.h), so that the same command
// run again takes it back; everything else is said on standard error.

#include <memory>

#include "players/online_player.h"

namespace quill {

std::unique_ptr<OnlineShell> seatFileShell(const OnlineRequest& request);

}  // namespace quill
