#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The page's download from a quillmere-server over a slow line, for
docs/PERFORMANCE.md.

The machine's kernel has no netem, so the line is the reader's own doing: it
reads at most --rate Mbit/s over all its connections together, each answer
starting --delay ms after its request went out (and each new connection
--delay ms after it was asked for), with a small receive buffer (SO_RCVBUF)
so that the node's writes really wait for it. It loads the page as a browser
does: index.html first, then every other file of the folder (and the page's
HEAD /) over at most six kept connections, each request on the next free
one, gzip accepted.

Run from the repository root after building the server (and the page with
scripts/build-web.sh for its real files; without them it serves a folder of
its own with the browser build's names and about its sizes):

    /usr/bin/python3 bench/page_download.py --server build/bench/server/quillmere-server \\
        [--web build/web] [--rate 1.5] [--delay 100] [--runs 3]

Prints each file's size on the wire and when it was whole, the time to the
whole page per run, and what the node logged of cut answers.
"""

import argparse
import os
import random
import re
import select
import socket
import statistics
import subprocess
import sys
import tempfile
import time

CONNECTIONS = 6          # a browser's connections to one host
RECEIVE_BUFFER = 16384   # bytes; Linux doubles it
# The browser build's files, by name and about their raw sizes, for a run
# without build/web.
MADE_PAGE = [("index.html", 3000), ("page.css", 3000), ("page.js", 15000),
             ("index.js", 162000), ("index.wasm", 376000), ("quillmere_engine.js", 60000),
             ("quillmere.png", 2000), ("index.data", 1300000)]


class Node:
    """A quillmere-server on the loopback serving `site`, its log in `folder`."""

    def __init__(self, server, site, folder):
        self.log = os.path.join(folder, "node.log")
        with open(self.log, "w") as log:
            self.process = subprocess.Popen(
                [server, "--listen=127.0.0.1:0", "--web=" + site,
                 "--database=" + os.path.join(folder, "games.db")],
                stdout=subprocess.PIPE, stderr=log, text=True)
        match = re.search(r"listening on 127\.0\.0\.1:(\d+)", self.process.stdout.readline())
        if not match:
            self.stop()
            raise RuntimeError("quillmere-server did not start")
        self.port = int(match.group(1))

    def cuts(self):
        with open(self.log) as log:
            return [line.rstrip() for line in log if "answer cut" in line or "dropped" in line]

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()
        self.process.stdout.close()


class Line:
    """The line's bandwidth, shared by every connection: bytes it could have
    carried since it started, less those read."""

    def __init__(self, bytes_per_second):
        self.rate = bytes_per_second
        self.start = time.monotonic()
        self.read = 0

    def allowance(self):
        return int(self.rate * (time.monotonic() - self.start)) - self.read


class Connection:
    def __init__(self, port, ready_at):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, RECEIVE_BUFFER)
        self.port = port
        self.ready_at = ready_at   # the connection's handshake is over
        self.connected = False
        self.request = None        # (name, head) being answered
        self.read_from = 0         # its answer starts coming then
        self.data = b""
        self.closed = False


def answer_length(data, head):
    """Bytes of the whole answer once its head is in `data`, else None."""
    end = data.find(b"\r\n\r\n")
    if end < 0:
        return None
    fields = data[:end].decode("latin-1").split("\r\n")
    status = int(fields[0].split()[1])
    length = 0
    for field in fields[1:]:
        name, _, value = field.partition(":")
        if name.lower() == "content-length" and not head and status != 304:
            length = int(value.strip())
    return end + 4 + length, status


def load_page(port, names, rate, delay):
    """Loads the page once; each file's (bytes, seconds to whole, status)."""
    line = Line(rate)
    start = line.start
    done = {}
    # In the order the page asks: its style and scripts, its HEAD / and icon,
    # then what the game's script loads, then anything else.
    order = ["page.css", "page.js", "index.js", "HEAD /", "quillmere.png", "index.wasm",
             "index.data", "quillmere_engine.js"]
    waiting = [n for n in order if n in names or n == "HEAD /"] + \
        [n for n in names if n not in order and n != "index.html"]
    first = True
    connections = []

    def request_on(conn, name):
        head = name == "HEAD /"
        target = "/" if head or name == "index.html" else "/" + name
        text = "%s %s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nAccept-Encoding: gzip, deflate, br\r\n\r\n" % (
            "HEAD" if head else "GET", target, port)
        conn.sock.sendall(text.encode())
        conn.request = (name, head)
        conn.read_from = time.monotonic() + delay
        conn.data = b""

    def open_connection():
        conn = Connection(port, time.monotonic() + delay)
        connections.append(conn)
        return conn

    open_connection()
    deadline = start + 600
    while len(done) < len(names) + 1 and time.monotonic() < deadline:
        now = time.monotonic()
        for conn in connections:
            if conn.closed:
                continue
            if not conn.connected and now >= conn.ready_at:
                conn.sock.connect(("127.0.0.1", port))
                conn.sock.setblocking(False)
                conn.connected = True
            if conn.connected and conn.request is None:
                if first:
                    request_on(conn, "index.html")
                    first = False
                elif "index.html" in done and waiting:
                    request_on(conn, waiting.pop(0))
        # Once the page is in, the rest goes out on up to six connections.
        if "index.html" in done:
            busy = sum(1 for c in connections if not c.closed)
            free = sum(1 for c in connections if not c.closed and c.request is None)
            while waiting and free == 0 and busy < CONNECTIONS:
                open_connection()
                busy += 1
                free += 1
        allowance = line.allowance()
        if allowance <= 0:
            time.sleep(min(0.005, -allowance / line.rate + 0.001))
            continue
        # Only connections whose answer has started to come are read.
        now = time.monotonic()
        reading = [c for c in connections
                   if c.connected and not c.closed and c.request and now >= c.read_from]
        if not reading:
            time.sleep(0.002)
            continue
        ready, _, _ = select.select([c.sock for c in reading], [], [], 0.005)
        for conn in reading:
            if conn.sock not in ready:
                continue
            allowance = line.allowance()
            if allowance <= 0:
                break
            try:
                got = conn.sock.recv(min(allowance, 16384))
            except (BlockingIOError, InterruptedError):
                continue
            except OSError:
                got = b""
            line.read += len(got)
            name, head = conn.request
            if not got:
                done[name] = (len(conn.data), time.monotonic() - start, "cut")
                conn.sock.close()
                conn.closed = True
                if waiting or "index.html" not in done:
                    open_connection()
                continue
            conn.data += got
            whole = answer_length(conn.data, head)
            if whole and len(conn.data) >= whole[0]:
                done[name] = (whole[0], time.monotonic() - start, whole[1])
                conn.request = None
    for conn in connections:
        if not conn.closed:
            conn.sock.close()
    return done


def made_site(folder):
    site = os.path.join(folder, "web")
    os.mkdir(site)
    generator = random.Random(7)
    for name, size in MADE_PAGE:
        # Text compresses about three to one, as the page's scripts do; the data not at all.
        if name.endswith((".js", ".html", ".css")):
            words = [bytes(generator.choice(b"abcdefghij ;{}()=") for _ in range(8))
                     for _ in range(64)]
            data = b"".join(generator.choice(words) for _ in range(size // 8))
        else:
            data = generator.randbytes(size)
        with open(os.path.join(site, name), "wb") as out:
            out.write(data)
    return site


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--server", default="build/bench/server/quillmere-server")
    parser.add_argument("--web", default="build/web")
    parser.add_argument("--rate", type=float, default=1.5, help="Mbit/s")
    parser.add_argument("--delay", type=float, default=100, help="ms before each answer")
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    rate = args.rate * 1e6 / 8
    delay = args.delay / 1000
    with tempfile.TemporaryDirectory() as folder:
        site = args.web if os.path.isfile(os.path.join(args.web, "index.html")) else None
        what = site or "a made folder of the page's names and sizes"
        site = site or made_site(folder)
        names = sorted(n for n in os.listdir(site)
                       if not n.startswith(".") and os.path.isfile(os.path.join(site, n)))
        node = Node(args.server, site, folder)
        print("page: %s, %d files; line %.2f Mbit/s, %d ms before each answer, "
              "receive buffer %d bytes" % (what, len(names), args.rate, args.delay, RECEIVE_BUFFER))
        totals = []
        whole = True
        try:
            for run in range(args.runs):
                done = load_page(node.port, names, rate, delay)
                complete = all(status in (200, 304) for _, _, status in done.values()) and \
                    len(done) == len(names) + 1
                whole = whole and complete
                total = max(t for _, t, _ in done.values())
                totals.append(total)
                if run == 0:
                    print("  %-24s %10s %9s %6s" % ("file", "bytes", "whole at", "status"))
                    for name, (size, at, status) in sorted(done.items(), key=lambda i: i[1][1]):
                        print("  %-24s %10d %8.2fs %6s" % (name, size, at, status))
                print("run %d: %s in %.2f s, %d bytes" % (
                    run + 1, "whole page" if complete else "PAGE INCOMPLETE", total,
                    sum(size for size, _, _ in done.values())))
            print("the page over the line: median %.2f s (%.2f-%.2f), %d runs, %s" % (
                statistics.median(totals), min(totals), max(totals), len(totals),
                "every file whole" if whole else "SOME FILES CUT"))
            cuts = node.cuts()
            print("the node's cut answers: %s" % ("none" if not cuts else ""))
            for cut in cuts:
                print("  " + cut)
        finally:
            node.stop()
    return 0 if whole else 1


if __name__ == "__main__":
    sys.exit(main())
