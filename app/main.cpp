// Quillmere: opens the one window, registers the callbacks and runs the game.

#include <iostream>

#include "app/callbacks.h"
#include "app/computer_player.h"
#include "app/options.h"
#include "app/window_identity.h"
#include "game/geometry.h"
#include "input/pointer_state.h"
#include "render/gl.h"

int main(int argc, char** argv) {
    using namespace quill;
    // The options come first, so --help and --version work without a display.
    const CommandLine commandLine = parseCommandLine(argc, argv);
    if (commandLine.action != CommandLineAction::Run) {
        return answerCommandLine(commandLine, std::cout, std::cerr);
    }
    withMusic = commandLine.options.music;
    // GLUT sees only the program name: every argument is the game's own.
    int glutArgc = argc > 0 ? 1 : 0;
    glutInit(&glutArgc, argv);
    // Closing the window returns from the main loop, so the program ends normally.
    glutSetOption(GLUT_ACTION_ON_WINDOW_CLOSE, GLUT_ACTION_GLUTMAINLOOP_RETURNS);
    glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE | GLUT_DEPTH | GLUT_STENCIL);
    glutInitWindowSize(kWindowSize, kWindowSize);
    glutCreateWindow("Quillmere");
    setWindowIdentity();
    glutPositionWindow(100, 100);

    glutReshapeFunc(onReshape);
    glutDisplayFunc(onDisplay);
    glutIdleFunc(onIdle);
    const bool againstComputer = commandLine.options.computer.has_value();
    glutMotionFunc(againstComputer ? onMouseMotionAgainstComputer : onMouseMotion);
    glutPassiveMotionFunc(againstComputer ? onPassiveMotionAgainstComputer : onPassiveMotion);
    glutMouseFunc(onMouseButton);
    glutKeyboardFunc(onKey);
    glutKeyboardUpFunc(ignoreKeyEvent);
    glutSpecialFunc(ignoreSpecialKeyEvent);
    glutSpecialUpFunc(ignoreSpecialKeyEvent);
    glutIgnoreKeyRepeat(1);
    glutCloseFunc(onClose);

    initOnce();
    if (againstComputer) {
        startComputerPlayer(*commandLine.options.computer, commandLine.options.level);
    }
    glutMainLoop();
    stopComputerPlayer();
    return 0;
}
