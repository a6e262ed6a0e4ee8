// SPDX-License-Identifier: MIT
#pragma once
// The messages of online play, as plain values, and their JSON text forms.
// One WebSocket text frame carries one message: a JSON object whose "type"
// names it, with exactly the fields listed here and no others. Both ends
// decode what they receive with the functions below, which check size and
// form before anything reads a field; only the values they return reach the
// server's games or the client. No Beast, no GL here.
//
// Client to server:
//   hello   {"type":"hello","version":3}                     first, within the hello time
//   create  {"type":"create","side":"white"|"black"|"random","clock":"5+3"[,"watchable":true]}
//                                            an invite; with "watchable" others may watch
//                                            it by its number (it is never listed)
//   join    {"type":"join","code":"K7QX2-M9RTW"}            dash and case do not matter
//   seek    {"type":"seek","clock":"5+3"}                     pair with anyone waiting on that
//   clock resume  {"type":"resume","game":12,"token":"<32 hex>","ply":7} move
//   {"type":"move","ply":8,"move":"e2-c4"} drag
//   {"type":"drag","pressed":true,"anchor":"e2","x":211,"y":300} offer
//   {"type":"offer","what":"draw"|"rematch"}          offers, or accepts the opponent's offer
//   decline {"type":"decline","what":"draw"|"rematch"}
//   leave   {"type":"leave"}                                  in a game under way: resigns
//   list    {"type":"list"}                  follow the list of seeks and games being played
//   unlist  {"type":"unlist"}                stop following it
//   watch   {"type":"watch","game":12}       watch a game being played (or a seek waiting)
//   unwatch {"type":"unwatch"}               stop watching
// Server to client (clocks: {"white":300000,"black":299500,"running":"white"|null}, in ms):
//   welcome  {"type":"welcome","version":3}
//   seated   {"type":"seated","game":12,"side":"white","token":"<32 hex>","code":"K7QX2M9RTW"|null}
//   start    {"type":"start","game":12,"side":"white","clock":"5+3","clocks":{...}}
//   resumed
//   {"type":"resumed","game":12,"side":"white","ply":9,"started":true,"clock":"5+3","clocks":{...}}
//   move     {"type":"move","ply":8,"move":"e2-c4","clocks":{...}|null}
//   drag     {"type":"drag","pressed":false,"anchor":null,"x":0,"y":0}
//   opponent {"type":"opponent","present":false}
//   offered  {"type":"offered","what":"draw"|"rematch","side":"white"}   an offer that stands
//   declined {"type":"declined","what":"draw"|"rematch","side":"black"}  who declined it
//   end      {"type":"end","result":"white"|"black"|"drawn"|"none",
//             "cause":"win"|"left"|"abandoned"|"drawn"|"time"|"aborted"|"agreed"|"length"}
//   error    {"type":"error","code":"illegal-move","ply":8|null}
//   listed   {"type":"listed","game":12,"state":"seeking"|"playing","clock":"5+3","ply":14,
//             "watchers":3}                 an entry of the list, new or changed
//   unlisted {"type":"unlisted","game":12}  an entry gone from the list
//   watching {"type":"watching","game":12,"ply":9,"started":true,"clock":"5+3","clocks":{...},
//             "white":true,"black":false}   the answer to watch: the players' presence;
//                                            the moves so far follow as move messages
//   presence {"type":"presence","side":"white","present":false}   to watchers
//   watchers {"type":"watchers","count":3}  how many watch the game, to players and watchers

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "game/cell_coord.h"
#include "online/address.h"
#include "online/clock.h"

namespace quill::online {

// Raised whenever a message's form or meaning changes.
constexpr int kProtocolVersion = 3;
// No frame is longer, in either direction; longer frames end the connection.
constexpr std::size_t kLongestMessage = 512;
// Highest ply a game can reach: the game is drawn there (cause "length"), and
// a move numbered past it is malformed.
constexpr int kLongestGame = 100000;
// Seat tokens: 128 random bits, written as 32 lower-case hex digits.
constexpr std::size_t kTokenLength = 32;
// The live drag goes out at most this often (about 30 a second), from the
// client and again from the server to the opponent; the newest wins.
constexpr std::chrono::milliseconds kDragInterval{33};
// Invite codes: ten letters and digits from an alphabet without look-alikes.
constexpr std::size_t kCodeLength = 10;
constexpr std::string_view kCodeAlphabet = "23456789ABCDEFGHJKLMNPQRSTUVWXYZ";

enum class Side { White, Black };
enum class SideChoice { White, Black, Random };
// How a game ended: who won (or nobody), and why.
enum class Result { White, Black, Drawn, None };
// Length: the game reached kLongestGame plies, and is drawn there.
enum class EndCause { Win, Left, Abandoned, Drawn, Time, Aborted, Agreed, Length };
enum class OfferKind { Draw, Rematch };

// Every online game is timed: one that asks for no control has this one
// (docs/ONLINE.md says why).
constexpr TimeControl kDefaultControl{std::chrono::minutes(5), std::chrono::seconds(3)};

// Both sides' time left as the server knows it, and whose clock runs (none
// before the start and after the end).
struct Clocks {
    Millis white{0};
    Millis black{0};
    std::optional<Side> running;
    bool operator==(const Clocks& o) const {
        return white == o.white && black == o.black && running == o.running;
    }
};

struct Outcome {
    Result result = Result::None;
    EndCause cause = EndCause::Win;
    bool operator==(const Outcome& o) const { return result == o.result && cause == o.cause; }
};

// The sender's drag as it stands: while `pressed`, the anchor cell and the
// pointer in window pixels from the top-left corner, 0..512.
struct Drag {
    bool pressed = false;
    CellCoord anchor{kNoCell, kNoCell};
    int x = 0;
    int y = 0;
    bool operator==(const Drag& o) const {
        return pressed == o.pressed && anchor == o.anchor && x == o.x && y == o.y;
    }
};

// ---- client to server ----
struct Hello {
    int version = kProtocolVersion;
};
struct Create {
    SideChoice side = SideChoice::Random;
    TimeControl control = kDefaultControl;
    // Others may watch the game by its number; an invite is never listed.
    bool watchable = false;
};
struct Join {
    std::string code;
};  // canonical: upper case, no dash
struct Seek {
    TimeControl control = kDefaultControl;
};
struct Resume {
    std::int64_t game = 0;
    std::string token;
    int ply = 0;
};
struct MoveRequest {
    int ply = 0;
    std::string move;
};  // move in the game's notation
struct DragUpdate {
    Drag drag;
};
struct Offer {
    OfferKind what = OfferKind::Draw;
};
struct Decline {
    OfferKind what = OfferKind::Draw;
};
struct Leave {};
struct List {};
struct Unlist {};
struct Watch {
    std::int64_t game = 0;
};
struct Unwatch {};

using ClientMessage = std::variant<Hello, Create, Join, Seek, Resume, MoveRequest, DragUpdate,
                                   Offer, Decline, Leave, List, Unlist, Watch, Unwatch>;

// ---- server to client ----
struct Welcome {
    int version = kProtocolVersion;
};
struct Seated {
    std::int64_t game = 0;
    Side side = Side::White;
    std::string token;
    std::optional<std::string> code;
};
struct Start {
    std::int64_t game = 0;
    Side side = Side::White;
    TimeControl control = kDefaultControl;
    Clocks clocks;
};
struct Resumed {
    std::int64_t game = 0;
    Side side = Side::White;
    int ply = 0;
    bool started = false;
    TimeControl control = kDefaultControl;
    Clocks clocks;
};
struct MoveMade {
    int ply = 0;
    std::string move;
    std::optional<Clocks> clocks;  // after the move; none for a game's old moves told again
};
struct OpponentDrag {
    Drag drag;
};
struct Opponent {
    bool present = true;
};
struct Offered {
    OfferKind what = OfferKind::Draw;
    Side side = Side::White;  // who offers
};
struct Declined {
    OfferKind what = OfferKind::Draw;
    Side side = Side::White;  // who declined
};
struct End {
    Outcome outcome;
};
struct Error {
    std::string code;
    std::optional<int> ply;
};

// A game on the list: a seek waiting for an opponent, or a game being played.
enum class ListedState { Seeking, Playing };
struct Listed {
    std::int64_t game = 0;
    ListedState state = ListedState::Seeking;
    TimeControl control = kDefaultControl;
    int ply = 0;
    int watchers = 0;
    bool operator==(const Listed& o) const {
        return game == o.game && state == o.state && control == o.control && ply == o.ply &&
               watchers == o.watchers;
    }
};
struct Unlisted {
    std::int64_t game = 0;
};
struct Watching {
    std::int64_t game = 0;
    int ply = 0;
    bool started = false;
    TimeControl control = kDefaultControl;
    Clocks clocks;
    bool white = true;  // whether each player's connection is there
    bool black = true;
};
struct Presence {
    Side side = Side::White;
    bool present = true;
};
struct Watchers {
    int count = 0;
};

using ServerMessage =
    std::variant<Welcome, Seated, Start, Resumed, MoveMade, OpponentDrag, Opponent, Offered,
                 Declined, End, Error, Listed, Unlisted, Watching, Presence, Watchers>;

// Text forms. Encoding takes values the decoders accept.
std::string encode(const ClientMessage& message);
std::string encode(const ServerMessage& message);

// The message in `text`, or nothing when it is not one, with the reason in
// `why` when it is given.
std::optional<ClientMessage> decodeClientMessage(std::string_view text, std::string* why = nullptr);
std::optional<ServerMessage> decodeServerMessage(std::string_view text, std::string* why = nullptr);

const char* sideName(Side side);  // "white", "black"
Side otherSide(Side side);
const char* resultName(Result result);  // "white", "black", "drawn", "none"
// "win", "left", "abandoned", "drawn", "time", "aborted", "agreed"
const char* causeName(EndCause cause);
const char* offerName(OfferKind what);           // "draw", "rematch"
const char* listedStateName(ListedState state);  // "seeking", "playing"
std::optional<Side> parseSide(std::string_view text);
std::optional<Result> parseResult(std::string_view text);
std::optional<EndCause> parseCause(std::string_view text);
std::optional<OfferKind> parseOffer(std::string_view text);

}  // namespace quill::online
