// SPDX-License-Identifier: MIT
// The online messages: every kind read from its text and written back the
// same, and a table of bad frames each refused with its reason.

#include "online/protocol.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace quill::online {
namespace {

// A single text serves as both the input and the expected output, so a new case must be spelled as
// the encoder writes it: keys in alphabetical order, inside nested objects too, and no spaces. The
// struct keeps the pointer and not the characters, so it should point at a string literal, which
// lives as long as the program.
struct GoodCase {
    const char* text;  // in the one form the encoder writes
};

// In GoogleTest the parameters belong to the fixture class, not to one test: a TEST_P on this
// class runs with all values instantiated for it. The client and server tables therefore need a
// class each, or server frames would be fed to the client decoder.
class ClientRoundTrip : public ::testing::TestWithParam<GoodCase> {};

// A field that the decoder loses or the encoder leaves out shows up as a difference in the text,
// so the test needs no knowledge of the fields of each message kind.
TEST_P(ClientRoundTrip, DecodesAndEncodesBackTheSame) {
    std::string why;
    const auto message = decodeClientMessage(GetParam().text, &why);
    // This has to be an ASSERT: it leaves the test when nothing was decoded, and the next line
    // dereferences the result. The decoder's reason is printed with the failure.
    ASSERT_TRUE(message) << why;
    EXPECT_EQ(encode(*message), GetParam().text);
}

// Some cases sit on an edge whose other side is in the refused table. Game 9007199254740991 is
// 2^53 - 1 and is read, while 9007199254740992 is out of range; a drag coordinate of 512 is read
// and 513 is not. Ply 0 is good in a resume but refused in a move. The create cases without
// "watchable" must come back without it, so the encoder may not add the field on its own.
// GoogleTest numbers the cases by position, so one inserted in the middle renumbers those after
// it.
INSTANTIATE_TEST_SUITE_P(
    EveryKind, ClientRoundTrip,
    ::testing::Values(
        GoodCase{R"({"type":"hello","version":3})"},
        GoodCase{R"({"clock":"5+3","side":"white","type":"create"})"},
        GoodCase{R"({"clock":"180+0","side":"random","type":"create"})"},
        GoodCase{R"({"clock":"5+3","side":"black","type":"create","watchable":true})"},
        GoodCase{R"({"code":"K7QX2M9RTW","type":"join"})"},
        GoodCase{R"({"clock":"1+0","type":"seek"})"}, GoodCase{R"({"type":"offer","what":"draw"})"},
        GoodCase{R"({"type":"offer","what":"rematch"})"},
        GoodCase{R"({"type":"decline","what":"draw"})"},
        GoodCase{
            R"({"game":12,"ply":0,"token":"0123456789abcdef0123456789abcdef","type":"resume"})"},
        GoodCase{R"({"move":"e2-c4","ply":8,"type":"move"})"},
        GoodCase{R"({"anchor":"e2","pressed":true,"type":"drag","x":211,"y":512})"},
        GoodCase{R"({"anchor":null,"pressed":false,"type":"drag","x":0,"y":0})"},
        GoodCase{R"({"type":"leave"})"}, GoodCase{R"({"type":"list"})"},
        GoodCase{R"({"type":"unlist"})"}, GoodCase{R"({"game":12,"type":"watch"})"},
        GoodCase{R"({"game":9007199254740991,"type":"watch"})"},
        GoodCase{R"({"type":"unwatch"})"}));

class ServerRoundTrip : public ::testing::TestWithParam<GoodCase> {};

TEST_P(ServerRoundTrip, DecodesAndEncodesBackTheSame) {
    std::string why;
    const auto message = decodeServerMessage(GetParam().text, &why);
    // Stops here on a refused frame, as the comparison below dereferences the message.
    ASSERT_TRUE(message) << why;
    EXPECT_EQ(encode(*message), GetParam().text);
}

// Null is a value of its own here and must be written back, not dropped: a seated message without
// a code, an error without a ply, clocks with neither side running, and a move in a game without
// clocks. The resumed case holds both ends of the clock range at once, 0 for black and 86400000
// for white, which is a day in milliseconds.
INSTANTIATE_TEST_SUITE_P(
    EveryKind, ServerRoundTrip,
    ::testing::Values(
        GoodCase{R"({"type":"welcome","version":3})"},
        GoodCase{
            R"({"code":"K7QX2M9RTW","game":3,"side":"black","token":"0123456789abcdef0123456789abcdef","type":"seated"})"},
        GoodCase{
            R"({"code":null,"game":3,"side":"white","token":"0123456789abcdef0123456789abcdef","type":"seated"})"},
        GoodCase{
            R"({"clock":"5+3","clocks":{"black":300000,"running":"white","white":300000},"game":3,"side":"white","type":"start"})"},
        GoodCase{
            R"({"clock":"1+0","clocks":{"black":0,"running":null,"white":86400000},"game":3,"ply":9,"side":"black","started":true,"type":"resumed"})"},
        GoodCase{
            R"({"clocks":{"black":299500,"running":"black","white":302000},"move":"a1-a3","ply":1,"type":"move"})"},
        GoodCase{R"({"clocks":null,"move":"a1-a3","ply":1,"type":"move"})"},
        GoodCase{R"({"side":"white","type":"offered","what":"draw"})"},
        GoodCase{R"({"side":"black","type":"declined","what":"rematch"})"},
        GoodCase{R"({"cause":"time","result":"white","type":"end"})"},
        GoodCase{R"({"cause":"aborted","result":"none","type":"end"})"},
        GoodCase{R"({"cause":"agreed","result":"drawn","type":"end"})"},
        GoodCase{R"({"cause":"length","result":"drawn","type":"end"})"},
        GoodCase{R"({"anchor":"i9","pressed":true,"type":"drag","x":512,"y":3})"},
        GoodCase{R"({"present":false,"type":"opponent"})"},
        GoodCase{R"({"cause":"abandoned","result":"black","type":"end"})"},
        GoodCase{R"({"cause":"drawn","result":"drawn","type":"end"})"},
        GoodCase{R"({"code":"illegal-move","ply":8,"type":"error"})"},
        GoodCase{R"({"code":"malformed","ply":null,"type":"error"})"},
        GoodCase{
            R"({"clock":"5+3","game":12,"ply":14,"state":"playing","type":"listed","watchers":3})"},
        GoodCase{
            R"({"clock":"1+0","game":1,"ply":0,"state":"seeking","type":"listed","watchers":0})"},
        GoodCase{R"({"game":12,"type":"unlisted"})"},
        GoodCase{
            R"({"black":false,"clock":"5+3","clocks":{"black":299500,"running":"white","white":302000},"game":12,"ply":9,"started":true,"type":"watching","white":true})"},
        GoodCase{
            R"({"black":true,"clock":"5+3","clocks":{"black":300000,"running":null,"white":300000},"game":12,"ply":0,"started":false,"type":"watching","white":true})"},
        GoodCase{R"({"present":false,"side":"white","type":"presence"})"},
        GoodCase{R"({"present":true,"side":"black","type":"presence"})"},
        GoodCase{R"({"count":3,"type":"watchers"})"},
        GoodCase{R"({"count":0,"type":"watchers"})"}));

struct BadCase {
    // Owns its characters, unlike the text of a good case, because the overlong frame is put
    // together at run time; a pointer into that temporary string would dangle by the time the test
    // runs.
    std::string text;
    const char* why;  // the reason the decoder gives
};

class BadClientFrame : public ::testing::TestWithParam<BadCase> {};

// The reason must match in full, so a frame refused on other grounds fails too. A new case should
// hold one fault only, or its result will depend on the order in which the decoder makes its
// checks.
TEST_P(BadClientFrame, IsRefusedWithItsReason) {
    std::string why;
    EXPECT_FALSE(decodeClientMessage(GetParam().text, &why));
    EXPECT_EQ(why, GetParam().why);
}

// The reasons also pin down the order of the checks. The last frame is 22 + 600 + 2 = 624 bytes
// and lacks its clock, yet the reason is its size, so size comes before fields. Length comes
// before form: a code of 12 characters is "too long", while one of 11, the length of the dashed
// form, is "not an invite code". Version 18446744073709551615 is 2^64 - 1 and must be out of
// range, not wrapped round to a small or negative number. The frame with \xff\xfe is an ordinary
// literal because a raw one would keep the backslashes as text.
INSTANTIATE_TEST_SUITE_P(
    EveryFault, BadClientFrame,
    ::testing::Values(
        BadCase{"", "not JSON"}, BadCase{"{\"type\":\"seek\"", "not JSON"},
        BadCase{"[1,2]", "not a JSON object"}, BadCase{"\"hello\"", "not a JSON object"},
        BadCase{R"({"version":1})", "no message type"}, BadCase{R"({"type":7})", "no message type"},
        BadCase{R"({"type":"dance"})", "unknown message type"},
        BadCase{R"({"type":"hello"})", "missing field 'version'"},
        BadCase{R"({"type":"hello","version":1,"extra":0})", "unexpected fields"},
        BadCase{R"({"type":"hello","version":"1"})", "field 'version' is not a whole number"},
        BadCase{R"({"type":"hello","version":1.5})", "field 'version' is not a whole number"},
        BadCase{R"({"type":"hello","version":-1})", "field 'version' is out of range"},
        BadCase{R"({"type":"hello","version":18446744073709551615})",
                "field 'version' is out of range"},
        BadCase{R"({"type":"create","side":"green","clock":"5+3"})",
                "field 'side' is not white, black or random"},
        BadCase{R"({"type":"create","side":"white"})", "missing field 'clock'"},
        BadCase{R"({"type":"create","side":"white","clock":"5+3","watchable":"yes"})",
                "field 'watchable' is not true or false"},
        BadCase{R"({"type":"create","side":"white","clock":"5+3","watchable":true,"extra":1})",
                "unexpected fields"},
        BadCase{R"({"type":"seek","clock":"5+3","watchable":true})", "unexpected fields"},
        BadCase{R"({"type":"seek","clock":"0+0"})", "field 'clock' is not a time control"},
        BadCase{R"({"type":"seek","clock":"5+3 "})", "field 'clock' is not a time control"},
        BadCase{R"({"type":"seek","clock":5})", "field 'clock' is not text"},
        BadCase{R"({"type":"seek","clock":"1234567+3"})", "field 'clock' is too long"},
        BadCase{R"({"type":"offer","what":"tea"})", "field 'what' is not draw or rematch"},
        BadCase{R"({"type":"decline"})", "missing field 'what'"},
        BadCase{R"({"type":"join","code":"K7QX2M9RT"})", "field 'code' is not an invite code"},
        BadCase{R"({"type":"join","code":"K7QX2M9RT0"})", "field 'code' is not an invite code"},
        BadCase{R"({"type":"join","code":"K7QX2M9RTWW"})", "field 'code' is not an invite code"},
        BadCase{R"({"type":"join","code":"K7QX2M9RTWWW"})", "field 'code' is too long"},
        BadCase{R"({"type":"resume","game":0,"token":"0123456789abcdef0123456789abcdef","ply":0})",
                "field 'game' is out of range"},
        BadCase{R"({"type":"resume","game":1,"token":"0123456789ABCDEF0123456789abcdef","ply":0})",
                "field 'token' is not a seat token"},
        BadCase{R"({"type":"resume","game":1,"token":"0123","ply":0})",
                "field 'token' is not a seat token"},
        BadCase{R"({"type":"resume","game":1,"token":"0123456789abcdef0123456789abcdef","ply":-1})",
                "field 'ply' is out of range"},
        BadCase{R"({"type":"move","ply":0,"move":"e2-c4"})", "field 'ply' is out of range"},
        BadCase{R"({"type":"move","ply":1,"move":"e2c4"})",
                "field 'move' is not a move in the notation"},
        BadCase{R"({"type":"move","ply":1,"move":"E2-C4"})",
                "field 'move' is not a move in the notation"},
        BadCase{R"({"type":"move","ply":1,"move":"j2-c4"})",
                "field 'move' is not a move in the notation"},
        BadCase{R"({"type":"move","ply":1,"move":"e2-c4 "})",
                "field 'move' is not a move in the notation"},
        BadCase{R"({"type":"move","ply":1,"move":"e2-c4-a1b"})", "field 'move' is too long"},
        BadCase{R"({"type":"drag","pressed":true,"anchor":null,"x":1,"y":1})",
                "field 'anchor' is not text"},
        BadCase{R"({"type":"drag","pressed":false,"anchor":"e2","x":1,"y":1})",
                "a drag not pressed has no anchor"},
        BadCase{R"({"type":"drag","pressed":true,"anchor":"e0","x":1,"y":1})",
                "field 'anchor' is not a cell"},
        BadCase{R"({"type":"drag","pressed":true,"anchor":"e2","x":513,"y":1})",
                "field 'x' is out of range"},
        BadCase{R"({"type":"drag","pressed":1,"anchor":"e2","x":5,"y":1})",
                "field 'pressed' is not true or false"},
        BadCase{R"({"type":"leave","why":"bored"})", "unexpected fields"},
        BadCase{R"({"type":"list","game":12})", "unexpected fields"},
        BadCase{R"({"type":"unlist","all":true})", "unexpected fields"},
        BadCase{R"({"type":"unwatch","game":12})", "unexpected fields"},
        BadCase{R"({"type":"watch"})", "missing field 'game'"},
        BadCase{R"({"type":"watch","game":0})", "field 'game' is out of range"},
        BadCase{R"({"type":"watch","game":9007199254740992})", "field 'game' is out of range"},
        BadCase{R"({"type":"watch","game":"12"})", "field 'game' is not a whole number"},
        BadCase{R"({"type":"watch","game":12,"side":"white"})", "unexpected fields"},
        BadCase{"{\"type\":\"join\",\"code\":\"\xff\xfe\"}", "not JSON"},
        BadCase{std::string(R"({"type":"seek","pad":")") + std::string(600, 'x') + "\"}",
                "message too long"}));

// Only the refusal is checked, so each frame should be wrong in just the point it is there for; a
// second slip would let it pass for the wrong reason. A move must carry "clocks" even though null
// is allowed there, while a start needs real clocks and refuses null. Inside the clocks, "running"
// may be null but not absent, and no further key is allowed. The last frame is a good client
// message, which the server decoder must not accept.
TEST(BadServerFrame, IsRefused) {
    for (
        const char* text : {
            R"({"type":"seated","game":3,"side":"grey","token":"0123456789abcdef0123456789abcdef","code":null})",
            R"({"type":"end","result":"white","cause":"bored"})",
            R"({"type":"error","code":"Bad Thing","ply":null})",
            R"({"type":"error","code":"","ply":null})",
            R"({"type":"move","ply":1})",
            R"({"type":"move","ply":1,"move":"a1-a3"})",
            R"({"type":"move","ply":1,"move":"a1-a3","clocks":{"white":1,"black":2}})",
            R"({"type":"move","ply":1,"move":"a1-a3","clocks":{"white":1,"black":2,"running":"red"}})",
            R"({"type":"move","ply":1,"move":"a1-a3","clocks":{"white":-1,"black":2,"running":null}})",
            R"({"type":"move","ply":1,"move":"a1-a3","clocks":{"white":1,"black":2,"running":null,"x":0}})",
            R"({"type":"move","ply":1,"move":"a1-a3","clocks":[1,2]})",
            R"({"type":"start","game":3,"side":"white","clock":"5+3","clocks":null})",
            R"({"type":"start","game":3,"side":"white","clock":"0+3","clocks":{"white":1,"black":2,"running":null}})",
            R"({"type":"offered","what":"draw","side":"grey"})",
            R"({"type":"resume","game":1,"token":"0123456789abcdef0123456789abcdef","ply":0})",
        }) {
        // The loop goes on after a failure, so the frame is printed to tell which one was
        // accepted.
        EXPECT_FALSE(decodeServerMessage(text)) << text;
    }
}

// A clock holds at most a day (online/clock.h): every message with clocks is
// read up to that and refused one millisecond past it.
TEST(ServerClocks, AreReadUpToTheLongestAClockHolds) {
    // The count goes into the frames as it stands, and frames carry milliseconds, so the constant
    // has to count milliseconds too: a day is 24 * 60 * 60 * 1000 = 86400000. In seconds it would
    // be 86400, and one more than that would still be read.
    const std::int64_t longest = kLongestClock.count();
    // The excess is put on one side at a time with the other at 0, so a decoder that checks only
    // white or only black fails one of the last two rows.
    const struct {
        std::int64_t white, black;
        bool read;
    } clocks[] = {
        {longest, longest, true},
        {0, longest, true},
        {longest + 1, 0, false},
        {0, longest + 1, false},
    };
    // The message kinds that carry clocks, each with a bare CLOCKS where the object goes; the text
    // is not JSON until that is filled in. Each must be otherwise valid, or the rows that expect a
    // message would fail. The keys are not in the encoder's order, which the decoder has to
    // accept.
    const char* messages[] = {
        R"({"type":"start","game":3,"side":"white","clock":"180+180","clocks":CLOCKS})",
        R"({"type":"resumed","game":3,"side":"black","ply":843,"started":true,"clock":"180+180","clocks":CLOCKS})",
        R"({"type":"move","ply":843,"move":"e5-e6","clocks":CLOCKS})",
        R"({"type":"watching","game":12,"ply":843,"started":true,"clock":"180+180","clocks":CLOCKS,"white":true,"black":true})",
    };
    for (const auto& c : clocks) {
        // Builds the clocks object for this row. White is always the running side, so the two
        // times are all that changes between rows.
        const std::string text = R"({"white":)" + std::to_string(c.white) + R"(,"black":)" +
                                 std::to_string(c.black) + R"(,"running":"white"})";
        // Each literal is made into a std::string for find and substr. Four rows by four messages
        // give 16 frames.
        for (const std::string message : messages) {
            // Cuts the message at the placeholder and puts the object in its place; 6 is the
            // length of "CLOCKS". The search is case-sensitive, so the lower-case key "clocks"
            // before it is not matched. A message without the placeholder would not stop the test:
            // find gives npos, adding 6 wraps to 5, and the frame becomes a jumble.
            const std::string frame = message.substr(0, message.find("CLOCKS")) + text +
                                      message.substr(message.find("CLOCKS") + 6);
            // Declared inside the loop so that a reason from an earlier frame cannot satisfy the
            // check below.
            std::string why;
            EXPECT_EQ(decodeServerMessage(frame, &why).has_value(), c.read) << frame;
            // A reason is expected only from a refusal. It names the whole "clocks" field and not
            // the side that was over the limit.
            if (!c.read) {
                EXPECT_EQ(why, "field 'clocks' is not clocks") << frame;
            }
        }
    }
}

// The messages of the list and of watching, each fault with its reason.
class BadServerFrameReason : public ::testing::TestWithParam<BadCase> {};

// Works as the client test of bad frames does, but through the server decoder, with the same
// demand that the reason match word for word.
TEST_P(BadServerFrameReason, IsRefusedWithItsReason) {
    std::string why;
    EXPECT_FALSE(decodeServerMessage(GetParam().text, &why));
    EXPECT_EQ(why, GetParam().why);
}

// The watching message refuses null clocks, although a move may have them. A count of 1e3 equals
// 1000 but is refused, since a number written with an exponent is not taken as a whole number.
// Counts of 0 are good, as the round trip shows, so -1 is the first value out of range. The last
// two frames are well-formed client messages: to the server decoder their types are simply
// unknown.
INSTANTIATE_TEST_SUITE_P(
    ListAndWatch, BadServerFrameReason,
    ::testing::Values(
        BadCase{R"({"type":"listed","game":12,"state":"playing","clock":"5+3","ply":14})",
                "missing field 'watchers'"},
        BadCase{
            R"({"type":"listed","game":12,"state":"waiting","clock":"5+3","ply":14,"watchers":3})",
            "field 'state' is not seeking or playing"},
        BadCase{R"({"type":"listed","game":12,"state":1,"clock":"5+3","ply":14,"watchers":3})",
                "field 'state' is not text"},
        BadCase{
            R"({"type":"listed","game":12,"state":"playing","clock":"0+3","ply":14,"watchers":3})",
            "field 'clock' is not a time control"},
        BadCase{
            R"({"type":"listed","game":12,"state":"playing","clock":"5+3","ply":-1,"watchers":3})",
            "field 'ply' is out of range"},
        BadCase{
            R"({"type":"listed","game":12,"state":"playing","clock":"5+3","ply":1,"watchers":-3})",
            "field 'watchers' is out of range"},
        BadCase{
            R"({"type":"listed","game":0,"state":"playing","clock":"5+3","ply":1,"watchers":3})",
            "field 'game' is out of range"},
        BadCase{
            R"({"type":"listed","game":1,"state":"playing","clock":"5+3","ply":1,"watchers":3,"x":1})",
            "unexpected fields"},
        BadCase{R"({"type":"unlisted"})", "missing field 'game'"},
        BadCase{R"({"type":"unlisted","game":null})", "field 'game' is not a whole number"},
        BadCase{
            R"({"type":"watching","game":12,"ply":9,"started":true,"clock":"5+3","clocks":null,"white":true,"black":false})",
            "field 'clocks' is not clocks"},
        BadCase{
            R"({"type":"watching","game":12,"ply":9,"started":true,"clock":"5+3","clocks":{"white":1,"black":2,"running":null},"white":1,"black":false})",
            "field 'white' is not true or false"},
        BadCase{
            R"({"type":"watching","game":12,"ply":9,"started":true,"clock":"5+3","clocks":{"white":1,"black":2,"running":null},"white":true})",
            "missing field 'black'"},
        BadCase{
            R"({"type":"watching","game":12,"ply":9,"started":"yes","clock":"5+3","clocks":{"white":1,"black":2,"running":null},"white":true,"black":true})",
            "field 'started' is not true or false"},
        BadCase{R"({"type":"presence","side":"grey","present":false})",
                "field 'side' is not a side"},
        BadCase{R"({"type":"presence","side":"white"})", "missing field 'present'"},
        BadCase{R"({"type":"presence","side":"white","present":null})",
                "field 'present' is not true or false"},
        BadCase{R"({"type":"watchers","count":-1})", "field 'count' is out of range"},
        BadCase{R"({"type":"watchers","count":1e3})", "field 'count' is not a whole number"},
        BadCase{R"({"type":"watchers"})", "missing field 'count'"},
        BadCase{R"({"type":"watchers","count":2,"game":1})", "unexpected fields"},
        BadCase{R"({"type":"watch","game":12})", "unknown message type"},
        BadCase{R"({"type":"list"})", "unknown message type"}));

// Feeds server frames to the client decoder; the opposite direction is covered by the "watch" and
// "list" cases at the end of the table above. The listed frame is two adjacent literals that the
// compiler joins into one, so there are four texts here. A comma between them would make two
// broken halves, both refused as bad JSON, and the test would pass without trying a listed frame.
TEST(WatchMessages, GoOnlyOneWay) {
    // A watcher's messages are the client's; the list's and the watching's the server's.
    for (const char* text : {R"({"type":"listed","game":12,"state":"playing","clock":"5+3",)"
                             R"("ply":14,"watchers":3})",
                             R"({"type":"unlisted","game":12})", R"({"type":"watchers","count":3})",
                             R"({"type":"presence","side":"white","present":false})"}) {
        EXPECT_FALSE(decodeClientMessage(text)) << text;
    }
}

// The canonical form is ten upper-case characters without a dash. Lower case is raised and one
// dash after the fifth character is dropped; a dash anywhere else, a doubled one or a character
// outside the alphabet refuses the whole code instead of being repaired.
TEST(InviteCode, ReadsAsPeopleTypeIt) {
    EXPECT_EQ(canonicalCode("k7qx2-m9rtw"), "K7QX2M9RTW");
    EXPECT_EQ(canonicalCode("K7QX2M9RTW"), "K7QX2M9RTW");
    EXPECT_FALSE(canonicalCode("K7QX-2M9RTW"));  // the dash only in the middle
    EXPECT_FALSE(canonicalCode("K7QX2--M9RTW"));
    EXPECT_FALSE(canonicalCode("K7QX2M9RTO"));  // O and 0, I and 1 are not in the alphabet
    // The way back for showing a code: it takes the canonical form and puts the dash after the
    // fifth character, giving text that canonicalCode reads again.
    EXPECT_EQ(displayCode("K7QX2M9RTW"), "K7QX2-M9RTW");
}

// The scheme changes from ws to http and from wss to https, so an encrypted server gets an
// encrypted page. Host, port, brackets and path are kept, and exactly one slash stands before the
// '#', whether or not the server address ended in one. The code goes in dashed after the '#', a
// part of the address that browsers do not send to the server.
TEST(InviteLink, OpensThePageWhereTheServerIs) {
    const std::pair<const char*, const char*> cases[] = {
        {"ws://example.org:27316", "http://example.org:27316/#K7QX2-M9RTW"},
        {"wss://example.org", "https://example.org/#K7QX2-M9RTW"},
        {"ws://[::1]:9000/", "http://[::1]:9000/#K7QX2-M9RTW"},
        {"wss://example.org/quillmere", "https://example.org/quillmere/#K7QX2-M9RTW"},
    };
    for (const auto& [server, link] : cases)
        EXPECT_EQ(inviteLink(server, "K7QX2M9RTW"), link) << server;
    // Only WebSocket addresses are taken: an http address gives no link, even though the links
    // themselves begin with http.
    EXPECT_FALSE(inviteLink("http://example.org", "K7QX2M9RTW"));
}

}  // namespace
}  // namespace quill::online
