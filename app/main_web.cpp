// SPDX-License-Identifier: MIT
// Quillmere in a browser: the page (web/shell.html) passes its query string
// as arguments, and the game runs on its canvas. Twin of main.cpp.

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/browser_options.h"
#include "app/callbacks.h"
#include "app/page_web.h"
#include "app/window.h"
#include "players/computer_player.h"
#include "players/online_player.h"
#include "players/other_side.h"
#include "players/watch_player.h"
#include "render/gl.h"

namespace quill {
namespace {

// Emscripten's GLUT hands the motion callbacks the pointer's position before
// the event; the game wants the position the pointer has moved to.
void onMotionWhereThePointerIs(int, int) {
    onMouseMotionBesideOtherSide(page::pointerX(), page::pointerY());
}

void onPassiveMotionWhereThePointerIs(int, int) {
    onPassiveMotionBesideOtherSide(page::pointerX(), page::pointerY());
}

}  // namespace
}  // namespace quill

int main(int argc, char** argv) {
    using namespace quill;
    const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const BrowserStart start = browserStart(args);
    if (!start.refusal.empty()) {
        page::showRefusal(start.refusal);
        return 0;
    }
    const Options& options = start.options;
    withMusic = options.music;
    int glutArgc = argc > 0 ? 1 : 0;
    openGameWindow(glutArgc, argv);

    glutReshapeFunc(onReshape);
    glutDisplayFunc(onDisplay);
    page::runFrames(onIdle);
    glutMotionFunc(onMotionWhereThePointerIs);
    glutPassiveMotionFunc(onPassiveMotionWhereThePointerIs);
    glutMouseFunc(onMouseButton);
    glutKeyboardFunc(onKey);
    glutKeyboardUpFunc(ignoreKeyEvent);
    glutSpecialFunc(ignoreSpecialKeyEvent);
    glutSpecialUpFunc(ignoreSpecialKeyEvent);
    // Key repeat needs no turning off: only Escape does anything, and only once.

    initOnce();
    if (const auto* local = std::get_if<LocalGame>(&options.mode); local && local->computer) {
        startComputerPlayer(*local->computer, options.level);
    }
    if (const auto* online = std::get_if<OnlineGame>(&options.mode)) {
        // The game is found while the title screen shows; a failure says so on the page.
        const OnlineRequest request = requestFor(*online, options.side);
        if (request.way == OnlineRequest::Way::Watch) {
            startWatchPlayer(
                std::make_unique<WatchPlayer>(request, page::onlineShell(request), page::notes()));
        } else {
            startOnlinePlayer(
                std::make_unique<OnlinePlayer>(request, page::onlineShell(request), page::notes()));
        }
    }
    glutMainLoop();
    return 0;
}
