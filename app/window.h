// SPDX-License-Identifier: MIT
#pragma once
// The game's one window and its GL context, opened the same way by the game,
// its window tests and its frame benchmark.

namespace quill {

// Starts the toolkit with the arguments it may read (it takes out those it
// knows) and opens the fixed-size "Quillmere" window at (100, 100): RGBA,
// double-buffered, with depth and stencil buffers, with the game's window
// class and icon. Closing the window returns from the main loop, so the
// program ends normally.
void openGameWindow(int& argc, char** argv);
// The same in two steps, for a game that has more to check between them:
// the toolkit and its display (a missing display ends the program there,
// with the toolkit's line), then the window itself.
void startToolkit(int& argc, char** argv);
void createGameWindow();

// For programs that draw frames themselves instead of entering the main loop:
// opens the game window, lets it appear, runs initOnce without the music from
// the working directory's artwork and sets the view for the window's size.
void openWindowForDrawing(int& argc, char** argv);

}  // namespace quill
