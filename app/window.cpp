// SPDX-License-Identifier: MIT
#include "app/window.h"

#include <GL/glx.h>
#include <dlfcn.h>

#include "app/callbacks.h"
#include "app/view_camera.h"
#include "app/window_identity.h"
#include "game/geometry.h"
#include "render/gl.h"

namespace {

// Set while the toolkit creates the game's window: its first map is the one.
bool identifyNextMap = false;

}  // namespace

// The toolkit maps its new window inside glutCreateWindow, before the game
// could name it, and a window manager or a dock reads the class and the icon
// at that moment. So the game takes the toolkit's call to Xlib's XMapWindow
// (the program's own definition comes first in the dynamic link), names the
// window, and then maps it with Xlib's own.
extern "C" int XMapWindow(Display* display, Window window) {
    using MapWindow = int (*)(Display*, Window);
    static const auto xlibMapWindow = reinterpret_cast<MapWindow>(dlsym(RTLD_NEXT, "XMapWindow"));
    if (identifyNextMap) {
        identifyNextMap = false;
        quill::setWindowIdentity(display, window);
    }
    return xlibMapWindow(display, window);
}

namespace quill {

void startToolkit(int& argc, char** argv) {
    glutInit(&argc, argv);
    glutSetOption(GLUT_ACTION_ON_WINDOW_CLOSE, GLUT_ACTION_GLUTMAINLOOP_RETURNS);
    glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE | GLUT_DEPTH | GLUT_STENCIL);
    glutInitWindowSize(kWindowSize, kWindowSize);
}

void createGameWindow() {
    identifyNextMap = true;
    glutCreateWindow("Quillmere");
    identifyNextMap = false;
    glutPositionWindow(100, 100);
}

void openGameWindow(int& argc, char** argv) {
    startToolkit(argc, argv);
    createGameWindow();
}

void openWindowForDrawing(int& argc, char** argv) {
    openGameWindow(argc, argv);
    glutDisplayFunc([] {});  // the toolkit wants one before it handles any event
    for (int i = 0; i < 10; ++i) {
        glutMainLoopEvent();  // the window is mapped and its context made current
    }
    withMusic = false;
    initOnce();
    reshapeToView(kWindowSize, kWindowSize);
}

}  // namespace quill
