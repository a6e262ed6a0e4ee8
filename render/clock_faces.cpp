// SPDX-License-Identifier: MIT
#include "render/clock_faces.h"

#include <string>

#include "game/geometry.h"
#include "render/gl.h"

namespace quill {
namespace {

constexpr float kLabelWidth = 84;
constexpr float kLabelHeight = 24;
// Each label sits on the line between its side's home row and the next,
// a little towards the middle, clear of the home row's disks.
constexpr float kCell = static_cast<float>(kWindowSize) / kBoardSize;
constexpr float kInward = 5;

void drawLabel(float centreY, online::Millis timeLeft, bool runs) {
    const float left = (kWindowSize - kLabelWidth) / 2;
    const float bottom = centreY - kLabelHeight / 2;
    glColor4f(0.1f, 0.08f, 0.06f, 0.8f);
    glRectf(left, bottom, left + kLabelWidth, bottom + kLabelHeight);
    if (runs) {
        glColor4f(1.0f, 0.75f, 0.2f, 1.0f);  // the frame of the running clock
        glLineWidth(2);
        glBegin(GL_LINE_LOOP);
        glVertex2f(left + 1, bottom + 1);
        glVertex2f(left + kLabelWidth - 1, bottom + 1);
        glVertex2f(left + kLabelWidth - 1, bottom + kLabelHeight - 1);
        glVertex2f(left + 1, bottom + kLabelHeight - 1);
        glEnd();
    }
    const std::string text = online::clockText(timeLeft);
    const auto* chars = reinterpret_cast<const unsigned char*>(text.c_str());
    void* font = GLUT_BITMAP_HELVETICA_18;
    const int width = glutBitmapLength(font, chars);
    if (timeLeft < online::kWarningTime) {
        glColor4f(1.0f, 0.3f, 0.25f, 1.0f);
    } else {
        glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    }
    glRasterPos2f((kWindowSize - static_cast<float>(width)) / 2, bottom + 6);
    glutBitmapString(font, chars);
}

}  // namespace

void drawClockFaces(const ClockFaces& faces) {
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    gluOrtho2D(0, kWindowSize, 0, kWindowSize);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    // Over everything, whatever depth the board left.
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    drawLabel(kWindowSize - kCell - kInward, faces.black, faces.blackRuns);
    drawLabel(kCell + kInward, faces.white, faces.whiteRuns);
    glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
    glColor4f(1, 1, 1, 1);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
}

}  // namespace quill
