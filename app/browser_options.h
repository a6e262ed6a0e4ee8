// SPDX-License-Identifier: MIT
#pragma once
// The browser page's options. The page turns its address's query string into
// command-line arguments (?computer=black&no-music gives --computer=black and
// --no-music), so the page takes the options the command line takes, read by
// the same table; what a browser cannot do is refused with a message for the
// page. No GL, GLUT or SDL here, so it is tested natively.

#include <string>
#include <string_view>
#include <vector>

#include "app/options.h"

namespace quill {

struct BrowserStart {
    Options options;
    // Why the page shows a message instead of the game; empty when it plays.
    std::string refusal;
};

// Reads the page's arguments. Refused: anything the command line refuses,
// --help and --version (a page has no console to print them on), and the
// options a browser has no use for or no means to serve: the engine on
// standard input, record files, LAN games (ENet speaks UDP, which a page
// cannot) and a CA file (the browser checks wss:// certificates itself).
BrowserStart browserStart(const std::vector<std::string_view>& args);

}  // namespace quill
