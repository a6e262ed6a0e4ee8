# SPDX-License-Identifier: MIT
"""Drives the browser build in headless Debian chromium through the DevTools
protocol.

StaticServer serves a folder on a free loopback port with Python's plain
static file server: no special headers, so no cross-origin isolation and no
threads for the page. Browser starts chromium on its own fresh profile, finds
its DevTools port from the profile's DevToolsActivePort file and talks to the
page over a WebSocket (python3-websocket). Pointer input goes through
Input.dispatchMouseEvent, which the page takes as real mouse events, and
fingers through Input.dispatchTouchEvent once emulate_phone has made the
page a phone's screen with a touch screen; the page's console lines arrive as Runtime.consoleAPICalled events; screenshots
come from Page.captureScreenshot and are turned into raw RGB by ImageMagick.
"""

import base64
import functools
import http.server
import json
import os
import re
import shutil
import struct
import subprocess
import tempfile
import threading
import time
import unittest
import urllib.request

import websocket

CANVAS = 512
CELL_PIXELS = CANVAS / 9


class StaticServer:
    """Python's static file server on 127.0.0.1, on a port the system picks."""

    def __init__(self, folder):
        class QuietHandler(http.server.SimpleHTTPRequestHandler):
            def log_message(self, *args):
                pass

        handler = functools.partial(QuietHandler, directory=folder)
        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.port = self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def url(self, path=""):
        return "http://127.0.0.1:%d/%s" % (self.port, path)

    def stop(self):
        self.httpd.shutdown()
        self.httpd.server_close()


class NodeWithPage:
    """A quillmere-server on the loopback serving the browser build in
    `site`, its games in an SQLite file in `folder`; killed by its process
    id. `page` is its address for a browser, `ws` for a game."""

    def __init__(self, server, site, folder):
        self.process = subprocess.Popen(
            [server, "--listen=127.0.0.1:0", "--web=" + site,
             "--database=" + os.path.join(folder, "games.db")],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        match = None
        for _ in range(5):
            match = re.search(r"listening on 127\.0\.0\.1:(\d+)", self.process.stdout.readline())
            if match:
                break
        if not match:
            self.kill()
            raise RuntimeError("quillmere-server did not start")
        self.port = int(match.group(1))
        self.page = "http://127.0.0.1:%d/" % self.port
        self.ws = "ws://127.0.0.1:%d" % self.port

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()
        self.process.stdout.close()


class PageTest(unittest.TestCase):
    """A test class with a static server of the browser build and a headless
    chromium of its own, both stopped when the class is done. `args` is the
    test module's argument namespace; its `site` names the folder served."""

    args = None

    @classmethod
    def setUpClass(cls):
        cls.server = StaticServer(cls.args.site)
        try:
            cls.browser = Browser()
        except BaseException:
            cls.server.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.browser.stop()
        cls.server.stop()


def wait_for(condition, timeout, what, interval=0.05):
    """Polls `condition` until it returns something true, which it returns."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(interval)


class Browser:
    """Headless chromium with one page, driven over the DevTools protocol;
    as a context manager it is stopped, by its process id, on leaving."""

    def __init__(self, extra_flags=(), tab_of=None):
        self.next_id = 0
        self.events = []
        self.console = []  # the page's console.log lines, in order
        self.notes = []  # its console.info lines: what the game says about a connection
        self.problems = []  # errors and warnings: the console's, the browser's, exceptions
        self.tab_of = tab_of
        if tab_of:
            # Another tab of the same browser: the same profile, so the same storage.
            self.process, self.profile = tab_of.process, tab_of.profile
            port = tab_of._devtools_port()
            request = urllib.request.Request("http://127.0.0.1:%d/json/new?about:blank" % port,
                                             method="PUT")
            page = json.load(urllib.request.urlopen(request))
            self._attach(page)
            return
        self.profile = tempfile.mkdtemp(prefix="quillmere-chromium-")
        flags = ["--headless=new", "--use-angle=swiftshader", "--enable-unsafe-swiftshader",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--no-first-run", "--no-default-browser-check",
                 "--user-data-dir=" + self.profile, "--remote-debugging-port=0",
                 "--remote-debugging-address=127.0.0.1", "--window-size=800,800",
                 "--mute-audio", *extra_flags]
        if os.geteuid() == 0:
            flags.append("--no-sandbox")  # chromium refuses to run as root otherwise
        self.process = subprocess.Popen(["chromium", *flags, "about:blank"],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            port = wait_for(self._devtools_port, 30, "chromium's DevTools port")
            targets = json.load(urllib.request.urlopen("http://127.0.0.1:%d/json/list" % port))
            self._attach(next(t for t in targets if t["type"] == "page"))
        except BaseException:
            self.stop()
            raise

    def _attach(self, page):
        self.socket = websocket.create_connection(page["webSocketDebuggerUrl"], timeout=60,
                                                  suppress_origin=True)
        self.call("Runtime.enable")
        self.call("Page.enable")
        self.call("Log.enable")

    def another_tab(self):
        """A second tab of this browser, driven as this one is; it goes with the browser."""
        return Browser(tab_of=self)

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.stop()

    def _devtools_port(self):
        if self.process.poll() is not None:
            raise RuntimeError("chromium exited with %s" % self.process.returncode)
        try:
            with open(os.path.join(self.profile, "DevToolsActivePort")) as f:
                return int(f.readline())
        except (OSError, ValueError):
            return None

    def stop(self):
        if getattr(self, "tab_of", None):
            # A tab closes itself; the browser's own stop ends the process.
            if self.socket:
                try:
                    self.call("Page.close")
                except (OSError, RuntimeError, websocket.WebSocketException):
                    pass
                self.socket.close()
                self.socket = None
            self.tab_of.call("Page.bringToFront")
            return
        if getattr(self, "socket", None):
            self.socket.close()
            self.socket = None
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        shutil.rmtree(self.profile, ignore_errors=True)

    # --- the protocol -----------------------------------------------------------

    def _take(self, message):
        method = message.get("method")
        if method == "Runtime.consoleAPICalled":
            params = message["params"]
            text = " ".join(str(a.get("value", "")) for a in params["args"])
            if params["type"] == "log":
                self.console.append(text)
            elif params["type"] == "info":
                self.notes.append(text)
            elif params["type"] in ("error", "warning", "assert"):
                self.problems.append(text)
        elif method == "Log.entryAdded" and message["params"]["entry"]["level"] in ("error",
                                                                                   "warning"):
            self.problems.append(message["params"]["entry"]["text"])
        elif method == "Runtime.exceptionThrown":
            self.problems.append(str(message["params"]["exceptionDetails"]))
        elif method:
            self.events.append(message)

    def call(self, method, **params):
        self.next_id += 1
        self.socket.send(json.dumps({"id": self.next_id, "method": method, "params": params}))
        while True:
            message = json.loads(self.socket.recv())
            if message.get("id") == self.next_id:
                if "error" in message:
                    raise RuntimeError("%s: %s" % (method, message["error"]))
                return message["result"]
            self._take(message)

    def pump(self, seconds=0.0):
        """Takes in the events that have arrived, waiting up to `seconds` for them."""
        deadline = time.monotonic() + seconds
        while True:
            self.socket.settimeout(max(0.01, deadline - time.monotonic()))
            try:
                self._take(json.loads(self.socket.recv()))
            except websocket.WebSocketTimeoutException:
                if time.monotonic() >= deadline:
                    break
        self.socket.settimeout(60)

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", expression=expression, returnByValue=True,
                           awaitPromise=True)
        if "exceptionDetails" in result:
            raise RuntimeError("%s: %s" % (expression, result["exceptionDetails"]))
        return result["result"].get("value")

    # --- the page -----------------------------------------------------------------

    def open(self, url):
        """Loads the page and waits until the game has run its main."""
        self._forget_the_last_page()
        self.call("Page.navigate", url=url)
        self.wait_for_game()

    def _forget_the_last_page(self):
        # A round trip first: what the last page said before it is read, not
        # taken for the next page's words.
        self.evaluate("0")
        self.console.clear()
        self.notes.clear()
        self.problems.clear()

    def wait_for_game(self):
        """Waits until the game has run its main, and finds the canvas."""
        wait_for(lambda: self.evaluate("document.readyState === 'complete' && "
                                       "typeof Module !== 'undefined' && !!Module.calledRun"),
                 30, "the page to load")
        self.find_canvas()

    def find_canvas(self):
        """Where the canvas is on the page, and its side, in CSS pixels."""
        self.canvas_x, self.canvas_y, self.canvas_side = self.evaluate(
            "(() => { const r = Module.canvas.getBoundingClientRect();"
            " return [r.left, r.top, r.width]; })()")

    def open_plain(self, url):
        """Loads a page that is not the game's and waits for it to load."""
        self._forget_the_last_page()
        self.call("Page.navigate", url=url)
        wait_for(lambda: self.evaluate("document.readyState === 'complete'"), 30, "the page")

    def open_lobby(self, url):
        """Loads a page a quillmere-server served, which shows its lobby, or
        starts a game at once (a link's, a kept seat's): waits for either."""
        self._forget_the_last_page()
        self.call("Page.navigate", url=url)
        wait_for(lambda: self.evaluate(
            "document.readyState === 'complete' && (!document.getElementById('lobby').hidden"
            " || (typeof Module !== 'undefined' && !!Module.calledRun))"), 30, "the lobby or the game")

    def lobby_shown(self):
        return self.evaluate("!document.getElementById('lobby').hidden")

    def choose(self, button):
        """Presses a button of the lobby and waits for the game it starts."""
        self.evaluate("document.getElementById(%s).click()" % json.dumps(button))
        self.wait_for_game()

    def wait_for_frames(self, count=3, timeout=10):
        """Waits until the page has drawn `count` more frames; the number drawn."""
        start = self.frames_drawn()
        return wait_for(lambda: self.frames_drawn() >= start + count and self.frames_drawn(),
                        timeout, "the page to draw")

    def frames_drawn(self):
        return self.evaluate("Module.quillFramesDrawn || 0")

    def line_under_canvas(self):
        return self.evaluate("document.getElementById('line').textContent")

    def message(self):
        return self.evaluate("document.getElementById('message').style.display === 'block' ? "
                             "document.getElementById('message').textContent : ''")

    def mouse(self, kind, x, y, button="left", buttons=0):
        """One mouse event at canvas pixel (x, y)."""
        self.call("Input.dispatchMouseEvent", type=kind, x=self.canvas_x + x,
                  y=self.canvas_y + y, button=button, buttons=buttons,
                  clickCount=1 if kind != "mouseMoved" else 0)

    def move_to(self, x, y, buttons=0):
        self.mouse("mouseMoved", x, y, button="none" if not buttons else "left",
                   buttons=buttons)

    def click(self, x, y, button="left"):
        mask = {"left": 1, "right": 2, "middle": 4}[button]
        self.move_to(x, y)
        self.mouse("mousePressed", x, y, button, mask)
        self.mouse("mouseReleased", x, y, button, 0)

    def drag(self, start, end, steps=6, before_release=None):
        """Presses on cell `start`, moves in steps to cell `end` and releases,
        each event a real mouse event of the page; `before_release` runs
        while the button is still held."""
        sx, sy = cell_point(*start)
        ex, ey = cell_point(*end)
        self.move_to(sx, sy)
        self.mouse("mousePressed", sx, sy, "left", 1)
        for i in range(1, steps + 1):
            self.move_to(sx + (ex - sx) * i // steps, sy + (ey - sy) * i // steps, buttons=1)
        if before_release:
            before_release()
        self.mouse("mouseReleased", ex, ey, "left", 0)

    def key(self, key, code, key_code):
        for kind in ("keyDown", "keyUp"):
            self.call("Input.dispatchKeyEvent", type=kind, key=key, code=code,
                      windowsVirtualKeyCode=key_code, nativeVirtualKeyCode=key_code)

    def screenshot_rgb(self):
        """The canvas as it shows now: raw RGB, 512 * 512 * 3 bytes, whatever
        its size on the page (a phone's canvas is scaled to 512 pixels)."""
        return png_to_rgb(self.screenshot_png())

    def screenshot_png(self):
        side = getattr(self, "canvas_side", CANVAS)
        shot = self.call("Page.captureScreenshot", format="png",
                         clip={"x": self.canvas_x, "y": self.canvas_y, "width": side,
                               "height": side, "scale": 1})
        return base64.b64decode(shot["data"])

    # --- a phone ------------------------------------------------------------------

    def emulate_phone(self, width, height, scale=3):
        """A phone's screen of width x height CSS pixels, `scale` device
        pixels to one, with a touch screen: the next page loaded is a phone's
        (a page already loaded is resized, as a turned phone is)."""
        self.call("Emulation.setDeviceMetricsOverride", width=width, height=height,
                  deviceScaleFactor=scale, mobile=True,
                  screenOrientation={"type": "portraitPrimary" if height >= width
                                     else "landscapePrimary",
                                     "angle": 0 if height >= width else 90})
        self.call("Emulation.setTouchEmulationEnabled", enabled=True, maxTouchPoints=5)

    def board_point(self, x, y):
        """Canvas pixel (x, y) of the game's 512 to a point of the page."""
        scale = self.canvas_side / CANVAS
        return self.canvas_x + x * scale, self.canvas_y + y * scale

    def touch(self, kind, *fingers):
        """One touch event: kind is touchStart, touchMove, touchEnd or
        touchCancel; each finger (x, y) in canvas pixels of the game's 512,
        given in the order of their identifiers."""
        points = [{"x": px, "y": py, "id": n}
                  for n, (px, py) in enumerate(self.board_point(*f) for f in fingers)]
        self.call("Input.dispatchTouchEvent", type=kind, touchPoints=points)

    def tap(self, x, y):
        self.touch("touchStart", (x, y))
        self.touch("touchEnd")

    def touch_drag(self, start, end, steps=6, before_release=None, ending="touchEnd"):
        """One finger on cell `start`, moved in steps to cell `end` and
        lifted (or, ending="touchCancel", taken away by the system)."""
        sx, sy = cell_point(*start)
        ex, ey = cell_point(*end)
        self.touch("touchStart", (sx, sy))
        for i in range(1, steps + 1):
            self.touch("touchMove", (sx + (ex - sx) * i // steps, sy + (ey - sy) * i // steps))
        if before_release:
            before_release()
        self.touch(ending)

    def expect_note(self, text, timeout=10):
        """Waits until a console.info line holds `text`; returns it."""
        return wait_for(lambda: (self.pump(0.05), next((n for n in self.notes if text in n), None))[1],
                        timeout, "a note with %r (have %r)" % (text, self.notes))

    def expect_console(self, count, timeout=10):
        """Waits until the page has logged `count` console lines; returns them all."""
        wait_for(lambda: (self.pump(0.05), len(self.console) >= count)[1], timeout,
                 "%d console lines (have %r)" % (count, self.console))
        return list(self.console)


def cell_point(col, row):
    return int((col + 0.5) * CELL_PIXELS), int((row + 0.5) * CELL_PIXELS)


def png_to_rgb(png):
    """Raw RGB of a screenshot of the canvas, scaled to 512 pixels square when
    the canvas has more (or fewer) on the screen."""
    width, height = struct.unpack(">II", png[16:24])
    scaled = [] if (width, height) == (CANVAS, CANVAS) else ["-resize", "%dx%d!" % (CANVAS, CANVAS)]
    return subprocess.run(["convert", "png:-", *scaled, "-alpha", "off", "-depth", "8", "rgb:-"],
                          input=png, check=True, capture_output=True).stdout


# What a disk's left and right halves show, for each PieceKind: "w" white,
# "b" black, "-" the board. A mixed disk is white on the left, black on the right.
KIND_BY_HALVES = {("-", "-"): 0, ("w", "w"): 1, ("b", "b"): 2, ("w", "b"): 3, ("-", "b"): 4,
                  ("w", "-"): 5}


def half_at(rgb, x, y):
    """What the pixels around (x, y) show: a white or a black half, or the board."""
    total = [0, 0, 0]
    for dy in (-2, 0, 2):
        for dx in (-2, 0, 2):
            i = ((y + dy) * CANVAS + x + dx) * 3
            for c in range(3):
                total[c] += rgb[i + c]
    r, g, b = (t / 9 for t in total)
    if min(r, g, b) > 185 and max(r, g, b) - min(r, g, b) < 45:
        return "w"
    if max(r, g, b) < 75:
        return "b"
    return "-"


def read_board(rgb):
    """The 81 cells row by row, as PieceKind digits, read from a screenshot of
    the board: each cell's left and right halves, sampled either side of the
    centre, inside the disk."""
    cells = ""
    for row in range(9):
        for col in range(9):
            cx, cy = cell_point(col, row)
            halves = (half_at(rgb, cx - 11, cy), half_at(rgb, cx + 11, cy))
            cells += str(KIND_BY_HALVES.get(halves, "?"))
    return cells
