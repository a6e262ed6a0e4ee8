// SPDX-License-Identifier: MIT
#pragma once
// A second statement of the game, written from the half-giving rule rather
// than from the pull table: each side of a pull gives the anchor at most one
// half, and the anchor becomes the halves it is given. Tests hold the real
// code against it, pull by pull and over whole games.

#include <algorithm>
#include <string>

#include "game/piece_kind.h"

namespace quill::testing {

// The model's own vocabulary: a cell is a count of white and black halves.
struct Halves {
    int white = 0;
    int black = 0;
    bool mixed() const { return white == 1 && black == 1; }
};

enum class Colour { None, White, Black };

inline Halves halvesOf(PieceKind kind) {
    switch (kind) {
        case White:
            return {2, 0};
        case Black:
            return {0, 2};
        case Mixed:
            return {1, 1};
        case HalfWhite:
            return {1, 0};
        case HalfBlack:
            return {0, 1};
        default:
            return {0, 0};
    }
}

inline PieceKind kindOf(const Halves& h) {
    if (h.white == 2)
        return White;
    if (h.black == 2)
        return Black;
    if (h.mixed())
        return Mixed;
    if (h.white == 1)
        return HalfWhite;
    if (h.black == 1)
        return HalfBlack;
    return Empty;
}

// What a pull takes from its hover and mirror cells and gives the anchor.
struct ModelPull {
    Halves hover;
    Halves mirror;
    Halves anchor;
};

class RulesModel {
public:
    RulesModel() {
        for (int c = 0; c < 9; ++c) {
            cells_[0][c] = {0, 2};
            cells_[8][c] = {2, 0};
        }
    }

    // A pull between two cells' contents by `mover`; a one-sided pull has an
    // empty mirror, which gives nothing.
    static ModelPull pull(Halves hover, Halves mirror, Colour mover) {
        const Colour fromHover = give(hover, mirror, mover);
        const Colour fromMirror = give(mirror, hover, mover);
        take(hover, fromHover);
        take(mirror, fromMirror);
        return {hover, mirror, collect(fromHover, fromMirror)};
    }

    // The cell a window pixel falls in: nine equal strips of the 512 pixels,
    // the pointer held to the window's edges (512 itself lies past the last strip).
    static int stripOf(int pixel) { return std::clamp(pixel, 0, 512) * 9 / 512; }

    // Plays a drag pressed at pixel `from` and released at pixel `to`; returns
    // the console line the game should print ("" when nothing happens).
    std::string release(int fromX, int fromY, int toX, int toY) {
        return releaseCells(stripOf(fromX), stripOf(fromY), stripOf(toX), stripOf(toY));
    }

    // The same for a drag from cell (ac, ar) to cell (hc, hr), row 0 at the top.
    std::string releaseCells(int ac, int ar, int hc, int hr) {
        if (over_)
            return "";
        const int mc = 2 * ac - hc, mr = 2 * ar - hr;
        auto on = [](int c, int r) { return c >= 0 && c <= 8 && r >= 0 && r <= 8; };
        const Colour mover = whiteToMove_ ? Colour::White : Colour::Black;

        const bool anchorOnHomeRow = ar == 0 || ar == 8;
        if (anchorOnHomeRow && hr != ar) {
            if (!on(hc, hr) || !on(ac, ar))
                return "";
            const ModelPull made = pull(cells_[hr][hc], Halves{}, mover);
            cells_[hr][hc] = made.hover;
            cells_[ar][ac] = made.anchor;
        } else {
            if (!on(hc, hr) || !on(mc, mr) || (hc == ac && hr == ar))
                return "";
            const ModelPull made = pull(cells_[hr][hc], cells_[mr][mc], mover);
            cells_[hr][hc] = made.hover;
            cells_[mr][mc] = made.mirror;
            cells_[ar][ac] = made.anchor;
        }
        for (int c = 0; c < 9; ++c) {
            if (cells_[0][c].white == 2)
                return finish("WHITE WINS!");
            if (cells_[8][c].black == 2)
                return finish("BLACK WINS!");
        }
        if (deadGamesEnd_) {
            Halves left;
            for (const auto& row : cells_) {
                for (const Halves& h : row) {
                    left.white += h.white;
                    left.black += h.black;
                }
            }
            if (left.white < 2 && left.black < 2) {
                drawn_ = true;
                return finish("Nobody can win any more: the game is drawn.");
            }
        }
        whiteToMove_ = !whiteToMove_;
        return whiteToMove_ ? "White's Turn" : "Black's Turn";
    }

    PieceKind kindAt(int col, int row) const { return kindOf(cells_[row][col]); }
    bool whiteToMove() const { return whiteToMove_; }
    bool over() const { return over_; }
    // Once set, a game where neither colour has two halves left ends drawn,
    // as games against another side do; the two-player game plays on.
    void endDeadGames() { deadGamesEnd_ = true; }
    bool drawn() const { return drawn_; }

private:
    static Colour plainGift(const Halves& h) {
        return h.white > 0 ? Colour::White : h.black > 0 ? Colour::Black : Colour::None;
    }
    // A mixed side copies what a plain other side gives, else the mover's colour.
    static Colour give(const Halves& side, const Halves& other, Colour mover) {
        if (!side.mixed())
            return plainGift(side);
        const Colour copied = other.mixed() ? Colour::None : plainGift(other);
        return copied == Colour::None ? mover : copied;
    }
    static void take(Halves& h, Colour given) {
        if (given == Colour::White)
            --h.white;
        if (given == Colour::Black)
            --h.black;
    }
    static Halves collect(Colour a, Colour b) {
        Halves h;
        for (Colour c : {a, b}) {
            if (c == Colour::White)
                ++h.white;
            if (c == Colour::Black)
                ++h.black;
        }
        return h;
    }
    std::string finish(const char* line) {
        over_ = true;
        return line;
    }

    Halves cells_[9][9];
    bool whiteToMove_ = true;
    bool deadGamesEnd_ = false;
    bool drawn_ = false;
    bool over_ = false;
};

}  // namespace quill::testing
