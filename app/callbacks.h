// SPDX-License-Identifier: MIT
#pragma once
// The toolkit callbacks and the one-time set-up. Each callback only
// translates the toolkit's event and hands it on.

namespace quill {

void initOnce();
// False when the player asked for a silent game: initOnce then neither opens
// the audio output nor plays the music.
extern bool withMusic;
// The render state that holds for the whole run (the first steps of initOnce).
void setRenderState();

void onReshape(int width, int height);
void onDisplay();
void onIdle();
void onMouseButton(int button, int state, int x, int y);
void onKey(unsigned char key, int x, int y);
void ignoreKeyEvent(unsigned char key, int x, int y);
void ignoreSpecialKeyEvent(int key, int x, int y);
void onClose();

// One frame: clear, draw the screen of the current phase, swap.
void displayFrame();

}  // namespace quill
