// SPDX-License-Identifier: MIT
#pragma once
// Every limit a node keeps, named once; docs/ONLINE.md lists them all.

#include <chrono>
#include <cstddef>

#include "online/protocol.h"

namespace quill::server {

using std::chrono::milliseconds;
using std::chrono::seconds;

// A connection that has not said hello by then is closed.
constexpr seconds kHelloTime{5};
// The HTTP upgrade request, and the WebSocket handshake, must arrive within
// this; so must each request for a file of the page on a kept-alive connection.
// It bounds reading a request only: the answer has a deadline of its own.
constexpr seconds kHandshakeTime{5};
// An answer (a file of the page, or a refusal) is written within a deadline
// that follows its progress, not the request's: the client must take some of
// it every kAnswerIdle, and all of it within kAnswerIdle plus its size at
// kSlowestAnswer. A phone on a weak mobile line stalls for a few seconds and
// may load the page at a few kilobytes a second; a reader slower than that
// only holds a descriptor. Past either, the connection is closed and the cut
// answer logged.
constexpr seconds kAnswerIdle{10};
constexpr std::size_t kSlowestAnswer = 4 * 1024;  // bytes a second
// A connection silent for half this long is pinged; one silent for all of it
// is closed. Only a message, or the pong that answers that ping, breaks the
// silence: the client's own pings, unasked pongs and empty frames do not.
constexpr seconds kIdleTime{30};
// Largest frame read, in bytes; a larger one ends the connection (close code 1009).
constexpr std::size_t kLongestFrame = online::kLongestMessage;
// Largest request (an upgrade, or one for a file of the page), head and
// body, in bytes: a longer head gets HTTP 431, a longer body 413.
constexpr std::size_t kLongestRequest = 4096;
// Longest request target the page is served for, in bytes; a longer one
// gets HTTP 400. The page's own names are a few dozen.
constexpr std::size_t kLongestWebPath = 256;
// Messages a connection may send: a steady rate and a burst above it. Every
// frame counts, fragments and pings and pongs as well as whole messages. Past
// the burst the connection gets error "flood", nothing more is read from it,
// and it is closed (close code 1008).
constexpr double kMessagesPerSecond = 40;
constexpr double kMessageBurst = 80;
// Frames waiting to be written to one connection; a reader this slow is
// closed and its queue thrown away.
constexpr std::size_t kLongestWriteQueue = 256;
// Bytes the kernel keeps unsent for one game connection (SO_SNDBUF, which
// Linux doubles), set when it becomes a WebSocket; past them frames wait in
// the queue above, so a reader that has stopped meets its limit within
// kilobytes rather than megabytes. Connections for the page keep the kernel's
// own buffer, which grows with the line: 32 KiB in flight would hold a client
// 100 ms away to about 320 kB/s.
constexpr int kSendBuffer = 16 * 1024;
// Moves sent to a connection in one go: one that missed more (a resume late
// in a long game) gets the rest this many at a time, each batch once its
// write queue has drained, so catching up never counts as reading slowly.
constexpr int kMostMovesAtOnce = 64;
static_assert(kMostMovesAtOnce + 8 < static_cast<int>(kLongestWriteQueue));
// The live drag is relayed at most this often per player (online::kDragInterval,
// about 30 a second); the newest wins.
using online::kDragInterval;
// The window of the per-address counts below.
constexpr milliseconds kAddressMinute = std::chrono::minutes(1);
// Failed joins and resumes (no such game) allowed per client address per minute;
// past them the address gets error "too-many-tries" until the minute is out.
constexpr int kFailedJoinsPerMinute = 10;
// Games one client address may create a minute (create, or a seek that
// waits), --games-per-minute; past them error "too-many-games" until the
// minute is out. Each game is a row kept for good once it starts.
constexpr int kDefaultGamesPerMinute = 10;
// A game that ended before it started (an invite nobody took) is deleted
// this long after its end; finished games stay as records. The sweep looks
// for them this often.
constexpr milliseconds kUnstartedGameLifetime = std::chrono::hours(1);
constexpr milliseconds kForgetInterval = std::chrono::minutes(1);
// The port a node listens on unless --listen names another. Players write it
// in the server's address: a ws:// address without a port means port 80.
constexpr unsigned short kDefaultPort = 27316;
// Game (WebSocket) connections one client address may hold at once
// (--max-per-address), counted at the upgrade: past them the upgrade gets
// HTTP 503. A browser's page holds one at a time (the lobby's, then the
// game's), so a household of a few players fits well within it.
constexpr int kDefaultConnectionsPerAddress = 16;
// Connections one client address may hold before they upgrade: reading a
// request, being sent a file of the page, or kept between files. A browser
// opens up to six at once to load the page, so eight behind one router need
// 48. Without a proxy they are counted from the accept; at the bound the
// address's oldest one that sits idle between requests (nothing read of a
// request, nothing left to send) gives way to the new one, and with none idle
// the new one is closed at once. Behind --trust-proxy they are counted by the
// forwarded address once the first request is read, and past the bound the
// request gets HTTP 503. Never fewer than --max-per-address, since every game
// connection starts as one of these.
constexpr int kPageConnectionsPerAddress = 64;
static_assert(kPageConnectionsPerAddress >= kDefaultConnectionsPerAddress);
// Descriptors kept back from connections, for the store, the bus and the
// accept itself. Past the rest, a new connection takes the place of the
// oldest one still sending a request (an upgrade, or its next one for the
// page), or is closed at once.
constexpr std::size_t kSpareDescriptors = 16;
// When accept fails (no descriptor left), the listener waits this long
// before it accepts again; the connections wait in the backlog meanwhile.
constexpr milliseconds kAcceptPause{100};
// How long a dropped player's seat is held (--grace).
constexpr seconds kDefaultGrace{60};
// Each node renews its lease this often, for this long, and sweeps the store at each renewal.
constexpr milliseconds kSweepInterval{1000};
// How often a node looks for a game of its own whose flag has fallen: a
// player out of time loses within this of it (other nodes' games, at the
// next sweep).
constexpr milliseconds kFlagCheckInterval{25};
// How often a connection in a game is pinged to measure its lag, which a
// move's time is allowed (online/clock.h).
constexpr milliseconds kLagPingInterval{5000};
constexpr milliseconds kLeaseTime{5000};
// A node that loses the database's bus connections makes them again, the
// first try after the shortest pause, each failed one doubling it up to the
// longest; meanwhile no event reaches the node, and its own are told late
// by a catch-up.
constexpr milliseconds kBusRetryShortest{250};
constexpr milliseconds kBusRetryLongest{1000};
// A store whose connection broke tries a new one at most this often; the
// calls in between fail at once (the client gets "unavailable").
constexpr milliseconds kStoreRetryInterval{500};
// The store's worker threads, each with its own connection: a game whose
// store call is stuck holds up one of them, and the others go on.
constexpr std::size_t kStoreWorkers = 4;
// Client requests waiting for a store worker; past them a request is
// answered "unavailable" at once. The node's own follow-ups (reading a game
// again, releasing a seat, the tick) are never refused: there is at most
// one of each per game or connection.
constexpr std::size_t kLongestStoreQueue = 1024;
// Messages of one connection waiting behind its own request to the store
// (the message budget above bounds them anyway); past them "unavailable".
constexpr std::size_t kLongestBacklog = static_cast<std::size_t>(kMessageBurst);
// Events waiting for the bus's thread to NOTIFY them; past them one is
// dropped, and the node sends a catch-up once the bus has caught up.
constexpr std::size_t kLongestBusQueue = 4096;
// Connections on one node watching one game; past them a watch gets error
// "too-many-watchers". Each node counts its own, so a game on N nodes can
// have N times as many.
constexpr int kWatchersPerGame = 2000;
// Games one connection watches at once: a second watch ends the first.
constexpr int kGamesWatchedPerConnection = 1;
// Entries of the list of games (seeks waiting, games under way), the newest.
constexpr int kListedGames = 30;
// While anyone follows the list, the node reads it again at most this often
// after a game changes, and sends each follower the differences.
constexpr milliseconds kListInterval{250};
// A game's count of watchers goes to its players and watchers (and to the
// other nodes) at most this often.
constexpr milliseconds kWatchersInterval{250};
// A rematch is made when one player accepts the other's request, and each
// player's node then takes its seat, within milliseconds. One not begun
// this long after it was made (a player gone at that moment) ends with
// nobody winning, as a game nobody came to.
constexpr milliseconds kRematchStartTime{10'000};
// After SIGTERM, connections get this long to take their close frame.
constexpr seconds kShutdownTime{3};
// A connection being closed gets this long for its close frame; then its TCP
// connection is dropped, with whatever was still queued for it.
constexpr seconds kCloseTime{2};
static_assert(kCloseTime < kShutdownTime, "a shutdown outlasts every close");

}  // namespace quill::server
