// SPDX-License-Identifier: MIT
#include "app/start_folder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace quill {

// Runs the callback inside a temporary change of working folder, with an open descriptor on the
// data folder as the way back.
bool openInStartFolder(bool relative, const std::function<void()>& openFiles, std::string* why) {
    const char* startedIn = std::getenv("QUILLMERE_STARTED_IN");
    if (!relative || startedIn == nullptr) {
        openFiles();
        return true;
    }
    // An empty value fails here too: its first character is the terminator.
    if (startedIn[0] != '/') {
        *why =
            "the folder the game was started in is gone or cannot be named, so a file "
            "named from it is not looked for elsewhere: name it by its full path";
        return false;
    }
    const int dataFolder = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dataFolder < 0 || ::chdir(startedIn) != 0) {
        *why = std::string("cannot enter the folder the game was started in, ") + startedIn + ": " +
               std::strerror(errno);
        // Closed only after the message is built, since close may change errno.
        if (dataFolder >= 0) {
            ::close(dataFolder);
        }
        return false;
    }
    openFiles();
    const bool back = ::fchdir(dataFolder) == 0;
    ::close(dataFolder);
    // By now openFiles has run, so this false does not mean that nothing was opened.
    if (!back) {
        *why = "cannot return to the game's data folder";
    }
    return back;
}

}  // namespace quill
