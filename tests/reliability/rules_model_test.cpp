// A second statement of the game, written from the half-giving rule rather
// than from the pull table, plays long seeded random games beside the real
// code. After every release the two must agree on every cell, the turn and
// the console line.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "game/board.h"
#include "game/game_phase.h"
#include "input/drag_selection.h"
#include "input/pointer_state.h"
#include "support/fresh_game.h"

namespace quill {
namespace {

// The model's own vocabulary: a cell is a count of white and black halves.
struct Halves {
    int white = 0;
    int black = 0;
    bool mixed() const { return white == 1 && black == 1; }
};

enum class Colour { None, White, Black };

class RulesModel {
public:
    RulesModel() {
        for (int c = 0; c < 9; ++c) {
            cells_[0][c] = {0, 2};
            cells_[8][c] = {2, 0};
        }
    }

    // The cell a window pixel falls in: nine equal strips of the 512 pixels,
    // the pointer held to the window's edges (512 itself lies past the last strip).
    static int stripOf(int pixel) { return std::clamp(pixel, 0, 512) * 9 / 512; }

    // Plays a drag pressed at pixel `from` and released at pixel `to`; returns
    // the console line the game should print ("" when nothing happens).
    std::string release(int fromX, int fromY, int toX, int toY) {
        if (over_) return "";
        const int ac = stripOf(fromX), ar = stripOf(fromY);
        const int hc = stripOf(toX), hr = stripOf(toY);
        const int mc = 2 * ac - hc, mr = 2 * ar - hr;
        auto on = [](int c, int r) { return c >= 0 && c <= 8 && r >= 0 && r <= 8; };
        const Colour mover = whiteToMove_ ? Colour::White : Colour::Black;

        const bool anchorOnHomeRow = ar == 0 || ar == 8;
        if (anchorOnHomeRow && hr != ar) {
            if (!on(hc, hr) || !on(ac, ar)) return "";
            Halves& hover = cells_[hr][hc];
            const Colour given = give(hover, Halves{}, mover);
            take(hover, given);
            cells_[ar][ac] = collect(given, Colour::None);
        } else {
            if (!on(hc, hr) || !on(mc, mr) || (hc == ac && hr == ar)) return "";
            Halves& hover = cells_[hr][hc];
            Halves& mirror = cells_[mr][mc];
            const Colour fromHover = give(hover, mirror, mover);
            const Colour fromMirror = give(mirror, hover, mover);
            take(hover, fromHover);
            take(mirror, fromMirror);
            cells_[ar][ac] = collect(fromHover, fromMirror);
        }
        for (int c = 0; c < 9; ++c) {
            if (cells_[0][c].white == 2) return finish("WHITE WINS!");
            if (cells_[8][c].black == 2) return finish("BLACK WINS!");
        }
        whiteToMove_ = !whiteToMove_;
        return whiteToMove_ ? "White's Turn" : "Black's Turn";
    }

    PieceKind kindAt(int col, int row) const {
        const Halves& h = cells_[row][col];
        if (h.white == 2) return White;
        if (h.black == 2) return Black;
        if (h.mixed()) return Mixed;
        if (h.white == 1) return HalfWhite;
        if (h.black == 1) return HalfBlack;
        return Empty;
    }
    bool whiteToMove() const { return whiteToMove_; }
    bool over() const { return over_; }

private:
    static Colour plainGift(const Halves& h) {
        return h.white > 0 ? Colour::White : h.black > 0 ? Colour::Black : Colour::None;
    }
    // A mixed side copies what a plain other side gives, else the mover's colour.
    static Colour give(const Halves& side, const Halves& other, Colour mover) {
        if (!side.mixed()) return plainGift(side);
        const Colour copied = other.mixed() ? Colour::None : plainGift(other);
        return copied == Colour::None ? mover : copied;
    }
    static void take(Halves& h, Colour given) {
        if (given == Colour::White) --h.white;
        if (given == Colour::Black) --h.black;
    }
    static Halves collect(Colour a, Colour b) {
        Halves h;
        for (Colour c : {a, b}) {
            if (c == Colour::White) ++h.white;
            if (c == Colour::Black) ++h.black;
        }
        return h;
    }
    std::string finish(const char* line) {
        over_ = true;
        return line;
    }

    Halves cells_[9][9];
    bool whiteToMove_ = true;
    bool over_ = false;
};

// A pixel that is often inside the window, sometimes on or past its edges.
int randomPixel(std::mt19937& rng) {
    std::uniform_int_distribution<int> kind(0, 9);
    switch (kind(rng)) {
        case 0: return std::uniform_int_distribution<int>(-400, -1)(rng);
        case 1: return std::uniform_int_distribution<int>(512, 900)(rng);
        case 2: return std::uniform_int_distribution<int>(0, 1)(rng) ? 511 : 512;
        default: return std::uniform_int_distribution<int>(0, 511)(rng);
    }
}

// Near the press most of the time, so that many drags are real pulls.
int nearPixel(std::mt19937& rng, int from) {
    std::uniform_int_distribution<int> far(0, 3);
    if (far(rng) == 0) return randomPixel(rng);
    return from + std::uniform_int_distribution<int>(-3, 3)(rng) * 57;
}

class RulesModelTest : public ::testing::TestWithParam<unsigned> {
protected:
    void TearDown() override {
        testing::startFreshGame();
    }
};

TEST_P(RulesModelTest, LongRandomGamesAgreeCellForCell) {
    std::mt19937 rng(GetParam());
    int games = 0, moves = 0, lines = 0;
    while (games < 40) {
        testing::startFreshGame(WhiteTurn);
        RulesModel model;
        for (int release = 0; release < 400 && !model.over(); ++release, ++moves) {
            const int fromX = randomPixel(rng), fromY = randomPixel(rng);
            const int toX = nearPixel(rng, fromX), toY = nearPixel(rng, fromY);
            onPassiveMotion(fromX, fromY);
            dragSelection.beginDrag();
            onMouseMotion(randomPixel(rng), randomPixel(rng));  // wander on the way
            onMouseMotion(toX, toY);
            ::testing::internal::CaptureStdout();
            dragSelection.endDrag();
            const std::string printed = ::testing::internal::GetCapturedStdout();
            const std::string expected = model.release(fromX, fromY, toX, toY);
            ASSERT_EQ(printed, expected.empty() ? "" : expected + "\n")
                << "game " << games << ", release " << release << ": (" << fromX << "," << fromY
                << ") -> (" << toX << "," << toY << ")";
            lines += !expected.empty();
            for (int row = 0; row < 9; ++row) {
                for (int col = 0; col < 9; ++col) {
                    ASSERT_EQ(board.kindAt({col, row}), model.kindAt(col, row))
                        << "cell " << col << "," << row << " in game " << games << ", release "
                        << release;
                }
            }
            if (!model.over()) {
                ASSERT_EQ(gamePhase, model.whiteToMove() ? WhiteTurn : BlackTurn);
            }
        }
        ++games;
    }
    EXPECT_GT(lines, moves / 4) << "most drags should be moves, or the games test little";
}

INSTANTIATE_TEST_SUITE_P(Seeds, RulesModelTest, ::testing::Values(1u, 2u, 3u, 20261215u));

}  // namespace
}  // namespace quill
