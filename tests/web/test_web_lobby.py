# SPDX-License-Identifier: MIT
"""The page as a quillmere-server serves it, at the node's own address, in
headless chromium: each player a browser of its own (a profile of its own,
so its own storage). From the lobby one invites and the other opens the
copied link, to a win, then a rematch, which the inviter's reload takes back
and plays on; two seek and are paired, one reloads in the middle
and is back in the game; a second tab takes a seat from the first; a third
browser watches and sees a player's drag; a page seeking from the lobby
plays a desktop window, and a desktop window's invite link is opened by the
page; a link to no game says so with the lobby still there.
"""

import os
import re
import shutil
import sys
import tempfile
import unittest
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
sys.path.insert(0, os.path.join(HERE, "..", "online"))
from browser_driver import Browser, NodeWithPage, cell_point, wait_for  # noqa: E402
from game_driver import ARGS, Game, XServer, changed_pixels, run_tests  # noqa: E402
from test_online_windows import GAME, PATIENCE  # noqa: E402


class LobbyTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.browsers = []
        try:
            for _ in range(3):
                cls.browsers.append(Browser())
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        for browser in cls.browsers:
            browser.stop()

    def setUp(self):
        self.folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.folder)
        self.node = NodeWithPage(ARGS.server, ARGS.site, self.folder)
        self.addCleanup(self.node.kill)
        self.first, self.second, self.third = self.browsers

    def enter_play(self, page):
        page.wait_for_frames(2)
        page.click(*cell_point(4, 4))  # the title ...
        page.wait_for_frames(2)
        page.click(*cell_point(4, 4))  # ... and the instructions
        page.wait_for_frames(2)

    def side_of(self, page):
        note = page.expect_note("quillmere: the game begins: this window plays ", timeout=PATIENCE)
        return "white" if note.endswith("White") else "black"

    def resume_kept(self, page):
        """What the page keeps to take its game back on a reload, if anything."""
        return page.evaluate("localStorage.getItem('quillmere-resume ' + page.server)")

    def play(self, players, moves):
        """Plays `moves` of GAME by real drags, each on the page of its side."""
        for side, anchor, hover, line in moves:
            players[side].drag(anchor, hover)
            for page in players.values():
                wait_for(lambda: (page.pump(0.05), line in page.console)[1], PATIENCE,
                         "%r on the page" % line)

    def test_an_invite_link_is_played_to_a_win_then_a_rematch_survives_a_reload(self):
        first, second = self.first, self.second
        first.open_lobby(self.node.page)
        self.assertTrue(first.lobby_shown(), "the page at the server's address opens on its lobby")
        shown = first.evaluate("window.quillLobbyShownAt")
        print("first lobby paint: %.0f ms after the page was opened" % shown)
        first.choose("invite-friend")
        link = wait_for(lambda: (first.pump(0.05), first.evaluate(
            "document.getElementById('invite').hidden ? '' :"
            " document.getElementById('invite-link').value"))[1], PATIENCE, "the invite link")
        self.assertRegex(link, r"^%s#[2-9A-Z]{5}-[2-9A-Z]{5}$" % re.escape(self.node.page))
        # The copy button writes the link to the clipboard, as a player's click may.
        first.call("Browser.grantPermissions", origin=self.node.page.rstrip("/"),
                   permissions=["clipboardReadWrite", "clipboardSanitizedWrite"])
        first.call("Page.bringToFront")
        first.evaluate("document.getElementById('copy-invite').click()")
        wait_for(lambda: first.evaluate("document.getElementById('copy-invite').textContent")
                 == "Copied", 10, "the link to be copied")

        second.open_lobby(link)
        second.wait_for_game()
        self.assertFalse(second.lobby_shown(), "a link joins its game at once")
        players = {self.side_of(first): first}
        players[self.side_of(second)] = second
        self.assertEqual(sorted(players), ["black", "white"])
        wait_for(lambda: first.message() == "", 10, "the invite to leave the page")
        for page in (first, second):
            self.enter_play(page)
        self.play(players, GAME)
        for page in (first, second):
            self.assertEqual(page.console, [line for _, _, _, line in GAME])

        # The game over, each page forgets its seat; then a rematch, the sides
        # swapped: the inviter asks, the other accepts.
        wait_for(lambda: not any(self.resume_kept(page) for page in (first, second)), PATIENCE,
                 "the first game's seats to be forgotten")
        first.evaluate("document.getElementById('rematch').click()")
        second.expect_note("quillmere: the opponent asks for a rematch", timeout=PATIENCE)
        second.evaluate("document.getElementById('rematch').click()")
        rematch = {"white": players["black"], "black": players["white"]}
        for side, page in rematch.items():
            note = page.expect_note("quillmere: the rematch: game ", timeout=PATIENCE)
            self.assertTrue(note.endswith("this window plays " + side.capitalize()), note)

        # The inviter reloads during the rematch: its seat, not the lobby.
        first.open_lobby(self.node.page)
        self.assertFalse(first.lobby_shown(), "a reload during a rematch takes its seat back")
        first.wait_for_game()
        first.expect_note("quillmere: back in game", timeout=PATIENCE)
        self.enter_play(first)
        for page in (first, second):
            page.console.clear()
        self.play(rematch, GAME[:2])
        self.assertEqual(first.console, [line for _, _, _, line in GAME[:2]])

        # The rematch over, its seat is forgotten too: a reload finds the lobby.
        second.evaluate("document.getElementById('resign').click()")
        first.expect_note("quillmere: %s resigns" % ("White" if rematch["white"] is second
                                                      else "Black"), timeout=PATIENCE)
        first.open_lobby(self.node.page)
        self.assertTrue(first.lobby_shown())

    def test_two_seekers_are_paired_and_a_reload_takes_the_game_back(self):
        first, second = self.first, self.second
        for page in (first, second):
            page.open_lobby(self.node.page)
            page.choose("play-someone")
        players = {self.side_of(first): first}
        players[self.side_of(second)] = second
        self.assertEqual(sorted(players), ["black", "white"])
        for page in (first, second):
            self.enter_play(page)
        self.play(players, GAME[:2])

        # White reloads: no lobby, the same seat, the game as it stands.
        white = players["white"]
        white.open_lobby(self.node.page)
        white.wait_for_game()
        self.assertFalse(white.lobby_shown())
        white.expect_note("quillmere: back in game", timeout=PATIENCE)
        self.enter_play(white)
        white.console.clear()
        players["black"].console.clear()
        self.play(players, GAME[2:])
        self.assertEqual(white.console, [line for _, _, _, line in GAME[2:]])

        # The game over, its seat is forgotten: a reload finds the lobby.
        white.open_lobby(self.node.page)
        self.assertTrue(white.lobby_shown())

    def test_a_third_browser_watches_from_the_lobby_and_sees_a_drag(self):
        first, second, watcher = self.first, self.second, self.third
        for page in (first, second):
            page.open_lobby(self.node.page)
            page.choose("play-someone")
        players = {self.side_of(first): first}
        players[self.side_of(second)] = second
        for page in (first, second):
            self.enter_play(page)
        self.play(players, GAME[:1])

        watcher.open_lobby(self.node.page)
        watch = wait_for(lambda: watcher.evaluate(
            "(() => { const b = document.querySelector('#game-list li[data-game] button');"
            " return b && b.textContent === 'Watch' && b.parentNode.dataset.game; })()"),
            PATIENCE, "the game on the lobby's list")
        watcher.evaluate("document.querySelector('#game-list li[data-game=\"%s\"] button')"
                         ".click()" % watch)
        watcher.wait_for_game()
        watcher.expect_note("quillmere: watching game %s" % watch, timeout=PATIENCE)
        self.enter_play(watcher)
        for page in (first, second):
            page.expect_note("1 person watches this game", timeout=PATIENCE)

        # Black drags and holds: the watcher's board shows the hand.
        black = players["black"]
        _, anchor, hover, line = GAME[1]
        before = watcher.screenshot_rgb()

        def seen_held():
            wait_for(lambda: changed_pixels(before, watcher.screenshot_rgb()) > 200, PATIENCE,
                     "the watcher to see Black's drag")
            with open(os.path.join(self.folder, "watcher.png"), "wb") as shot:
                shot.write(watcher.screenshot_png())

        black.drag(anchor, hover, before_release=seen_held)
        wait_for(lambda: (watcher.pump(0.05), line in watcher.console)[1], PATIENCE,
                 "Black's move on the watcher's board")
        # White's move, made before the watcher came, was laid on its board
        # silently: Black's could not be made on any other.
        self.assertEqual(watcher.console, [line])

        # A watcher's presses move nothing.
        before = list(first.console)
        watcher.drag(*GAME[2][1:3])
        watcher.pump(0.5)
        self.assertEqual(first.console, before)

    def test_a_second_tab_on_the_seat_plays_and_the_first_says_so(self):
        first = self.first
        first.open_lobby(self.node.page)
        # A game between friends that others may watch: the page says where.
        first.evaluate("document.getElementById('invite-watchable').checked = true")
        first.choose("invite-friend")
        first.expect_note("quillmere: invite code ", timeout=PATIENCE)
        watch = first.expect_note("quillmere: others may watch it: ", timeout=PATIENCE)
        game = watch.rsplit("--watch=", 1)[1]
        wait_for(lambda: (first.pump(0.05), "Others may watch at " in first.message())[1],
                 PATIENCE, "the address that watches the game")
        self.assertIn("?online=%s&watch=%s." % (urllib.parse.quote(self.node.ws, safe=""), game),
                      first.message())
        tab = first.another_tab()
        self.addCleanup(tab.stop)
        tab.open_lobby(self.node.page)
        tab.wait_for_game()
        tab.expect_note("quillmere: back in game", timeout=PATIENCE)
        first.call("Page.bringToFront")
        wait_for(lambda: (first.pump(0.05), first.message())[1], PATIENCE, "the first tab's word")
        self.assertEqual(first.message(), "This game goes on in another tab.")
        first.expect_note("quillmere: this game goes on in another tab")
        # The newer tab keeps it: nothing takes it back, and its invite stands.
        tab.call("Page.bringToFront")
        tab.pump(1.0)
        first.pump(0.2)
        self.assertNotIn("quillmere: this game goes on in another tab", tab.notes)
        self.assertTrue(tab.evaluate("!document.getElementById('invite').hidden"))

    def test_a_desktop_invite_link_is_played_from_the_page(self):
        x = XServer()
        self.addCleanup(x.stop)
        desktop = Game(ARGS.binary, ARGS.root,
                       args=["--no-music", "--online=" + self.node.ws, "--invite", "--side=white"],
                       env={"XDG_STATE_HOME": os.path.join(self.folder, "state")},
                       display=x.display)
        self.addCleanup(desktop.kill)
        said = wait_for(lambda: re.search(r"or opens (\S+) in a browser", desktop.stderr_text),
                        PATIENCE, "the desktop's invite link")
        page = self.first
        page.open_lobby(said.group(1))
        page.wait_for_game()
        self.assertEqual(self.side_of(page), "black")
        wait_for(lambda: "the game begins: this window plays White" in desktop.stderr_text,
                 PATIENCE, "the desktop's game to begin")
        self.enter_play(page)
        desktop.enter_play()
        for side, anchor, hover, line in GAME[:2]:
            (desktop if side == "white" else page).drag(anchor, hover)
            wait_for(lambda: (page.pump(0.05), line in page.console)[1], PATIENCE,
                     "%r on the page" % line)
            self.assertEqual(desktop.expect_line(timeout=PATIENCE), line, desktop.stderr_text)
        self.assertEqual(desktop.quit(), 0)

    def test_a_page_seeking_from_the_lobby_plays_a_desktop_window(self):
        page = self.first
        page.open_lobby(self.node.page)
        page.choose("play-someone")
        page.expect_note("quillmere: waiting for an opponent", timeout=PATIENCE)
        x = XServer()
        self.addCleanup(x.stop)
        desktop = Game(ARGS.binary, ARGS.root, args=["--no-music", "--online=" + self.node.ws],
                       env={"XDG_STATE_HOME": os.path.join(self.folder, "state")},
                       display=x.display)
        self.addCleanup(desktop.kill)
        side = self.side_of(page)
        wait_for(lambda: "the game begins: this window plays" in desktop.stderr_text, PATIENCE,
                 "the desktop's game to begin")
        self.enter_play(page)
        desktop.enter_play()
        for mover, anchor, hover, line in GAME[:2]:
            (page if mover == side else desktop).drag(anchor, hover)
            wait_for(lambda: (page.pump(0.05), line in page.console)[1], PATIENCE,
                     "%r on the page" % line)
            self.assertEqual(desktop.expect_line(timeout=PATIENCE), line, desktop.stderr_text)
        self.assertEqual(desktop.quit(), 0)

    def test_a_link_to_no_game_says_so_with_the_lobby_there(self):
        page = self.first
        page.open_lobby(self.node.page + "#22222-22222")
        wait_for(lambda: (page.pump(0.05), page.message())[1], PATIENCE, "the page's message")
        self.assertIn("no game at %s waits for the code 22222-22222" % self.node.ws, page.message())
        wait_for(page.lobby_shown, 10, "the lobby")
        # A choice made now starts its game at a new address of the page.
        page.evaluate("document.getElementById('two-players').click()")
        wait_for(lambda: page.evaluate("location.search") == "?here", 10, "the new address")
        page.wait_for_game()
        self.assertFalse(page.lobby_shown())


if __name__ == "__main__":
    run_tests("--binary", "--root", "--server", "--site")
