// Quillmere: opens the one window, registers the callbacks and runs the game.

#include "app/callbacks.h"
#include "game/geometry.h"
#include "input/pointer_state.h"
#include "render/gl.h"

int main(int argc, char** argv) {
    using namespace quill;
    glutInit(&argc, argv);
    // Closing the window returns from the main loop, so the program ends normally.
    glutSetOption(GLUT_ACTION_ON_WINDOW_CLOSE, GLUT_ACTION_GLUTMAINLOOP_RETURNS);
    glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE | GLUT_DEPTH | GLUT_STENCIL);
    glutInitWindowSize(kWindowSize, kWindowSize);
    glutCreateWindow("Quillmere");
    glutPositionWindow(100, 100);

    glutReshapeFunc(onReshape);
    glutDisplayFunc(onDisplay);
    glutIdleFunc(onIdle);
    glutMotionFunc(onMouseMotion);
    glutPassiveMotionFunc(onPassiveMotion);
    glutMouseFunc(onMouseButton);
    glutKeyboardFunc(onKey);
    glutKeyboardUpFunc(ignoreKeyEvent);
    glutSpecialFunc(ignoreSpecialKeyEvent);
    glutSpecialUpFunc(ignoreSpecialKeyEvent);
    glutIgnoreKeyRepeat(1);
    glutCloseFunc(onClose);

    initOnce();
    glutMainLoop();
    return 0;
}
