// SPDX-License-Identifier: MIT
#pragma once
// Where the files named on the command line are looked for.

#include <functional>
#include <string>

namespace quill {

// Files named on the command line are the player's: the launcher changes
// into the game's data folder before the game starts, and names the folder it
// was started in as QUILLMERE_STARTED_IN (empty when that folder is gone or
// cannot be named). When `relative` (a file was named by a relative path),
// this runs `openFiles` with that folder as the working folder, and then returns
// to the data folder; it works from any folder a path can name, however long
// the file's own path. Without QUILLMERE_STARTED_IN (no launcher) `openFiles`
// simply runs. False, with the reason in `why` and `openFiles` never run, when
// the folder is gone or cannot be entered.
bool openInStartFolder(bool relative, const std::function<void()>& openFiles, std::string* why);

}  // namespace quill
