# SPDX-License-Identifier: MIT
"""How the browser build draws, on a desktop-sized page and on a phone: its
WebGL draw calls counted by wrapping the page's WebGL context before the
page loads, in the middle of a game and while a drag is held; the batched
frame compared pixel for pixel with the same frame sent one quad at a time;
and the frames drawn from the images' atlas compared with the same frames
drawn from a texture for each image.
"""

import argparse
import sys
import unittest

from browser_driver import PageTest, cell_point, read_board
from test_browser import WHITE_WINS

ARGS = argparse.Namespace()

# Every WebGL draw the page makes, counted on the contexts' prototypes.
COUNT_DRAWS = """
window.quillWebGLDraws = 0;
for (const kind of [window.WebGLRenderingContext, window.WebGL2RenderingContext]) {
  if (!kind) continue;
  for (const name of ["drawArrays", "drawElements"]) {
    const real = kind.prototype[name];
    kind.prototype[name] = function () {
      window.quillWebGLDraws++;
      return real.apply(this, arguments);
    };
  }
}
"""

# A dozen draws a frame at most in the middle of a game.
MOST_DRAWS = 12


def differing_pixels(a, b):
    return sum(1 for i in range(0, len(a), 3) if a[i:i + 3] != b[i:i + 3])


def largest_difference(a, b):
    return max(abs(x - y) for x, y in zip(a, b))


class DrawsTest(PageTest):
    args = ARGS

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.browser.call("Page.addScriptToEvaluateOnNewDocument", source=COUNT_DRAWS)

    def draws_a_frame(self, frames=10):
        page = self.browser
        page.wait_for_frames(2)
        draws, drawn = page.evaluate("[window.quillWebGLDraws, Module.quillFramesDrawn]")
        page.wait_for_frames(frames)
        now_draws, now_drawn = page.evaluate("[window.quillWebGLDraws, Module.quillFramesDrawn]")
        return (now_draws - draws) / (now_drawn - drawn)

    def one_by_one(self, on):
        self.browser.evaluate("Module._quillDrawQuadsOneByOne(%d)" % on)
        self.browser.wait_for_frames(3)

    def check_a_game_mid_way(self, phone, atlas=True):
        """The title, then the middle of a game and the same with a drag held:
        at most a dozen draws a frame, the same pixels as a quad at a time.
        Returns the screenshots of the three."""
        page = self.browser
        if phone:
            page.emulate_phone(390, 844, scale=3)
        else:
            page.call("Emulation.clearDeviceMetricsOverride")
            page.call("Emulation.setTouchEmulationEnabled", enabled=False)
        apart = None
        if not atlas:
            apart = page.call("Page.addScriptToEvaluateOnNewDocument",
                              source="window.quillNoAtlas = true")["identifier"]
        try:
            page.open(self.server.url("index.html?no-music"))
        finally:
            if apart:
                page.call("Page.removeScriptToEvaluateOnNewDocument", identifier=apart)
        page.evaluate("Module.quillDrawEveryFrame = true")
        self.assertLessEqual(self.draws_a_frame(), 2, "the title screen")
        shots = [page.screenshot_rgb()]
        press = page.tap if phone else page.click
        drag = page.touch_drag if phone else page.drag
        press(*cell_point(4, 4))
        page.wait_for_frames(2)
        press(*cell_point(4, 4))
        # The middle of a game: White has pulled halves onto Black's row.
        for anchor, hover in WHITE_WINS[2:7]:
            drag(anchor, hover)
        page.wait_for_frames(3)
        board = read_board(page.screenshot_rgb())
        self.assertGreaterEqual(len(set(board)), 4, "a board of several kinds: %s" % board)

        batched = self.draws_a_frame()
        print("%s%s, mid-game: %.1f WebGL draws a frame"
              % ("phone" if phone else "desktop", "" if atlas else ", no atlas", batched))
        self.assertLessEqual(batched, MOST_DRAWS)
        shot = page.screenshot_rgb()
        shots.append(shot)
        self.one_by_one(1)
        single = self.draws_a_frame()
        print("the same, a quad at a time: %.1f WebGL draws a frame" % single)
        self.assertGreater(single, batched, "the comparison draws a quad at a time")
        self.assertEqual(differing_pixels(page.screenshot_rgb(), shot), 0,
                         "the same picture, batched or not")
        self.one_by_one(0)

        # A drag held: the preview, the marks and the line come on top.
        sx, sy = cell_point(4, 4)
        ex, ey = cell_point(4, 7)
        if phone:
            page.touch("touchStart", (sx, sy))
            page.touch("touchMove", (ex, ey))
        else:
            page.move_to(sx, sy)
            page.mouse("mousePressed", sx, sy, "left", 1)
            page.move_to(ex, ey, buttons=1)
        held = self.draws_a_frame()
        print("with a drag held: %.1f WebGL draws a frame" % held)
        self.assertLessEqual(held, MOST_DRAWS)
        shot = page.screenshot_rgb()
        shots.append(shot)
        self.one_by_one(1)
        self.assertEqual(differing_pixels(page.screenshot_rgb(), shot), 0,
                         "the held drag's picture, batched or not")
        self.one_by_one(0)
        # Let go where it was pressed: no move.
        if phone:
            page.touch("touchMove", (sx, sy))
            page.touch("touchEnd")
        else:
            page.mouse("mouseReleased", sx, sy, "left", 0)
        return shots

    def check_the_atlas(self, phone):
        """Each frame as a texture for each image draws it, the images' edges
        clamped as before: only the filtering's rounding may differ, by one
        level of a colour."""
        atlas = self.check_a_game_mid_way(phone)
        apart = self.check_a_game_mid_way(phone, atlas=False)
        for frame, drawn, wanted in zip(["title", "mid-game", "drag held"], atlas, apart):
            with self.subTest(frame=frame):
                self.assertLessEqual(largest_difference(drawn, wanted), 1)

    def test_a_game_mid_way_on_a_desktop_sized_page(self):
        self.check_the_atlas(phone=False)

    def test_a_game_mid_way_on_a_phone(self):
        self.check_the_atlas(phone=True)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--site", required=True)
    _, rest = parser.parse_known_args(namespace=ARGS)
    unittest.main(argv=[sys.argv[0], *rest])
