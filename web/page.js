// SPDX-License-Identifier: MIT
// The page around the game's canvas. Opened at a quillmere-server's address,
// it offers a lobby first: a game with anyone, an invite link for a friend,
// the computer, two players at one mouse, and the games being played, to
// watch. Opened with a query string, or from any other web server, it starts
// the game the query names at once, as it always has.
//
// The page's options are the command line's, named without the dashes:
// ?computer=black&level=hard gives --computer=black --level=hard, ?no-music
// gives --no-music, and ?online=ws://HOST:PORT&code=CODE gives
// --online=ws://HOST:PORT --code=CODE. The game reads them against its own
// option table and refuses what it does not take.
"use strict";

// The version of the online messages the lobby speaks (online/protocol.h).
var QUILLMERE_PROTOCOL_VERSION = 3;
// The longest list of games the lobby shows; the server sends no more.
var LONGEST_GAME_LIST = 100;

function argumentsFromQuery(query) {
  var args = [];
  if (query.length > 2048) {
    return ["--the-page-address-is-too-long"];
  }
  new URLSearchParams(query).forEach(function (value, name) {
    // ?here: the two players at one mouse, chosen in the lobby.
    if (name === "here" && value === "") return;
    args.push(value === "" ? "--" + name : "--" + name + "=" + value);
  });
  return args;
}

// The page's address that starts the game of `args`, for a choice made once
// the game has run: the game starts once per page.
function pageAddressFor(args) {
  var query = args.map(function (arg) {
    var equals = arg.indexOf("=");
    var name = arg.substring(2, equals < 0 ? arg.length : equals);
    return equals < 0 ? encodeURIComponent(name)
                      : encodeURIComponent(name) + "=" + encodeURIComponent(arg.substring(equals + 1));
  });
  return window.location.pathname + "?" + (query.length ? query.join("&") : "here");
}

var page = {
  // Set once the page knows it was served by a quillmere-server.
  fromServer: false,
  // The server's WebSocket, where the page came from.
  server: (window.location.protocol === "https:" ? "wss://" : "ws://") + window.location.host,
  // The arguments the game starts with: the same array as Module.arguments,
  // which the game reads when it starts, once the lobby lets it.
  gameArguments: argumentsFromQuery(window.location.search),
  held: true,
  holding: false,
  started: false,
  // Set once the game has ended: it draws no more frames.
  ended: false,
  lobbySocket: null,
  listed: new Map(),
  // The lobby's choice of an online game, kept for a reload while it holds a seat.
  resumeArgs: null,
};

function byId(id) { return document.getElementById(id); }

function showMessage(text) {
  var message = byId("message");
  message.textContent = text;
  message.style.display = "block";
}

function hideMessage() { byId("message").style.display = "none"; }

// Where a seat taken from the lobby is remembered, so that a reload, or the
// page opened again, goes back to the same game (the game keeps the seat).
// It stands while the game holds a seat: from the choice to the game's end,
// and again for a rematch's seat.
function resumeKey() { return "quillmere-resume " + page.server; }

function keepResume() {
  if (!page.resumeArgs) return;
  storage(function (store) { store.setItem(resumeKey(), JSON.stringify(page.resumeArgs)); });
}

function storage(action) {
  try { return action(window.localStorage); } catch (e) { return null; }
}

// ---- starting the game ------------------------------------------------------

function startGame(args) {
  hideLobby();
  hideMessage();
  if (args.some(function (arg) { return arg.indexOf("--online=") === 0; })) {
    page.resumeArgs = args;
    keepResume();
  }
  if (args.some(function (arg) { return arg.indexOf("--watch=") === 0; })) {
    document.body.classList.add("watching");
  }
  if (page.started) {
    window.location.assign(pageAddressFor(args));
    return;
  }
  Array.prototype.push.apply(page.gameArguments, args);
  releaseGame();
}

function releaseGame() {
  if (!page.held) return;
  page.held = false;
  // Only a hold taken is let go: the game counts what it waits for.
  if (page.holding) {
    page.holding = false;
    removeRunDependency("lobby");
  }
  byId("canvas").focus();
}

// What the page does once it knows where it came from.
function choose() {
  if (window.location.search.length > 0 || !page.fromServer) {
    return releaseGame();
  }
  var code = window.location.hash.replace(/^#/, "");
  if (/^[2-9A-Za-z]{5}-?[2-9A-Za-z]{5}$/.test(code)) {
    return startGame(["--online=" + page.server, "--code=" + code]);
  }
  var kept = storage(function (store) { return store.getItem(resumeKey()); });
  if (kept) {
    try {
      var args = JSON.parse(kept);
      if (Array.isArray(args) && args.every(function (arg) { return typeof arg === "string"; })) {
        return startGame(args);
      }
    } catch (e) {}
    storage(function (store) { store.removeItem(resumeKey()); });
  }
  showLobby();
}

// ---- the lobby --------------------------------------------------------------

function showLobby() {
  byId("lobby").hidden = false;
  window.quillLobbyShownAt = window.quillLobbyShownAt || performance.now();
  listGames();
}

function hideLobby() {
  byId("lobby").hidden = true;
  if (page.lobbySocket) {
    page.lobbySocket.onclose = null;
    page.lobbySocket.close();
    page.lobbySocket = null;
  }
}

// The games being played and sought, live: the server tells each change.
function listGames() {
  if (page.lobbySocket || !page.fromServer) return;
  var socket = new WebSocket(page.server);
  page.lobbySocket = socket;
  socket.onopen = function () {
    socket.send(JSON.stringify({ type: "hello", version: QUILLMERE_PROTOCOL_VERSION }));
  };
  socket.onmessage = function (event) {
    var message;
    try { message = JSON.parse(event.data); } catch (e) { return; }
    if (message.type === "welcome") {
      socket.send(JSON.stringify({ type: "list" }));
    } else if (message.type === "listed" && Number.isSafeInteger(message.game)) {
      page.listed.set(message.game, message);
      while (page.listed.size > LONGEST_GAME_LIST) {
        page.listed.delete(Math.min.apply(null, Array.from(page.listed.keys())));
      }
      drawGameList();
    } else if (message.type === "unlisted") {
      page.listed.delete(message.game);
      drawGameList();
    }
  };
  socket.onclose = function () {
    if (page.lobbySocket !== socket) return;
    page.lobbySocket = null;
    // The server went away for a moment: the list comes back with it.
    window.setTimeout(function () { if (!byId("lobby").hidden) listGames(); }, 3000);
  };
}

function drawGameList() {
  var list = byId("game-list");
  list.textContent = "";
  var games = Array.from(page.listed.values()).sort(function (a, b) { return b.game - a.game; });
  if (games.length === 0) {
    var none = document.createElement("li");
    none.className = "none";
    none.textContent = "No games are being played.";
    list.appendChild(none);
    return;
  }
  games.forEach(function (game) {
    var item = document.createElement("li");
    item.dataset.game = String(game.game);
    var what = document.createElement("span");
    var seeking = game.state === "seeking";
    what.textContent = "Game " + game.game + " · " + String(game.clock) + " · " +
        (seeking ? "waiting for an opponent"
                 : "move " + game.ply + (game.watchers ? " · " + game.watchers + " watching" : ""));
    var button = document.createElement("button");
    button.type = "button";
    button.textContent = seeking ? "Play" : "Watch";
    button.addEventListener("click", function () {
      startGame(seeking ? ["--online=" + page.server, "--clock=" + game.clock]
                        : ["--online=" + page.server, "--watch=" + game.game]);
    });
    item.appendChild(what);
    item.appendChild(button);
    list.appendChild(item);
  });
}

byId("play-someone").addEventListener("click", function () {
  startGame(["--online=" + page.server, "--clock=" + byId("lobby-clock").value]);
});
byId("invite-friend").addEventListener("click", function () {
  var args = ["--online=" + page.server, "--invite", "--clock=" + byId("lobby-clock").value];
  if (byId("invite-watchable").checked) args.push("--watchable");
  startGame(args);
});
byId("play-computer").addEventListener("click", function () {
  var computer = byId("my-side").value === "white" ? "black" : "white";
  startGame(["--computer=" + computer, "--level=" + byId("computer-level").value]);
});
byId("two-players").addEventListener("click", function () { startGame([]); });

byId("copy-invite").addEventListener("click", function () {
  var link = byId("invite-link");
  var done = function () { byId("copy-invite").textContent = "Copied"; };
  if (navigator.clipboard && window.isSecureContext) {
    navigator.clipboard.writeText(link.value).then(done, function () {
      link.select();
      if (document.execCommand("copy")) done();
    });
  } else {
    link.select();
    if (document.execCommand("copy")) done();
  }
});

// ---- what the game tells the page -------------------------------------------

var Module = {
  canvas: byId("canvas"),
  arguments: page.gameArguments,
  // The game waits for the lobby's choice; it starts at once otherwise.
  preRun: [function () {
    if (page.held) {
      page.holding = true;
      addRunDependency("lobby");
    }
  }],
  onRuntimeInitialized: function () { page.started = true; },
  // The canvas's side in device pixels, for the game's window.
  quillCanvasSide: function () { return boardFit().pixels; },
  // Every console line of the game, as the desktop prints it, and the last
  // one under the canvas so the players see whose turn it is.
  print: function (text) {
    console.log(text);
    byId("line").textContent = text;
  },
  printErr: function (text) { console.error(text); },
  quillShowRefusal: function (text) {
    byId("canvas").style.display = "none";
    showMessage(text);
  },
  quillShowOnlineFailure: function (line) {
    console.error(line);
    byId("canvas").style.opacity = "0.5";
    byId("invite").hidden = true;
    var why = line.replace(/^quillmere: /, "The online game cannot start: ");
    if (page.fromServer) {
      showMessage(why + ". Choose another game.");
      storage(function (store) { store.removeItem(resumeKey()); });
      showLobby();
    } else {
      showMessage(why + ". Reload the page to try again.");
    }
  },
  // The code to pass on, and the address of this page that joins its game.
  // With the game's number when others may watch it (else 0).
  quillShowInvite: function (server, code, watchable) {
    var here = window.location.origin + window.location.pathname;
    var join = page.fromServer
        ? here + "#" + code
        : here + "?online=" + encodeURIComponent(server) + "&code=" + code;
    byId("invite-link").value = join;
    byId("invite").hidden = false;
    var text = "Invite code " + code + ": the other player opens the link, or runs " +
               "quillmere --online=" + server + " --code=" + code + ".";
    if (watchable > 0) {
      text += " Others may watch at " + here + "?online=" + encodeURIComponent(server) +
              "&watch=" + watchable + ".";
    }
    showMessage(text);
  },
  quillHideMessage: function () {
    hideMessage();
    byId("invite").hidden = true;
  },
  // An online game's clocks: each side's time as players read it, whose
  // clock runs, and which ones are under ten seconds.
  quillShowClocks: function (white, black, running, whiteLow, blackLow) {
    byId("clocks").style.display = "block";
    [["white", white, whiteLow], ["black", black, blackLow]].forEach(function (face) {
      var clock = byId(face[0] + "-clock");
      clock.textContent = (face[0] === "white" ? "White " : "Black ") + face[1];
      clock.className = "clock" + (running === face[0] ? " runs" : "") + (face[2] ? " low" : "");
    });
  },
  // How many watch the game.
  quillShowWatchers: function (count) {
    byId("watchers").textContent = count > 0 ? count + " watching" : "";
  },
  quillShowGameEnded: function () {
    page.ended = true;
    byId("canvas").style.opacity = "0.5";
    // A watched game holds no seat to forget: its end lets the choice go.
    if (document.body.classList.contains("watching")) {
      page.resumeArgs = null;
      storage(function (store) { store.removeItem(resumeKey()); });
    }
    if (page.fromServer) {
      showMessage("The game has ended. Choose another game.");
      showLobby();
    } else {
      showMessage("The game has ended. To start a new game, reload the page.");
    }
  },
  quillShowTakenElsewhere: function () {
    byId("canvas").style.opacity = "0.5";
    showMessage("This game goes on in another tab.");
  },
  // The game has let its seat go: a reload finds the lobby again.
  quillSeatForgotten: function () {
    storage(function (store) { store.removeItem(resumeKey()); });
  },
  // The game holds a seat again (a rematch's, after the game before it let
  // its own go): a reload takes it back, as it does the first game's.
  quillSeatKept: keepResume,
};

// ---- the board on any screen ------------------------------------------------

// The board is square and as large as the screen allows, up to the 512
// pixels it has on a desktop screen. The line, the clocks and the invite go
// under it, or beside it on a screen too low for both (a phone held
// sideways). The canvas holds a device pixel for each of the screen's, so the
// board is sharp on a dense screen; the game draws the same picture at any
// size, and takes the pointer in its own 512 pixels whatever the canvas's.
var LARGEST_BOARD = 512;
// The narrowest the line, clocks and buttons may be beside the board.
var NARROWEST_PANEL = 200;
var PANEL_GAP = 12;

function boardFit() {
  var body = getComputedStyle(document.body);
  var across = document.documentElement.clientWidth -
      parseFloat(body.paddingLeft) - parseFloat(body.paddingRight);
  var down = window.innerHeight - parseFloat(body.paddingTop) - parseFloat(body.paddingBottom);
  var beside = across > down && down < LARGEST_BOARD && across - down >= NARROWEST_PANEL + PANEL_GAP;
  var side = beside ? Math.min(down, across - NARROWEST_PANEL - PANEL_GAP) : across;
  side = Math.max(1, Math.floor(Math.min(LARGEST_BOARD, side)));
  return { side: side, beside: beside, pixels: Math.round(side * (window.devicePixelRatio || 1)) };
}

function fitBoard() {
  var fit = boardFit();
  byId("game").classList.toggle("beside", fit.beside);
  document.documentElement.style.setProperty("--board", fit.side + "px");
  var canvas = byId("canvas");
  if (canvas.width === fit.pixels && canvas.height === fit.pixels) return;
  if (!page.started) {
    // The game opens its window at this size (Module.quillCanvasSide).
    canvas.width = canvas.height = fit.pixels;
  } else if (!page.ended) {
    // GLUT hands the new size to the game's reshape; the next frame fills it.
    Module.setCanvasSize(fit.pixels, fit.pixels);
  }
  // An ended game's last frame stays as it is, only shown larger or smaller.
}

window.addEventListener("resize", fitBoard);
window.addEventListener("orientationchange", fitBoard);
fitBoard();

// ---- touch ------------------------------------------------------------------

// One finger on the board is the mouse: it points, presses, drags and lets
// go. Emscripten's GLUT would press again for every finger, press before it
// points, and leave a drag held when the system takes the touch away, so the
// page takes the canvas's touches first (its listeners come before GLUT's)
// and hands the game mouse events of its own. A second finger does nothing,
// and the page neither scrolls nor zooms under the fingers on the board.
var touchOnBoard = null;  // the identifier of the finger that is the mouse

function touchOf(event) {
  return Array.prototype.find.call(event.changedTouches, function (touch) {
    return touch.identifier === touchOnBoard;
  });
}

function mouseAt(type, x, y) {
  Module.canvas.dispatchEvent(new MouseEvent(type, {
    bubbles: true, cancelable: true, view: window, clientX: x, clientY: y,
    button: 0, buttons: type === "mouseup" ? 0 : 1,
  }));
}

function onBoardTouch(event) {
  if (event.target !== Module.canvas) return;
  event.stopImmediatePropagation();
  event.preventDefault();
  if (event.type === "touchstart") {
    if (touchOnBoard !== null) return;
    var first = event.changedTouches[0];
    touchOnBoard = first.identifier;
    // The game presses on the cell the pointer is over: it points first.
    mouseAt("mousemove", first.clientX, first.clientY);
    mouseAt("mousedown", first.clientX, first.clientY);
    return;
  }
  var touch = touchOf(event);
  if (!touch) return;
  if (event.type === "touchmove") {
    mouseAt("mousemove", touch.clientX, touch.clientY);
    return;
  }
  touchOnBoard = null;
  if (event.type === "touchcancel") {
    // Taken away: let go off the board's right edge, where no move is.
    var box = Module.canvas.getBoundingClientRect();
    mouseAt("mousemove", box.right + 1, touch.clientY);
    mouseAt("mouseup", box.right + 1, touch.clientY);
  } else {
    mouseAt("mousemove", touch.clientX, touch.clientY);
    mouseAt("mouseup", touch.clientX, touch.clientY);
  }
}

["touchstart", "touchmove", "touchend", "touchcancel"].forEach(function (type) {
  window.addEventListener(type, onBoardTouch, { capture: true, passive: false });
});

byId("canvas").addEventListener("contextmenu", function (event) { event.preventDefault(); });
// The offers' buttons press the game's keys: D, N, Escape and R.
[["offer-draw", 100], ["decline", 110], ["resign", 27], ["rematch", 114]].forEach(function (button) {
  byId(button[0]).addEventListener("click", function () {
    Module._quillPressKey(button[1]);
    Module.canvas.focus();
  });
});
Module.canvas.addEventListener("webglcontextlost", function (event) {
  showMessage("The browser lost the game's drawing; reload the page to start a new game.");
  event.preventDefault();
});

// A quillmere-server marks what it serves: asking for this page's headers
// again tells whether the lobby has a server behind it.
if (window.location.protocol === "http:" || window.location.protocol === "https:") {
  fetch(window.location.pathname, { method: "HEAD", cache: "no-store" }).then(function (answer) {
    page.fromServer = answer.headers.get("X-Quillmere-Server") !== null;
  }, function () {}).then(choose);
} else {
  choose();
}
