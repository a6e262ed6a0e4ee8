#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The README's picture of the browser page beside the desktop window, both
in the same game at the same moment: after White's first pull, with Black's
pull from f7 towards d6 being dragged. Run from the repository root after
scripts/build-web.sh and a desktop build:

    /usr/bin/python3 tools/web_screenshot.py build/release/quillmere

The desktop game runs in a private Xvfb, the page in headless chromium.
Writes docs/screenshot-browser-and-desktop.png.
"""

import os
import subprocess
import sys
import tempfile

sys.path.insert(0, "tests/e2e")
sys.path.insert(0, "tests/web")
from browser_driver import Browser, StaticServer, cell_point  # noqa: E402
from game_driver import Game, XServer, xdotool  # noqa: E402

FIRST = ((3, 0), (3, 8))
HELD = ((5, 2), (3, 3))


def desktop_picture(binary, path):
    server = XServer()
    try:
        with Game(binary, ".", args=["--no-music"], display=server.display) as game:
            game.enter_play()
            game.play([(*FIRST, "Black's Turn")])
            x, y = game.cell_point(*HELD[0])
            game.move_to(x, y)
            xdotool("mousedown", 1, display=server.display)
            game.move_to(*game.cell_point(*HELD[1]))
            png = subprocess.run(["import", "-window", game.window, "png:-"], check=True,
                                 env=dict(os.environ, DISPLAY=server.display),
                                 capture_output=True).stdout
            open(path, "wb").write(png)
    finally:
        server.stop()


def page_picture(path):
    server = StaticServer("build/web")
    try:
        with Browser() as page:
            page.open(server.url("index.html?no-music"))
            page.click(*cell_point(4, 4))
            page.click(*cell_point(4, 4))
            page.drag(*FIRST)
            page.expect_console(1)
            sx, sy = cell_point(*HELD[0])
            page.move_to(sx, sy)
            page.mouse("mousePressed", sx, sy, "left", 1)
            page.move_to(*cell_point(*HELD[1]), buttons=1)
            page.wait_for_frames(3)
            box = page.evaluate("(() => { const r = document.getElementById('game')"
                                ".getBoundingClientRect(); return [r.left, r.top, r.width,"
                                " r.height]; })()")
            shot = page.call("Page.captureScreenshot", format="png",
                             clip={"x": box[0] - 16, "y": box[1] - 16, "width": box[2] + 32,
                                   "height": box[3] + 24, "scale": 1})
            import base64
            open(path, "wb").write(base64.b64decode(shot["data"]))
    finally:
        server.stop()


def main():
    with tempfile.TemporaryDirectory() as work:
        desktop = os.path.join(work, "desktop.png")
        page = os.path.join(work, "page.png")
        desktop_picture(sys.argv[1], desktop)
        page_picture(page)
        subprocess.run(["convert", page, "(", desktop, "-bordercolor", "#2b2b2b", "-border",
                        "16", ")", "-background", "#2b2b2b", "-gravity", "north", "+append",
                        "docs/screenshot-browser-and-desktop.png"], check=True)


if __name__ == "__main__":
    main()
