// SPDX-License-Identifier: MIT
#pragma once
// The three full-board pictures: the board's background, the title screen and
// the instructions screen.

#include "render/sprites.h"

namespace quill {

class ScreenPanels {
public:
    double left = 0.0;
    double right = 0.0;
    double bottom = 0.0;
    double top = 0.0;
    int backgroundList = kNoList;
    int titleList = kNoList;
    int instructionsList = kNoList;

    // Builds the three panel sprites; a second call changes nothing.
    void loadPanels();
    void setPanelRect(double newTop, double newRight, double newBottom, double newLeft);

    // The background, blended, under the board's pieces.
    void drawBackground() const;
    // The title and instructions screens, unblended, over the whole window.
    void drawTitlePanel() const { drawOpaquePanel(titleList); }
    void drawInstructionsPanel() const { drawOpaquePanel(instructionsList); }

private:
    void drawOpaquePanel(int list) const;
    // Places a panel sprite over the panel rectangle and draws it.
    void drawPanelList(int list) const;
};

ScreenPanels& screenPanels();

}  // namespace quill
