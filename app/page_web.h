// SPDX-License-Identifier: MIT
#pragma once
// What the browser build tells the page around the canvas (web/shell.html),
// and what it asks it.

#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "players/online_player.h"

namespace quill::page {

// An online game's surroundings in the page: the seat kept in the browser's
// storage for the server (a reload takes it back), the invite and a failure
// shown on the page.
std::unique_ptr<OnlineShell> onlineShell(const OnlineRequest& request);

// Shows `message` on the page instead of the game.
void showRefusal(const std::string& message);
// An online game that cannot start: `line` on the browser console as an
// error, and on the page instead of the game.
void showOnlineFailure(const std::string& line);
// An online game's invite code, on the page for the player to pass on, with
// the page's address that joins it, and the game's number when others may
// watch it (else 0).
void showInvite(const std::string& server, const std::string& code, std::int64_t watchable);
// Takes the invite off the page once the game begins.
void hideMessage();
// Notes about the connection, each line to the browser console as a note
// (console.info), apart from the game's own lines.
std::ostream& notes();
// An online game's clocks beside the canvas, with the buttons for its
// offers; nothing for a game without clocks. The page changes only when a
// clock's text does.
void showClocks(const std::optional<online::Clocks>& clocks);
// Says on the page that the game has ended and how to start a new one.
void showGameEnded();
// Calls `frame` once for each frame the browser shows (requestAnimationFrame),
// so the game draws as often as the screen does and no oftener; and, while
// the page is hidden and the browser shows none, a few times a second, so an
// online game or the computer goes on in a tab in the background.
void runFrames(void (*frame)());
// No more calls of the frame.
void stopFrames();
// Counts the frames drawn, for the page's tests and benchmark (Module.quillFramesDrawn),
// and stamps the first (Module.quillFirstFrameAt, milliseconds since the page was opened).
void frameDrawn();
// Where the pointer is now, in the game's window pixels (kWindowSize across,
// whatever the canvas's own size): the GLUT motion callbacks of emscripten
// pass the position of the event before, in the canvas's pixels.
int pointerX();
int pointerY();
// The side of the square canvas in device pixels, as the page fits it to
// the screen: its size on the page times the screen's pixel ratio.
int canvasSide();

}  // namespace quill::page
