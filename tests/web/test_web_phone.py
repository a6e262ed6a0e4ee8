# SPDX-License-Identifier: MIT
"""The browser build on a phone: headless chromium made a 390x844 screen of
three device pixels to one, with a touch screen (the DevTools protocol's
mobile emulation), the page served by a plain static file server as in
test_browser.py.

Every move is a finger's drag sent through the DevTools protocol. The board
is read from screenshots of the canvas scaled to the game's 512 pixels, and
checked against the rules model, as test_browser.py does with the mouse.
"""

import argparse
import sys
import unittest

import test_browser as desktop
from browser_driver import PageTest, cell_point, wait_for

ARGS = desktop.ARGS
PORTRAIT = (390, 844)
LANDSCAPE = (844, 390)
SCALE = 3

# A pull that is a move on the opening board: White's half from (3, 0) onto row 8.
A_MOVE = ((3, 0), (3, 8))

# What sticks out of the screen: the page's width against the window's, and
# each element whose right edge passes it; the canvas's box and backing store.
FIT = """(() => {
  const wide = Array.from(document.querySelectorAll("body *"))
      .filter(e => e.getBoundingClientRect().right > innerWidth + 0.5)
      .map(e => e.id || e.tagName);
  const r = Module.canvas.getBoundingClientRect();
  return { innerWidth, innerHeight, scrollWidth: document.documentElement.scrollWidth, wide,
           box: [r.left, r.top, r.right, r.bottom, r.width, r.height],
           backing: [Module.canvas.width, Module.canvas.height] };
})()"""

# Everything the page may show around the board at once: the lobby over it,
# the clocks and buttons, the invite link box and a message under it.
SHOW_ALL = """(() => {
  document.getElementById("lobby").hidden = false;
  document.getElementById("invite").hidden = false;
  document.getElementById("invite-link").value = location.origin + "/#ABCDE-FGHJK";
  Module.quillShowClocks("4:59", "5:00", "white", false, false);
  Module.quillShowWatchers(3);
  document.getElementById("message").textContent =
      "Invite code ABCDE-FGHJK: the other player opens the link, or runs quillmere";
  document.getElementById("message").style.display = "block";
})()"""


class PhoneTest(PageTest):
    args = ARGS

    def setUp(self):
        self.model = desktop.RulesModel()
        self.browser.emulate_phone(*PORTRAIT, scale=SCALE)
        self.browser.open(self.server.url("index.html?no-music"))

    def tearDown(self):
        self.model.close()

    # The desktop test's checks, on the canvas scaled to 512 pixels.
    shows = desktop.BrowserTest.shows
    board_shown = desktop.BrowserTest.board_shown
    assert_board_is_the_models = desktop.BrowserTest.assert_board_is_the_models
    assert_nothing_else_said = desktop.BrowserTest.assert_nothing_else_said
    check_preview = desktop.BrowserTest.check_preview

    def turn(self, size):
        """Turns the phone: the window is resized, the page is not reloaded."""
        page = self.browser
        page.emulate_phone(*size, scale=SCALE)
        wait_for(lambda: page.evaluate("innerWidth") == size[0], 10, "the page to turn")
        page.wait_for_frames(3)
        page.find_canvas()

    def assert_fits(self, what):
        fit = self.browser.evaluate(FIT)
        width, height = fit["innerWidth"], fit["innerHeight"]
        self.assertLessEqual(fit["scrollWidth"], width, what + ": no scrolling sideways")
        self.assertEqual(fit["wide"], [], what + ": elements past the right edge")
        left, top, right, bottom, side, side_down = fit["box"]
        self.assertEqual(side, side_down, what + ": the board square")
        self.assertTrue(left >= 0 and top >= 0 and right <= width and bottom <= height,
                        what + ": the board whole on the screen %r" % fit)
        self.assertGreaterEqual(side, min(512, 0.95 * min(width, height)),
                                what + ": the board as large as fits")
        self.assertEqual(fit["backing"], [round(side * SCALE)] * 2,
                         what + ": a device pixel for each of the screen's")

    def enter_play_by_taps(self):
        page = self.browser
        self.assertTrue(self.shows(desktop.image_rgb("titlescreen")), "the title screen first")
        page.tap(*cell_point(4, 4))
        self.assertTrue(self.shows(desktop.image_rgb("instructions")), "a tap leaves the title")
        page.tap(*cell_point(4, 4))
        self.assertTrue(self.shows(desktop.image_rgb("instructions"), wanted=False),
                        "a tap leaves the instructions")

    def play(self, anchor, hover, expected, **drag):
        """A finger's drag, and the line and board the rules model says it gives."""
        page = self.browser
        page.touch_drag(anchor, hover, **drag)
        line = self.model.drag(anchor, hover)
        if line:
            expected.append(line)
            self.assertEqual(page.expect_console(len(expected)), expected)
            self.assertEqual(page.line_under_canvas(), line)
        self.assert_board_is_the_models("%s -> %s" % (anchor, hover))

    # --- the tests ---------------------------------------------------------------

    def test_the_page_fits_the_phone(self):
        page = self.browser
        self.assertEqual(page.evaluate("[innerWidth, devicePixelRatio]"), [PORTRAIT[0], SCALE],
                         "the page takes the phone's width")
        page.wait_for_frames(2)
        self.assert_fits("portrait")
        page.evaluate(SHOW_ALL)
        self.assert_fits("portrait, with the lobby, clocks, invite and a message")
        self.turn(LANDSCAPE)
        self.assert_fits("landscape, with the lobby, clocks, invite and a message")
        self.assertEqual(page.evaluate(
            "document.getElementById('panel').getBoundingClientRect().left >="
            " Module.canvas.getBoundingClientRect().right"), True,
            "the clocks and buttons beside the board")

    def test_a_game_to_a_win_by_touch(self):
        page = self.browser
        self.enter_play_by_taps()
        self.assert_board_is_the_models("entering play")
        expected = []
        for anchor, hover in desktop.WHITE_WINS:
            self.play(anchor, hover, expected,
                      before_release=lambda: self.check_preview(anchor, hover))
        page.pump(0.3)
        self.assertEqual(page.console, expected, "no line more, and each line once")
        self.assertEqual(expected[-1], "WHITE WINS!")
        self.assert_nothing_else_said()

    def test_a_drag_on_the_board_neither_scrolls_nor_zooms(self):
        page = self.browser
        # A page taller than the screen, so that a finger could scroll it.
        page.evaluate("document.body.appendChild(Object.assign(document.createElement('div'),"
                      " {style: 'height: 3000px'})) && 0")
        self.enter_play_by_taps()
        where = "[scrollX, scrollY, visualViewport.scale]"
        before = page.evaluate(where)
        # Up and to the left across the board, as a finger scrolls a page down.
        expected = []
        self.play((8, 8), (0, 0), expected, steps=12)
        # Two fingers spread, as they zoom a page: the first is let go in the
        # cell it pressed, where no move is.
        (cx, cy), (fx, fy) = cell_point(4, 4), cell_point(5, 5)
        page.touch("touchStart", (cx, cy))
        page.touch("touchStart", (cx, cy), (fx, fy))
        for step in range(1, 7):
            page.touch("touchMove", (cx - step * 3, cy - step * 3),
                       (fx + step * 20, fy + step * 20))
        page.touch("touchEnd")
        page.wait_for_frames(3)
        self.assertEqual(page.evaluate(where), before, "the page stayed where it was")
        self.assertEqual(page.console, expected, "no move but the drag's")
        self.assert_board_is_the_models("two fingers")
        # The same finger under the board scrolls the page, as it should.
        page.touch_drag((4, 14), (4, 10), steps=8)
        wait_for(lambda: page.evaluate("scrollY") > before[1], 10, "the page to scroll")

    def test_a_second_finger_and_a_cancelled_touch_make_no_move(self):
        page = self.browser
        self.enter_play_by_taps()
        (ax, ay), (hx, hy) = (cell_point(*cell) for cell in A_MOVE)
        cases = [
            # The first finger rests on the anchor while a second drags to
            # where the move would be, and both are lifted there.
            ("a second finger", [("touchStart", [(ax, ay)]),
                                 ("touchStart", [(ax, ay), (hx, hy - 60)]),
                                 ("touchMove", [(ax, ay), (hx, hy - 30)]),
                                 ("touchMove", [(ax, ay), (hx, hy)]),
                                 ("touchEnd", [])]),
            # The finger drags the move, and the system takes the touch away.
            ("a cancelled touch", [("touchStart", [(ax, ay)]),
                                   ("touchMove", [(ax, (ay + hy) // 2)]),
                                   ("touchMove", [(hx, hy)]),
                                   ("touchCancel", [])]),
        ]
        for name, events in cases:
            with self.subTest(name):
                for kind, fingers in events:
                    page.touch(kind, *fingers)
                page.wait_for_frames(3)
                self.assertEqual(page.console, [], "no move")
                self.assert_board_is_the_models(name)
        # Nothing is left held: the same drag, lifted, is the move.
        self.play(*A_MOVE, [])

    def test_turning_the_phone_keeps_the_game(self):
        page = self.browser
        self.enter_play_by_taps()
        expected = []
        self.play(*A_MOVE, expected)
        page.evaluate("window.quillBeforeTurning = true")
        for size, name in ((LANDSCAPE, "landscape"), (PORTRAIT, "portrait again")):
            with self.subTest(name):
                self.turn(size)
                self.assertTrue(page.evaluate("window.quillBeforeTurning === true"),
                                "the same page, not loaded again")
                self.assert_fits(name)
                self.assert_board_is_the_models("turning to " + name)
        # The fingers find their cells on the refitted board.
        self.turn(LANDSCAPE)
        self.play((4, 4), (4, 5), expected)
        self.play((5, 0), (5, 8), expected)
        self.assertEqual(len(expected), 3, "each a move")
        self.assert_nothing_else_said()


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    for option in ("--site", "--root", "--model-tool", "--png-tool"):
        parser.add_argument(option, required=True)
    _, rest = parser.parse_known_args(namespace=ARGS)
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)
