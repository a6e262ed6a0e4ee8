// SPDX-License-Identifier: MIT
// The rules model (tests/support/rules_model.h) behind a line protocol, for
// the browser tests written in Python. One command a line on standard input,
// one answer a line on standard output:
//   drag AC AR HC HR   plays the drag from cell (AC, AR) to (HC, HR); answers
//                      the console line it prints, or "-" when it is no move
//   board              answers the 81 cells row by row, each a PieceKind digit
//   find CELLS         finds the one move of the player to move that leaves the
//                      board as the 81 digits CELLS and plays it; answers
//                      "AC AR HC HR LINE", or "none" when no move does
// A board is read from screenshots; a move found that way checks both the
// page's drawing and its rules.

#include <iostream>
#include <sstream>
#include <string>

#include "support/rules_model.h"

namespace {

using quill::testing::RulesModel;

std::string cellsOf(const RulesModel& model) {
    std::string cells;
    for (int row = 0; row < 9; ++row) {
        for (int col = 0; col < 9; ++col) {
            cells += static_cast<char>('0' + model.kindAt(col, row));
        }
    }
    return cells;
}

}  // namespace

int main() {
    RulesModel model;
    std::string text;
    while (std::getline(std::cin, text)) {
        std::istringstream in(text);
        std::string command;
        in >> command;
        if (command == "drag") {
            int ac = 0, ar = 0, hc = 0, hr = 0;
            in >> ac >> ar >> hc >> hr;
            const std::string line = model.releaseCells(ac, ar, hc, hr);
            std::cout << (line.empty() ? "-" : line) << std::endl;
        } else if (command == "board") {
            std::cout << cellsOf(model) << std::endl;
        } else if (command == "find") {
            std::string wanted;
            in >> wanted;
            std::string answer = "none";
            // Every drag of anchor and hover on the board (the mirror anywhere).
            for (int a = 0; a < 81 && answer == "none"; ++a) {
                for (int h = 0; h < 81 && answer == "none"; ++h) {
                    RulesModel tried = model;
                    const std::string line = tried.releaseCells(a % 9, a / 9, h % 9, h / 9);
                    if (!line.empty() && cellsOf(tried) == wanted) {
                        model = tried;
                        std::ostringstream found;
                        found << a % 9 << ' ' << a / 9 << ' ' << h % 9 << ' ' << h / 9 << ' '
                              << line;
                        answer = found.str();
                    }
                }
            }
            std::cout << answer << std::endl;
        } else {
            std::cout << "unknown command" << std::endl;
        }
    }
    return 0;
}
