# SPDX-License-Identifier: MIT
"""The browser build in headless chromium, served from build/web by a plain
static file server on the loopback (no cross-origin isolation headers).

Every move is a real mouse drag sent through the DevTools protocol. The
page's console lines are checked one by one against the rules model
(tests/support/rules_model.h, through rules_model_tool), and after every move
the board read from a screenshot of the canvas must be the model's board.
"""

import argparse
import hashlib
import subprocess
import sys
import unittest

from browser_driver import CANVAS, PageTest, cell_point, png_to_rgb, read_board, wait_for

ARGS = argparse.Namespace()

TITLE_IMAGES = ("titlescreen", "instructions")
# Texture names in the order the game loads them: the panels, then the sprites.
SHIPPED_IMAGES = ("background", "titlescreen", "instructions", "black_disk", "white_disk",
                  "half_disk", "half_white_disk", "half_black_disk", "grid", "overlay1",
                  "overlay2")

# Drags as (anchor, hover) cells, (column, row): refused ones first, then a
# game that White wins through home-row pulls and passes.
WHITE_WINS = [
    ((4, 4), (4, 4)),   # released where pressed: no move
    ((0, 4), (1, 4)),   # the mirror falls off the left edge: no move
    ((3, 0), (3, 8)),   # home-row pull: White's half onto Black's row
    ((4, 4), (4, 5)),   # two empty sides: a pass
    ((5, 0), (5, 8)),
    ((4, 4), (4, 5)),
    ((6, 4), (6, 7)),   # hover and mirror empty: nothing given
    ((4, 0), (3, 0)),   # two white halves meet on row 0
    ((4, 4), (4, 5)),   # after the win: nothing more happens
]

# What emscripten's mixer emulation always prints at start-up, and the
# browser's note that sound waits for a click.
EMULATION_NOTES = (
    "Cannot find preloaded audio /audio/backgroundmusic.mp3",  # then read from the file
    "The AudioContext was not allowed to start",
)


class RulesModel:
    """The C++ rules model, one command a line."""

    def __init__(self):
        self.process = subprocess.Popen([ARGS.model_tool], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, text=True)

    def ask(self, command):
        self.process.stdin.write(command + "\n")
        self.process.stdin.flush()
        return self.process.stdout.readline().rstrip("\n")

    def drag(self, anchor, hover):
        line = self.ask("drag %d %d %d %d" % (*anchor, *hover))
        return None if line == "-" else line

    def board(self):
        return self.ask("board")

    def find(self, cells):
        """The move that leaves the board as `cells`, played: (anchor, hover, line)."""
        answer = self.ask("find " + cells)
        if answer == "none":
            return None
        ac, ar, hc, hr, line = answer.split(" ", 4)
        return (int(ac), int(ar)), (int(hc), int(hr)), line

    def close(self):
        self.process.stdin.close()
        self.process.wait()
        self.process.stdout.close()


def image_rgb(name):
    return subprocess.run(["convert", "%s/images/%s.png" % (ARGS.root, name), "-alpha", "off",
                           "-depth", "8", "rgb:-"], check=True, capture_output=True).stdout


def mean_difference(a, b):
    samples = range(0, min(len(a), len(b)), 97)
    return sum(abs(a[i] - b[i]) for i in samples) / len(samples)


def rows(cells):
    return "\n".join(cells[i:i + 9] for i in range(0, 81, 9))


class BrowserTest(PageTest):
    args = ARGS

    def setUp(self):
        self.model = RulesModel()

    def tearDown(self):
        self.model.close()

    def open(self, query=""):
        self.browser.open(self.server.url("index.html" + query))

    def shows(self, rgb_wanted, wanted=True):
        """True once the canvas shows the picture (or, wanted=False, once it no longer does)."""
        page = self.browser
        try:
            return wait_for(lambda: (mean_difference(page.screenshot_rgb(), rgb_wanted) < 8)
                            == wanted, 10, "the picture")
        except AssertionError:
            return False

    def enter_play(self):
        page = self.browser
        self.assertTrue(self.shows(image_rgb("titlescreen")), "the title screen first")
        page.click(*cell_point(4, 4), button="right")  # any button leaves the title ...
        self.assertTrue(self.shows(image_rgb("instructions")))
        page.click(*cell_point(4, 4), button="middle")  # ... and the instructions
        self.assertTrue(self.shows(image_rgb("instructions"), wanted=False))

    def board_shown(self):
        """The board read from a screenshot, once two more frames are drawn."""
        self.browser.wait_for_frames(2)
        return read_board(self.browser.screenshot_rgb())

    def assert_board_is_the_models(self, after):
        shown = self.board_shown()
        self.assertEqual(rows(shown), rows(self.model.board()), "the board after " + after)

    def assert_nothing_else_said(self):
        """Nothing but the console lines: no GL error, no exception, no missing
        file; only the notes emscripten's emulations make at start-up, and the
        browser's that the music waits for a click."""
        said = [p for p in self.browser.problems if not p.startswith(EMULATION_NOTES)]
        self.assertEqual(said, [], "\n".join(self.browser.problems))

    def check_preview(self, anchor, hover):
        """While a pull with both sides on the board is dragged, the preview's
        line runs from the pointer through the anchor, 8 pixels wide, in the
        desktop's dark blue: looked for across it, a cell from the anchor."""
        mirror = (2 * anchor[0] - hover[0], 2 * anchor[1] - hover[1])
        step = hover[1] - anchor[1]
        if not all(0 <= n <= 8 for n in mirror) or anchor[0] != hover[0] or abs(step) < 2:
            return
        self.browser.wait_for_frames(2)
        shot = self.browser.screenshot_rgb()
        # The centre of the cell after the anchor: only the line is drawn there.
        x, y = cell_point(anchor[0], anchor[1] + (1 if step > 0 else -1))
        across = [tuple(shot[(y * CANVAS + px) * 3:(y * CANVAS + px) * 3 + 3])
                  for px in range(x - 10, x + 11)]
        dark_blue = [p for p in across if p[0] < 40 and p[1] < 40 and 40 < p[2] < 110]
        self.assertGreaterEqual(len(dark_blue), 6, "the drag line, wide: %r" % across)

    # --- the tests ---------------------------------------------------------------

    def test_a_game_to_a_win_with_mouse_drags(self):
        page = self.browser
        self.open()
        self.enter_play()
        self.assert_board_is_the_models("entering play")
        expected = []
        for anchor, hover in WHITE_WINS:
            page.drag(anchor, hover, before_release=lambda: self.check_preview(anchor, hover))
            line = self.model.drag(anchor, hover)
            if line:
                expected.append(line)
                self.assertEqual(page.expect_console(len(expected)), expected)
                self.assertEqual(page.line_under_canvas(), line)
            self.assert_board_is_the_models("%s -> %s" % (anchor, hover))
        page.pump(0.3)
        self.assertEqual(page.console, expected, "no line more, and each line once")
        self.assert_nothing_else_said()
        self.assertEqual(expected[-1], "WHITE WINS!")
        # Escape ends the game: the music stops and the page says how to start anew.
        page.key("Escape", "Escape", 27)
        wait_for(page.message, 10, "the page to say the game ended")
        self.assertIn("reload the page", page.message())
        self.assertFalse(page.evaluate("!!(SDL.music.audio && !SDL.music.audio.paused)"))
        drawn = page.frames_drawn()
        page.drag((4, 4), (4, 5))
        page.pump(0.3)
        self.assertEqual(page.frames_drawn(), drawn, "no frame after the end")
        self.assertEqual(page.console, expected)

    def test_music_plays_after_the_first_click(self):
        page = self.browser
        self.open()
        wait_for(lambda: page.evaluate("!!SDL.music.audio.resource.webAudio.decodedBuffer"), 10,
                 "the music to be decoded")
        page.wait_for_frames(3)
        self.assertEqual(page.evaluate("[SDL.audioContext.state, SDL.audioContext.currentTime]"),
                         ["suspended", 0], "a page may not start sound before the player clicks")
        page.click(*cell_point(4, 4))
        wait_for(lambda: page.evaluate("SDL.audioContext.state === 'running' && "
                                       "!!SDL.music.audio && !SDL.music.audio.paused && "
                                       "!!SDL.music.audio.webAudioNode && "
                                       "SDL.music.audio.webAudioNode.loop"),
                 10, "the music to play, looping")
        start = page.evaluate("SDL.audioContext.currentTime")
        wait_for(lambda: page.evaluate("SDL.audioContext.currentTime") > start, 10,
                 "the audio clock to move")
        self.open("?no-music")
        page.click(*cell_point(4, 4))
        page.wait_for_frames(3)
        self.assertFalse(page.evaluate("!!SDL.music.audio"), "?no-music plays no music")

    def test_the_computer_at_each_level(self):
        page = self.browser
        for level in ("easy", "normal", "hard"):
            with self.subTest(level=level):
                self.model.close()
                self.model = RulesModel()
                self.play_against_the_computer(level)

    def play_against_the_computer(self, level):
        """White at the mouse passes every turn; Black, the computer, plays to
        its win. Each of its moves is found from the board on the screen, and
        must be a move of the rules that prints the line the page printed."""
        page = self.browser
        self.open("?computer=black&no-music&level=" + level)
        # Every frame drawn, changed or not: a page held up by the search would draw none.
        page.evaluate("Module.quillDrawEveryFrame = true")
        self.enter_play()
        lines = []
        drawn_while_searching = drawn_in_its_turns = 0
        for _ in range(40):
            page.drag((4, 4), (4, 5))
            lines.append(self.model.drag((4, 4), (4, 5)))
            self.assertEqual(page.expect_console(len(lines)), lines)
            # The computer thinks in its worker; the page goes on drawing.
            waited = []
            while len(page.console) < len(lines) + 1:
                searching = page.evaluate(
                    "Browser.workers.some(w => w && w.awaited > 0)")
                waited.append((searching, page.frames_drawn(),
                               page.evaluate("Module.canvas.style.cursor")))
                page.pump(0.03)
            drawn_while_searching += sum(
                1 for before, after in zip(waited, waited[1:])
                if before[0] and after[0] and after[1] > before[1])
            drawn_in_its_turns += waited[-1][1] - waited[0][1]
            self.assertIn("wait", [cursor for _, _, cursor in waited],
                          "the wait cursor while the computer plays")
            shown = self.board_shown()
            found = self.model.find(shown)
            self.assertIsNotNone(found, "the computer's move is a move of the rules:\n"
                                 + rows(shown))
            lines.append(found[2])
            self.assertEqual(page.expect_console(len(lines)), lines)
            if found[2] == "BLACK WINS!":
                break
        self.assertEqual(lines[-1], "BLACK WINS!", "the computer wins against passes")
        self.assert_nothing_else_said()
        self.assertGreater(drawn_in_its_turns, 0, "frames drawn while the computer played")
        if level != "easy":  # easy's search is over too soon to be seen
            self.assertGreater(drawn_while_searching, 0, "frames drawn while it searched")

    def test_a_bad_query_string_shows_a_message(self):
        page = self.browser
        cases = [
            ("?computer=purple", "option 'computer' does not take 'purple'"),
            ("?colour=red", "unknown option 'colour'"),
            ("?level", "option 'level' needs a value"),
            ("?no-music=loud", "option 'no-music' takes no value"),
            ("?host", "LAN games"),
            ("?join=192.168.1.2", "not available in a browser"),
            ("?record=game.txt", "not available in a browser"),
            ("?engine", "not available in a browser"),
            ("?" + "x" * 3000, "unknown option"),
        ]
        for query, why in cases:
            with self.subTest(query=query[:40]):
                self.open(query)
                wait_for(page.message, 10, "the message")
                self.assertIn(why, page.message())
                self.assertIn("?computer=", page.message(), "the page says what it takes")
                self.assertFalse(page.evaluate("Module.canvas.offsetParent !== null"),
                                 "no game instead of the message")
                self.assertEqual(page.frames_drawn(), 0)
                self.assertEqual(page.console, [])

    def test_textures_equal_the_desktops_byte_for_byte(self):
        page = self.browser
        self.open("?no-music")
        page.wait_for_frames(2)
        for name in SHIPPED_IMAGES:
            with self.subTest(image=name):
                desktop = subprocess.run([ARGS.png_tool, "%s/images/%s.png" % (ARGS.root, name)],
                                         check=True, capture_output=True).stdout
                header, pixels = desktop.split(b"\n", 1)
                width, height = map(int, header.split())
                # Each image's full-size level as the GL holds it (in the
                # atlas, or a texture of its own), read back through a
                # framebuffer: one of them must be the desktop's image exactly.
                digests = page.evaluate(
                    "(async () => { const gl = GLctx, fb = gl.createFramebuffer(), found = [];"
                    " gl.bindFramebuffer(gl.FRAMEBUFFER, fb);"
                    " for (let name = 1; name < GL.textures.length; ++name) {"
                    "  if (!GL.textures[name]) continue;"
                    "  const holder = GL.textures[Module._quillImagePlace(name, 2)];"
                    "  gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0,"
                    "    gl.TEXTURE_2D, holder, 0);"
                    "  const out = new Uint8Array(%d * %d * 4);"
                    "  gl.readPixels(Module._quillImagePlace(name, 0),"
                    "    Module._quillImagePlace(name, 1), %d, %d, gl.RGBA, gl.UNSIGNED_BYTE, out);"
                    "  const digest = await crypto.subtle.digest('SHA-256', out);"
                    "  found.push(Array.from(new Uint8Array(digest),"
                    "    b => b.toString(16).padStart(2, '0')).join('')); }"
                    " gl.bindFramebuffer(gl.FRAMEBUFFER, null); gl.deleteFramebuffer(fb);"
                    " return found; })()" % (width, height, width, height))
                self.assertIn(hashlib.sha256(pixels).hexdigest(), digests,
                              "no texture holds %s as the desktop decodes it" % name)

if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    for option in ("--site", "--root", "--model-tool", "--png-tool"):
        parser.add_argument(option, required=True)
    _, rest = parser.parse_known_args(namespace=ARGS)
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)
