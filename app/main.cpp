// Quillmere: opens the one window, registers the callbacks and runs the game.

#include <iostream>

#include "app/callbacks.h"
#include "app/computer_player.h"
#include "app/options.h"
#include "app/window.h"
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
    openGameWindow(glutArgc, argv);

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
