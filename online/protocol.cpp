// SPDX-License-Identifier: MIT
#include "online/protocol.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <limits>
#include <nlohmann/json.hpp>

#include "game/notation.h"

namespace quill::online {
namespace {

using json = nlohmann::json;

// Game numbers stay within what every JSON reader holds exactly.
constexpr std::int64_t kLargestGame = (std::int64_t{1} << 53) - 1;
// No game is watched by more people than this, summed over every node.
constexpr std::int64_t kMostWatchers = 1000000000;

// T appears only in the return type, so each call must name it. Unlike FieldReader::fail, this
// overwrites a reason already written, which matters wherever a decoder calls it after a failed
// read.
template <typename T>
std::optional<T> refuse(std::string* why, const std::string& reason) {
    if (why)
        *why = reason;
    return std::nullopt;
}

// Reads the fields of one message object, each checked for type and range;
// the first fault is kept and every later read fails.
class FieldReader {
public:
    // The object is held by reference, not copied, so it must outlive the reader. The decoders
    // keep it in a local declared before the reader.
    FieldReader(const json& object, std::string* why) : object_(object), why_(why) {}

    // The object must hold "type" and exactly these fields, and may hold the
    // `optional` ones besides.
    bool expect(std::initializer_list<const char*> keys,
                std::initializer_list<const char*> optional = {}) {
        for (const char* key : keys) {
            if (!object_.contains(key))
                return fail(std::string("missing field '") + key + "'");
        }
        // The extra one is "type", which parseObject has already found. With every required key
        // known to be there, comparing counts is enough to catch a stranger: a create message with
        // "watchable" must have 2 + 1 + 1 = 4 fields.
        std::size_t present = keys.size() + 1;
        for (const char* key : optional) present += object_.contains(key) ? 1 : 0;
        if (object_.size() != present)
            return fail("unexpected fields");
        return true;
    }

    bool has(const char* key) const { return object_.contains(key); }

    // Reads a whole number from low to high, both included. After an earlier fault it returns 0
    // without looking, so the result means something only while ok() holds. The high bound must
    // not be negative, because it is compared as unsigned.
    std::int64_t integer(const char* key, std::int64_t low, std::int64_t high) {
        if (!ok_)
            return 0;
        // The library's at() throws when the key is absent, so expect() must have passed first, or
        // has() for an optional field.
        const json& value = object_.at(key);
        // The library keeps a parsed number without a minus sign as unsigned, and
        // is_number_integer() is true for those as well, so this test has to come first. Comparing
        // before the cast stops a value such as 2^63 from wrapping to a negative one. A number
        // written 5.0 is floating point and fails both tests.
        if (value.is_number_unsigned()) {
            const auto number = value.get<std::uint64_t>();
            if (number <= static_cast<std::uint64_t>(high) &&
                static_cast<std::int64_t>(number) >= low) {
                return static_cast<std::int64_t>(number);
            }
        } else if (value.is_number_integer()) {
            const auto number = value.get<std::int64_t>();
            if (number >= low && number <= high)
                return number;
        } else {
            fail(std::string("field '") + key + "' is not a whole number");
            return 0;
        }
        fail(std::string("field '") + key + "' is out of range");
        return 0;
    }

    bool boolean(const char* key) {
        if (!ok_)
            return false;
        const json& value = object_.at(key);
        if (!value.is_boolean()) {
            fail(std::string("field '") + key + "' is not true or false");
            return false;
        }
        return value.get<bool>();
    }

    bool isNull(const char* key) const { return object_.at(key).is_null(); }
    const json& at(const char* key) const { return object_.at(key); }

    // The limit counts bytes, not characters, and is checked before the text is copied. A fault
    // gives empty text, which callers must tell from a field that really is empty by asking ok().
    std::string text(const char* key, std::size_t longest) {
        if (!ok_)
            return {};
        const json& value = object_.at(key);
        if (!value.is_string()) {
            fail(std::string("field '") + key + "' is not text");
            return {};
        }
        const auto& s = value.get_ref<const std::string&>();
        if (s.size() > longest) {
            fail(std::string("field '") + key + "' is too long");
            return {};
        }
        return s;
    }

    // Only the first fault writes its reason, so callers may report a vaguer one after a failed
    // read without hiding the exact one. The result is false in every case, which lets expect()
    // return it directly.
    bool fail(const std::string& reason) {
        if (ok_ && why_)
            *why_ = reason;
        ok_ = false;
        return false;
    }
    bool ok() const { return ok_; }

private:
    const json& object_;
    std::string* why_;
    // Nothing sets this back to true: one bad field condemns the whole message.
    bool ok_ = true;
};

// Parses the frame and returns its object and type, size and form checked.
std::optional<json> parseObject(std::string_view text, std::string* why, std::string& type) {
    // The size is checked before parsing, so an oversized frame costs no parsing work.
    if (text.size() > kLongestMessage)
        return refuse<json>(why, "message too long");
    // The last argument turns exceptions off: malformed text comes back as a discarded value,
    // tested next, instead of a throw.
    json object = json::parse(text.begin(), text.end(), nullptr, false);
    if (object.is_discarded())
        return refuse<json>(why, "not JSON");
    if (!object.is_object())
        return refuse<json>(why, "not a JSON object");
    const auto found = object.find("type");
    if (found == object.end() || !found->is_string())
        return refuse<json>(why, "no message type");
    // Written only once every check has passed; on a refusal the caller's string is left as it
    // was.
    type = found->get<std::string>();
    return object;
}

// The length must match exactly, since the reader's text() only sets an upper limit. Capital hex
// digits are refused, so a token has a single spelling.
bool isToken(const std::string& token) {
    return token.size() == kTokenLength && std::all_of(token.begin(), token.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// A move in its one written form: the notation's own spelling of the drag it names.
std::optional<std::string> readMove(FieldReader& fields) {
    const std::string move = fields.text("move", 8);
    if (!fields.ok())
        return std::nullopt;
    const auto drag = parseMove(move);
    // Parses the text and spells the result again. A form that parseMove takes but moveName writes
    // differently is refused, so one drag cannot arrive under two spellings.
    if (!drag || moveName(drag->anchor, drag->hover) != move) {
        fields.fail("field 'move' is not a move in the notation");
        return std::nullopt;
    }
    return move;
}

// Calls expect() itself, unlike the helpers that read a single field, so a decoder passes the
// message straight in. It is shared by both directions, whose drag messages have the same fields.
std::optional<Drag> readDrag(FieldReader& fields) {
    if (!fields.expect({"pressed", "anchor", "x", "y"}))
        return std::nullopt;
    Drag drag;
    drag.pressed = fields.boolean("pressed");
    drag.x = static_cast<int>(fields.integer("x", 0, 512));
    drag.y = static_cast<int>(fields.integer("y", 0, 512));
    // An unreadable "pressed" comes back as false, so stop here before that is taken for a drag
    // that was let go.
    if (!fields.ok())
        return std::nullopt;
    // The anchor must be null when nothing is pressed and a cell when something is; dragJson
    // writes by the same rule.
    if (!drag.pressed) {
        if (!fields.isNull("anchor")) {
            fields.fail("a drag not pressed has no anchor");
            return std::nullopt;
        }
        return drag;
    }
    const std::string anchor = fields.text("anchor", 2);
    // The cell is parsed only if the text was read. When it was not, the fail() below leaves the
    // earlier reason in place.
    const auto cell = fields.ok() ? parseCell(anchor) : std::nullopt;
    if (!cell) {
        fields.fail("field 'anchor' is not a cell");
        return std::nullopt;
    }
    drag.anchor = *cell;
    return drag;
}

// Leaves out "type", which the encoders add afterwards. The anchor key is written even when it is
// null, because readDrag requires all four fields.
json dragJson(const Drag& drag) {
    json anchor = nullptr;
    if (drag.pressed)
        anchor = cellName(drag.anchor);
    return {{"pressed", drag.pressed}, {"anchor", anchor}, {"x", drag.x}, {"y", drag.y}};
}

// The default control returned on a fault is only a filler: the reader is marked as failed, so
// finish() drops the message. The detailed reason from parseTimeControl is not asked for, and the
// caller learns only which field was wrong.
TimeControl readControl(FieldReader& fields) {
    const std::string text = fields.text("clock", 8);
    const std::optional<TimeControl> control = fields.ok() ? parseTimeControl(text) : std::nullopt;
    if (fields.ok() && !control)
        fields.fail("field 'clock' is not a time control");
    return control.value_or(kDefaultControl);
}

// Reads the nested object with a reader of its own, then reports any fault in it to the outer
// reader under one reason. Null is refused here, so a message that may lack clocks must test for
// null first.
Clocks readClocks(FieldReader& fields) {
    Clocks clocks;
    if (!fields.ok())
        return clocks;
    const json& value = fields.at("clocks");
    if (!value.is_object()) {
        fields.fail("field 'clocks' is not clocks");
        return clocks;
    }
    // The inner reader's reason goes no further than this string; the outer reader gets its own at
    // the end.
    std::string why;
    FieldReader inner(value, &why);
    // Checked by hand because expect() counts a "type" field, which this nested object does not
    // have. Exactly three keys are allowed.
    const bool whole = value.size() == 3 && value.contains("white") && value.contains("black") &&
                       value.contains("running");
    if (whole) {
        // No clock holds more than the server lets it (online/clock.h).
        clocks.white = Millis(inner.integer("white", 0, kLongestClock.count()));
        clocks.black = Millis(inner.integer("black", 0, kLongestClock.count()));
        // A null here means that neither clock runs, and the field stays empty. The ok() test
        // keeps a failed time from being followed by more reads.
        if (inner.ok() && !inner.isNull("running")) {
            const auto running = parseSide(inner.text("running", 8));
            if (!running)
                inner.fail("not a side");
            clocks.running = running;
        }
    }
    if (!whole || !inner.ok())
        fields.fail("field 'clocks' is not clocks");
    return clocks;
}

// Times go out as whole milliseconds, and "running" as a side's name or null. All three keys are
// present in either case, as readClocks demands.
json clocksJson(const Clocks& clocks) {
    json running = nullptr;
    if (clocks.running)
        running = sideName(*clocks.running);
    return {{"white", clocks.white.count()}, {"black", clocks.black.count()}, {"running", running}};
}

// Draw is a filler after a fault. When text() itself failed, its reason is kept, because the fault
// below is raised only if the read went well.
OfferKind readOffer(FieldReader& fields) {
    const auto what = parseOffer(fields.text("what", 8));
    if (fields.ok() && !what)
        fields.fail("field 'what' is not draw or rematch");
    return what.value_or(OfferKind::Draw);
}

// The gate at the end of most decoder branches. Reads that follow a fault return fillers, so a
// branch can fill its whole struct without testing each field, and one bad field discards
// everything here. The caller names the variant, so a plain struct is converted on the way in.
template <typename Variant>
std::optional<Variant> finish(FieldReader& fields, Variant value) {
    if (!fields.ok())
        return std::nullopt;
    return value;
}

}  // namespace

const char* sideName(Side side) {
    return side == Side::White ? "white" : "black";
}
Side otherSide(Side side) {
    return side == Side::White ? Side::Black : Side::White;
}

// There is no default case, so a compiler that warns about unhandled enumerators will point here
// when one is added. None leaves the switch and takes the last return.
const char* resultName(Result result) {
    switch (result) {
        case Result::White:
            return "white";
        case Result::Black:
            return "black";
        case Result::Drawn:
            return "drawn";
        case Result::None:
            break;
    }
    return "none";
}

// Built like resultName, with Drawn taking the last return. These words are also what parseCause
// compares against, so changing one changes both writing and reading.
const char* causeName(EndCause cause) {
    switch (cause) {
        case EndCause::Win:
            return "win";
        case EndCause::Left:
            return "left";
        case EndCause::Abandoned:
            return "abandoned";
        case EndCause::Time:
            return "time";
        case EndCause::Aborted:
            return "aborted";
        case EndCause::Agreed:
            return "agreed";
        case EndCause::Length:
            return "length";
        case EndCause::Drawn:
            break;
    }
    return "drawn";
}

// Whatever is not Draw is written as "rematch", so a further kind would need its own case here and
// a place in parseOffer's list.
const char* offerName(OfferKind what) {
    return what == OfferKind::Draw ? "draw" : "rematch";
}

const char* listedStateName(ListedState state) {
    return state == ListedState::Seeking ? "seeking" : "playing";
}

// Matches the exact lowercase words; "White" gives nothing.
std::optional<Side> parseSide(std::string_view text) {
    if (text == "white")
        return Side::White;
    if (text == "black")
        return Side::Black;
    return std::nullopt;
}

// Compares against resultName, so each word is spelled in one place. A new result must join this
// list, or it could be written but not read back. "none" is a successful parse, not a failure.
std::optional<Result> parseResult(std::string_view text) {
    for (Result r : {Result::White, Result::Black, Result::Drawn, Result::None}) {
        if (text == resultName(r))
            return r;
    }
    return std::nullopt;
}

// The list must hold every cause that causeName can write, or an end message with the one left out
// would be refused by its reader.
std::optional<EndCause> parseCause(std::string_view text) {
    for (EndCause c : {EndCause::Win, EndCause::Left, EndCause::Abandoned, EndCause::Drawn,
                       EndCause::Time, EndCause::Aborted, EndCause::Agreed, EndCause::Length}) {
        if (text == causeName(c))
            return c;
    }
    return std::nullopt;
}

std::optional<OfferKind> parseOffer(std::string_view text) {
    for (OfferKind what : {OfferKind::Draw, OfferKind::Rematch}) {
        if (text == offerName(what))
            return what;
    }
    return std::nullopt;
}

// Checks the frame with parseObject, then picks a branch by type. A branch first settles which
// fields are present and then reads them through one FieldReader, whose first fault ends up in
// `why`. No partly read message is returned.
std::optional<ClientMessage> decodeClientMessage(std::string_view text, std::string* why) {
    std::string type;
    const auto object = parseObject(text, why, type);
    if (!object)
        return std::nullopt;
    FieldReader fields(*object, why);
    using Decoded = std::optional<ClientMessage>;
    if (type == "hello") {
        if (!fields.expect({"version"}))
            return std::nullopt;
        Hello hello;
        hello.version = static_cast<int>(fields.integer("version", 0, 65535));
        return finish<ClientMessage>(fields, hello);
    }
    if (type == "create") {
        // "watchable" may be missing, in which case the struct's own default stands.
        if (!fields.expect({"side", "clock"}, {"watchable"}))
            return std::nullopt;
        const std::string side = fields.text("side", 8);
        // Without this stop, the empty text of a failed read would reach the last arm below, and
        // refuse() would overwrite the exact reason.
        if (!fields.ok())
            return std::nullopt;
        Create create;
        if (side == "white") {
            create.side = SideChoice::White;
        } else if (side == "black") {
            create.side = SideChoice::Black;
        } else if (side == "random") {
            create.side = SideChoice::Random;
        } else {
            return refuse<ClientMessage>(why, "field 'side' is not white, black or random");
        }
        create.control = readControl(fields);
        // The test is needed because reading an absent field would throw.
        if (fields.has("watchable"))
            create.watchable = fields.boolean("watchable");
        return finish<ClientMessage>(fields, create);
    }
    if (type == "join") {
        if (!fields.expect({"code"}))
            return std::nullopt;
        // Allows one byte more than a code's length. What goes into the message is canonicalCode's
        // result, not the text as typed.
        const std::string typed = fields.text("code", kCodeLength + 1);
        if (!fields.ok())
            return std::nullopt;
        const auto code = canonicalCode(typed);
        if (!code)
            return refuse<ClientMessage>(why, "field 'code' is not an invite code");
        return Decoded(Join{*code});
    }
    if (type == "seek") {
        if (!fields.expect({"clock"}))
            return std::nullopt;
        Seek seek;
        seek.control = readControl(fields);
        return finish<ClientMessage>(fields, seek);
    }
    if (type == "resume") {
        if (!fields.expect({"game", "token", "ply"}))
            return std::nullopt;
        Resume resume;
        // Game numbers begin at 1, which leaves 0 free for GameTracker to mean that there is no
        // game.
        resume.game = fields.integer("game", 1, kLargestGame);
        resume.token = fields.text("token", kTokenLength);
        // Zero is allowed here, since a seat can be resumed before any move is made. A move's own
        // ply starts at 1.
        resume.ply = static_cast<int>(fields.integer("ply", 0, kLongestGame));
        if (fields.ok() && !isToken(resume.token))
            fields.fail("field 'token' is not a seat token");
        return finish<ClientMessage>(fields, resume);
    }
    if (type == "move") {
        if (!fields.expect({"ply", "move"}))
            return std::nullopt;
        MoveRequest move;
        move.ply = static_cast<int>(fields.integer("ply", 1, kLongestGame));
        // readMove also returns nothing if the ply above was bad, since reads fail once the reader
        // has. The one test covers both fields, and the reason is already set.
        const auto written = readMove(fields);
        if (!written)
            return std::nullopt;
        move.move = *written;
        return finish<ClientMessage>(fields, move);
    }
    if (type == "drag") {
        // readDrag has checked the fields and the reader's state, so its result needs no finish().
        const auto drag = readDrag(fields);
        if (!drag)
            return std::nullopt;
        return Decoded(DragUpdate{*drag});
    }
    // The two messages have the same shape, so "what" is read once and only the struct built from
    // it differs.
    if (type == "offer" || type == "decline") {
        if (!fields.expect({"what"}))
            return std::nullopt;
        const OfferKind what = readOffer(fields);
        if (type == "offer")
            return finish<ClientMessage>(fields, Offer{what});
        return finish<ClientMessage>(fields, Decline{what});
    }
    if (type == "leave" || type == "list" || type == "unlist" || type == "unwatch") {
        // With no names to expect, the object must hold "type" and nothing else.
        if (!fields.expect({}))
            return std::nullopt;
        if (type == "list")
            return Decoded(List{});
        if (type == "unlist")
            return Decoded(Unlist{});
        if (type == "unwatch")
            return Decoded(Unwatch{});
        return Decoded(Leave{});
    }
    if (type == "watch") {
        if (!fields.expect({"game"}))
            return std::nullopt;
        Watch watch;
        watch.game = fields.integer("game", 1, kLargestGame);
        return finish<ClientMessage>(fields, watch);
    }
    // An unknown type is refused with a reason, not skipped.
    return refuse<ClientMessage>(why, "unknown message type");
}

// Works like decodeClientMessage, for the other direction. Some type names occur in both with
// different fields: "move" carries clocks here and none from a client. The decoder must therefore
// be chosen by who sent the text, not by its type.
std::optional<ServerMessage> decodeServerMessage(std::string_view text, std::string* why) {
    std::string type;
    const auto object = parseObject(text, why, type);
    if (!object)
        return std::nullopt;
    FieldReader fields(*object, why);
    // White is a filler after a fault, never a guess that gets out: the reader has failed by then,
    // so the message is dropped. If text() failed first, its reason stays.
    auto readSide = [&](const char* key) {
        const auto side = parseSide(fields.text(key, 8));
        if (!side)
            fields.fail(std::string("field '") + key + "' is not a side");
        return side.value_or(Side::White);
    };
    using Decoded = std::optional<ServerMessage>;
    if (type == "welcome") {
        if (!fields.expect({"version"}))
            return std::nullopt;
        Welcome welcome;
        welcome.version = static_cast<int>(fields.integer("version", 0, 65535));
        return finish<ServerMessage>(fields, welcome);
    }
    if (type == "seated") {
        if (!fields.expect({"game", "side", "token", "code"}))
            return std::nullopt;
        Seated seated;
        seated.game = fields.integer("game", 1, kLargestGame);
        seated.side = readSide("side");
        seated.token = fields.text("token", kTokenLength);
        if (fields.ok() && !isToken(seated.token))
            fields.fail("field 'token' is not a seat token");
        // A null code leaves the optional empty. The null test waits for ok() because a message
        // that has already failed needs no more reading.
        if (fields.ok() && !fields.isNull("code")) {
            const auto code = canonicalCode(fields.text("code", kCodeLength));
            // Covers both text that is too long and text that is not a code; refuse() replaces any
            // earlier reason with this one.
            if (!code || !fields.ok())
                return refuse<ServerMessage>(why, "field 'code' is not an invite code");
            seated.code = *code;
        }
        return finish<ServerMessage>(fields, seated);
    }
    if (type == "start") {
        if (!fields.expect({"game", "side", "clock", "clocks"}))
            return std::nullopt;
        Start start;
        start.game = fields.integer("game", 1, kLargestGame);
        start.side = readSide("side");
        start.control = readControl(fields);
        start.clocks = readClocks(fields);
        return finish<ServerMessage>(fields, start);
    }
    if (type == "resumed") {
        if (!fields.expect({"game", "side", "ply", "started", "clock", "clocks"}))
            return std::nullopt;
        Resumed resumed;
        resumed.game = fields.integer("game", 1, kLargestGame);
        resumed.side = readSide("side");
        resumed.ply = static_cast<int>(fields.integer("ply", 0, kLongestGame));
        resumed.started = fields.boolean("started");
        resumed.control = readControl(fields);
        // Clocks are required even when "started" is false. GameTracker ignores them in that case.
        resumed.clocks = readClocks(fields);
        return finish<ServerMessage>(fields, resumed);
    }
    if (type == "move") {
        if (!fields.expect({"ply", "move", "clocks"}))
            return std::nullopt;
        MoveMade move;
        move.ply = static_cast<int>(fields.integer("ply", 1, kLongestGame));
        const auto written = readMove(fields);
        if (!written)
            return std::nullopt;
        move.move = *written;
        // A move may come with null clocks, which stay empty here; GameTracker then keeps the ones
        // it had.
        if (!fields.isNull("clocks"))
            move.clocks = readClocks(fields);
        return finish<ServerMessage>(fields, move);
    }
    if (type == "offered" || type == "declined") {
        if (!fields.expect({"what", "side"}))
            return std::nullopt;
        const OfferKind what = readOffer(fields);
        const Side side = readSide("side");
        if (type == "offered")
            return finish<ServerMessage>(fields, Offered{what, side});
        return finish<ServerMessage>(fields, Declined{what, side});
    }
    if (type == "drag") {
        const auto drag = readDrag(fields);
        if (!drag)
            return std::nullopt;
        return Decoded(OpponentDrag{*drag});
    }
    if (type == "opponent") {
        if (!fields.expect({"present"}))
            return std::nullopt;
        Opponent opponent;
        opponent.present = fields.boolean("present");
        return finish<ServerMessage>(fields, opponent);
    }
    if (type == "end") {
        if (!fields.expect({"result", "cause"}))
            return std::nullopt;
        const auto result = parseResult(fields.text("result", 16));
        const auto cause = parseCause(fields.text("cause", 16));
        // One reason serves for a failed read and for an unknown word in either field. The
        // optionals must be tested before they are opened below.
        if (!fields.ok() || !result || !cause)
            return refuse<ServerMessage>(why, "not a result and cause");
        return Decoded(End{{*result, *cause}});
    }
    if (type == "error") {
        if (!fields.expect({"code", "ply"}))
            return std::nullopt;
        Error error;
        error.code = fields.text("code", 32);
        // all_of is true for empty text, so emptiness gets its own test below. Only lowercase
        // letters and hyphens pass.
        const bool plain = std::all_of(error.code.begin(), error.code.end(),
                                       [](char c) { return (c >= 'a' && c <= 'z') || c == '-'; });
        if (fields.ok() && (error.code.empty() || !plain))
            fields.fail("field 'code' is not an error code");
        // An error that concerns no particular ply sends null, and the optional stays empty.
        if (fields.ok() && !fields.isNull("ply")) {
            error.ply = static_cast<int>(fields.integer("ply", 0, kLongestGame));
        }
        return finish<ServerMessage>(fields, error);
    }
    if (type == "listed") {
        if (!fields.expect({"game", "state", "clock", "ply", "watchers"}))
            return std::nullopt;
        Listed listed;
        listed.game = fields.integer("game", 1, kLargestGame);
        const std::string state = fields.text("state", 8);
        if (state == "seeking") {
            listed.state = ListedState::Seeking;
        } else if (state == "playing") {
            listed.state = ListedState::Playing;
        } else {
            // A failed read of "state" also lands here with empty text, but fail() keeps the first
            // reason.
            fields.fail("field 'state' is not seeking or playing");
        }
        listed.control = readControl(fields);
        listed.ply = static_cast<int>(fields.integer("ply", 0, kLongestGame));
        // The upper limit of 1000000000 fits a 32-bit int, so the cast loses nothing.
        listed.watchers = static_cast<int>(fields.integer("watchers", 0, kMostWatchers));
        return finish<ServerMessage>(fields, listed);
    }
    if (type == "unlisted") {
        if (!fields.expect({"game"}))
            return std::nullopt;
        Unlisted unlisted;
        unlisted.game = fields.integer("game", 1, kLargestGame);
        return finish<ServerMessage>(fields, unlisted);
    }
    if (type == "watching") {
        // All seven fields are required, the clocks included, even for a game that has not
        // started.
        if (!fields.expect({"game", "ply", "started", "clock", "clocks", "white", "black"}))
            return std::nullopt;
        Watching watching;
        watching.game = fields.integer("game", 1, kLargestGame);
        watching.ply = static_cast<int>(fields.integer("ply", 0, kLongestGame));
        watching.started = fields.boolean("started");
        watching.control = readControl(fields);
        watching.clocks = readClocks(fields);
        watching.white = fields.boolean("white");
        watching.black = fields.boolean("black");
        return finish<ServerMessage>(fields, watching);
    }
    if (type == "presence") {
        if (!fields.expect({"side", "present"}))
            return std::nullopt;
        Presence presence;
        presence.side = readSide("side");
        presence.present = fields.boolean("present");
        return finish<ServerMessage>(fields, presence);
    }
    if (type == "watchers") {
        if (!fields.expect({"count"}))
            return std::nullopt;
        Watchers watchers;
        watchers.count = static_cast<int>(fields.integer("count", 0, kMostWatchers));
        return finish<ServerMessage>(fields, watchers);
    }
    // As with client messages, a type this decoder does not know is an error, so both ends must
    // agree on the set of messages.
    return refuse<ServerMessage>(why, "unknown message type");
}

namespace {

// std::visit calls the overload for the message held, and a variant member without one would not
// compile. Each overload must write exactly the fields its branch in decodeClientMessage expects,
// because a missing or extra one gets the message refused.
struct ClientEncoder {
    json operator()(const Hello& m) const { return {{"type", "hello"}, {"version", m.version}}; }
    json operator()(const Create& m) const {
        const char* side = m.side == SideChoice::White   ? "white"
                           : m.side == SideChoice::Black ? "black"
                                                         : "random";
        json out = {{"type", "create"}, {"side", side}, {"clock", timeControlText(m.control)}};
        // Only asked for when wanted: a plain invite is written as it always was.
        if (m.watchable)
            out["watchable"] = true;
        return out;
    }
    json operator()(const Join& m) const { return {{"type", "join"}, {"code", m.code}}; }
    json operator()(const Seek& m) const {
        // timeControlText writes the form that readControl parses at the other end.
        return {{"type", "seek"}, {"clock", timeControlText(m.control)}};
    }
    json operator()(const Resume& m) const {
        return {{"type", "resume"}, {"game", m.game}, {"token", m.token}, {"ply", m.ply}};
    }
    json operator()(const MoveRequest& m) const {
        return {{"type", "move"}, {"ply", m.ply}, {"move", m.move}};
    }
    json operator()(const DragUpdate& m) const {
        json out = dragJson(m.drag);
        // dragJson returns only the drag's own fields, so the type is added here.
        out["type"] = "drag";
        return out;
    }
    json operator()(const Offer& m) const {
        return {{"type", "offer"}, {"what", offerName(m.what)}};
    }
    json operator()(const Decline& m) const {
        return {{"type", "decline"}, {"what", offerName(m.what)}};
    }
    // Both pairs of braces matter: the library reads the doubled form as an object with one field,
    // and a single pair as an array of two strings.
    json operator()(const Leave&) const { return {{"type", "leave"}}; }
    json operator()(const List&) const { return {{"type", "list"}}; }
    json operator()(const Unlist&) const { return {{"type", "unlist"}}; }
    json operator()(const Watch& m) const { return {{"type", "watch"}, {"game", m.game}}; }
    json operator()(const Unwatch&) const { return {{"type", "unwatch"}}; }
};

// The counterpart of decodeServerMessage, bound to its field lists in the same way. A value that
// is absent is written as null, not left out, because the decoder demands every key.
struct ServerEncoder {
    json operator()(const Welcome& m) const {
        return {{"type", "welcome"}, {"version", m.version}};
    }
    json operator()(const Seated& m) const {
        // Stays null for a seat without an invite code, which the decoder reads back as an empty
        // optional.
        json code = nullptr;
        if (m.code)
            code = *m.code;
        return {{"type", "seated"},
                {"game", m.game},
                {"side", sideName(m.side)},
                {"token", m.token},
                {"code", code}};
    }
    json operator()(const Start& m) const {
        return {{"type", "start"},
                {"game", m.game},
                {"side", sideName(m.side)},
                {"clock", timeControlText(m.control)},
                {"clocks", clocksJson(m.clocks)}};
    }
    json operator()(const Resumed& m) const {
        return {{"type", "resumed"},
                {"game", m.game},
                {"side", sideName(m.side)},
                {"ply", m.ply},
                {"started", m.started},
                {"clock", timeControlText(m.control)},
                {"clocks", clocksJson(m.clocks)}};
    }
    json operator()(const MoveMade& m) const {
        // Null stands for a move sent without clocks; the key itself must still be there.
        json clocks = nullptr;
        if (m.clocks)
            clocks = clocksJson(*m.clocks);
        return {{"type", "move"}, {"ply", m.ply}, {"move", m.move}, {"clocks", clocks}};
    }
    json operator()(const OpponentDrag& m) const {
        json out = dragJson(m.drag);
        out["type"] = "drag";
        return out;
    }
    json operator()(const Opponent& m) const {
        return {{"type", "opponent"}, {"present", m.present}};
    }
    json operator()(const Offered& m) const {
        return {{"type", "offered"}, {"what", offerName(m.what)}, {"side", sideName(m.side)}};
    }
    json operator()(const Declined& m) const {
        return {{"type", "declined"}, {"what", offerName(m.what)}, {"side", sideName(m.side)}};
    }
    json operator()(const End& m) const {
        return {{"type", "end"},
                {"result", resultName(m.outcome.result)},
                {"cause", causeName(m.outcome.cause)}};
    }
    json operator()(const Error& m) const {
        // Null marks an error that is tied to no ply, which differs from ply 0, a value the
        // decoder accepts.
        json ply = nullptr;
        if (m.ply)
            ply = *m.ply;
        return {{"type", "error"}, {"code", m.code}, {"ply", ply}};
    }
    json operator()(const Listed& m) const {
        return {{"type", "listed"},
                {"game", m.game},
                {"state", listedStateName(m.state)},
                {"clock", timeControlText(m.control)},
                {"ply", m.ply},
                {"watchers", m.watchers}};
    }
    json operator()(const Unlisted& m) const { return {{"type", "unlisted"}, {"game", m.game}}; }
    json operator()(const Watching& m) const {
        return {{"type", "watching"},
                {"game", m.game},
                {"ply", m.ply},
                {"started", m.started},
                {"clock", timeControlText(m.control)},
                {"clocks", clocksJson(m.clocks)},
                {"white", m.white},
                {"black", m.black}};
    }
    json operator()(const Presence& m) const {
        return {{"type", "presence"}, {"side", sideName(m.side)}, {"present", m.present}};
    }
    json operator()(const Watchers& m) const { return {{"type", "watchers"}, {"count", m.count}}; }
};

}  // namespace

// Gives compact JSON on one line. Ranges are not checked here: a game number of 0 would be written
// and then refused by the decoder. By default dump() throws on text that is not valid UTF-8, so
// the strings in a message must be.
std::string encode(const ClientMessage& message) {
    return std::visit(ClientEncoder{}, message).dump();
}
// Chosen by the variant's type, which keeps the two directions apart where their type names are
// the same, as with "move" and "drag".
std::string encode(const ServerMessage& message) {
    return std::visit(ServerEncoder{}, message).dump();
}

}  // namespace quill::online
