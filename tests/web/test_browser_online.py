# SPDX-License-Identifier: MIT
"""An online game between the browser build in headless chromium and the
desktop game in a real window under Xvfb, through a quillmere-server on the
loopback that the test starts: the page creates the game by invite, the
desktop joins with the command the page printed, and the two play it to a
win with real drags on both sides, each drawing the other's drag live, both
consoles checked line by line. Then the openings that must fail, on the page.
"""

import os
import re
import shutil
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
sys.path.insert(0, os.path.join(HERE, "..", "online"))
from browser_driver import PageTest, cell_point, wait_for  # noqa: E402
from game_driver import ARGS, Game, XServer, changed_pixels, run_tests, xdotool  # noqa: E402
from test_online_windows import GAME, PATIENCE, Server  # noqa: E402



class BrowserAgainstDesktopTest(PageTest):
    args = ARGS

    def setUp(self):
        self.folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.folder)
        # The page is served by another server than the node, as a page put
        # on any web host is: the node lists the page's origin.
        self.node = Server(os.path.join(self.folder, "games.db"),
                           options=["--origin=" + self.server.url().rstrip("/")])
        self.addCleanup(self.node.kill)

    def open_page(self, query):
        self.browser.open(self.server.url("index.html?no-music&" + query))

    def desktop(self, *args):
        x = XServer()
        self.addCleanup(x.stop)
        game = Game(ARGS.binary, ARGS.root, args=["--no-music", *args],
                    env={"XDG_STATE_HOME": os.path.join(self.folder, "state")},
                    display=x.display)
        self.addCleanup(game.kill)
        return game

    def page_enters_play(self):
        page = self.browser
        page.wait_for_frames(2)
        page.click(*cell_point(4, 4))  # the title ...
        page.wait_for_frames(2)
        page.click(*cell_point(4, 4))  # ... and the instructions
        page.wait_for_frames(2)

    def both_print(self, desktop, lines):
        self.assertEqual(self.browser.expect_console(len(lines), timeout=PATIENCE), lines)
        self.assertEqual(desktop.expect_line(timeout=PATIENCE), lines[-1], desktop.stderr_text)

    def test_a_browser_and_a_desktop_player_finish_an_online_game(self):
        page = self.browser
        self.open_page("online=%s&invite&side=white" % self.node.url)
        invite = page.expect_note("quillmere: invite code ")
        self.assertRegex(invite, r"^quillmere: invite code [2-9A-Z]{5}-[2-9A-Z]{5}; "
                                 r"the other player runs:$")
        command = page.expect_note("quillmere --online=")
        match = re.fullmatch(r"quillmere --online=(\S+) --code=([2-9A-Z]{5}-[2-9A-Z]{5})", command)
        self.assertIsNotNone(match, command)
        self.assertEqual(match.group(1), self.node.url)
        self.assertIn(match.group(2), page.message(), "the page shows the code to pass on")
        self.assertIn("?online=", page.evaluate("document.getElementById('invite-link').value"),
                      "and its own address that joins, ready to copy")

        desktop = self.desktop(*command.split()[1:])
        page.expect_note("quillmere: the game begins: this window plays White", timeout=PATIENCE)
        wait_for(lambda: "the game begins: this window plays Black" in desktop.stderr_text,
                 PATIENCE, "the desktop's game to begin")
        wait_for(lambda: page.message() == "", 10, "the invite to leave the page")
        self.page_enters_play()
        desktop.enter_play()

        lines = []
        for side, anchor, hover, line in GAME:
            lines.append(line)
            if side == "white" and len(lines) == 1:
                # The page's drag, held, is drawn in the desktop's window.
                before = desktop.screenshot_rgb()
                page.drag(anchor, hover, before_release=lambda: wait_for(
                    lambda: changed_pixels(before, desktop.screenshot_rgb()) > 200, PATIENCE,
                    "the desktop to draw the page's drag"))
            elif side == "white":
                page.drag(anchor, hover)
            elif len(lines) == 2:
                # The desktop's drag, held, is drawn on the page.
                before = page.screenshot_rgb()
                ax, ay = desktop.cell_point(*anchor)
                hx, hy = desktop.cell_point(*hover)
                desktop.move_to(ax, ay)
                xdotool("mousedown", 1, display=desktop.display)
                for i in range(1, 7):
                    desktop.move_to(ax + (hx - ax) * i // 6, ay + (hy - ay) * i // 6)
                wait_for(lambda: changed_pixels(before, page.screenshot_rgb()) > 200, PATIENCE,
                         "the page to draw the desktop's drag")
                xdotool("mouseup", 1, display=desktop.display)
            else:
                desktop.drag(anchor, hover)
            self.both_print(desktop, lines)

        self.assertEqual(lines[-1], "BLACK WINS!")
        page.drag((4, 4), (4, 5))
        desktop.drag((4, 4), (4, 5))
        page.pump(0.5)
        self.assertTrue(desktop.quiet_for(0.1), "nothing moves once won")
        self.assertEqual(page.console, lines, "each line once, on the page")
        self.assertEqual(desktop.seen, lines)
        self.assertEqual(page.problems, [], "no error on the page")
        self.assertEqual(desktop.quit(), 0)
        page.key("Escape", "Escape", 27)
        wait_for(page.message, 10, "the page to say the game ended")

    def test_a_timed_game_between_the_page_and_the_desktop_is_lost_on_time(self):
        page = self.browser
        self.open_page("online=%s&invite&side=white&clock=0.25+0" % self.node.url)
        command = page.expect_note("quillmere --online=")
        desktop = self.desktop(*command.split()[1:])
        page.expect_note("quillmere: the game begins: this window plays White", timeout=PATIENCE)
        page.expect_note("quillmere: keys: D offers a draw")
        wait_for(lambda: "the game begins: this window plays Black" in desktop.stderr_text,
                 PATIENCE, "the desktop's game to begin")
        self.page_enters_play()
        desktop.enter_play()
        # The clocks and the offers' buttons show under the canvas, on the invite's clock.
        clocks = lambda: page.evaluate("document.getElementById('clocks').style.display")  # noqa: E731
        wait_for(lambda: (page.pump(0.05), clocks() == "block")[1], PATIENCE, "the page's clocks")
        self.assertEqual(page.evaluate("document.getElementById('white-clock').textContent"),
                         "White 0:15")
        # Both first moves; then White, on the page, stops.
        lines = []
        for side, anchor, hover, line in GAME[:2]:
            lines.append(line)
            (page if side == "white" else desktop).drag(anchor, hover)
            self.both_print(desktop, lines)
        white_class = lambda: page.evaluate(  # noqa: E731
            "document.getElementById('white-clock').className")
        wait_for(lambda: (page.pump(0.05), "low" in white_class())[1], PATIENCE,
                 "the page's clock to count down into its last ten seconds")
        self.assertIn("runs", white_class())
        self.assertRegex(page.evaluate("document.getElementById('white-clock').textContent"),
                         r"^White 0:0\d\.\d$")
        page.expect_note("quillmere: White ran out of time", timeout=PATIENCE)
        wait_for(lambda: "quillmere: White ran out of time" in desktop.stderr_text, PATIENCE,
                 "the desktop to hear White lost on time")
        self.assertEqual(desktop.seen, lines, "no console line for a loss on time")
        self.assertEqual(desktop.quit(), 0)

    def test_an_online_game_that_cannot_start_says_why_on_the_page(self):
        page = self.browser
        nobody = free_tcp_port()
        cases = [
            ("online=%s&code=22222-22222" % self.node.url,
             "quillmere: no game at %s waits for the code 22222-22222" % self.node.url),
            ("online=ws://127.0.0.1:%d" % nobody, "quillmere: cannot connect to 127.0.0.1:%d" % nobody),
        ]
        for query, line in cases:
            with self.subTest(query=query):
                self.open_page(query)
                wait_for(lambda: (page.pump(0.05), line in page.problems)[1], PATIENCE,
                         "%r among %r" % (line, page.problems))
                wait_for(page.message, 10, "the page's message")
                self.assertIn(line.replace("quillmere: ", ""), page.message())
                self.assertIn("Reload the page", page.message())
                self.assertEqual(page.console, [], "no game line")


def free_tcp_port():
    import socket
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


if __name__ == "__main__":
    run_tests("--binary", "--root", "--server", "--site")
