// SPDX-License-Identifier: MIT
// The client's own readers of outside input: the server address typed on the
// command line, and the seat file kept between runs.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/stat.h>

#include "online/address.h"
#include "online/seat_file.h"

namespace quill::online {
namespace {

struct AddressCase {
    const char* text;
    bool good;
    bool secure = false;
    const char* host = "";
    const char* port = "";
    const char* path = "/";
};

TEST(ServerAddress, ReadAsTheRowSays) {
    const AddressCase cases[] = {
        {"ws://127.0.0.1:27316", true, false, "127.0.0.1", "27316"},
        {"ws://example.org", true, false, "example.org", "80"},
        {"wss://example.org", true, true, "example.org", "443"},
        {"wss://play.example.org:8443/quill/ws", true, true, "play.example.org", "8443", "/quill/ws"},
        {"ws://[::1]:9000/", true, false, "::1", "9000"},
        {"ws://[::1]", true, false, "::1", "80"},
        {"http://example.org", false},
        {"ws:/example.org", false},
        {"ws://", false},
        {"ws://:80", false},
        {"ws://host:", false},
        {"ws://host:0", false},
        {"ws://host:65536", false},
        {"ws://host:12a", false},
        {"ws://ho st", false},
        {"ws://host/a b", false},
        {"ws://host/$(reboot)", false},
        {"ws://host/;rm", false},
        {"ws://[::1", false},
        {"ws://[zz]:1", false},
        {"ws://[::1]x", false},
        {"WS://host", false},
    };
    for (const AddressCase& c : cases) {
        SCOPED_TRACE(c.text);
        const auto address = parseServerAddress(c.text);
        ASSERT_EQ(address.has_value(), c.good);
        if (!c.good) continue;
        EXPECT_EQ(address->secure, c.secure);
        EXPECT_EQ(address->host, c.host);
        EXPECT_EQ(address->port, c.port);
        EXPECT_EQ(address->path, c.path);
    }
    EXPECT_FALSE(parseServerAddress("ws://" + std::string(3000, 'a')));
}

StoredSeat aSeat() {
    return {"ws://127.0.0.1:27316", "invite", 12, Side::Black, std::string(32, 'a'), "K7QX2M9RTW"};
}

TEST(SeatText, ReadsBackWhatItWrites) {
    const StoredSeat seat = aSeat();
    const auto read = parseSeat(seatText(seat));
    ASSERT_TRUE(read);
    EXPECT_EQ(seatText(*read), seatText(seat));
    StoredSeat noCode = seat;
    noCode.code.reset();
    ASSERT_TRUE(parseSeat(seatText(noCode)));
    EXPECT_FALSE(parseSeat(seatText(noCode))->code);
}

TEST(SeatText, RefusesWhatIsNotASeat) {
    const std::string token(32, 'a');
    const std::string good = R"("server":"ws://h","way":"seek","side":"white","token":")" + token + R"(")";
    const std::string cases[] = {
        "",
        "[]",
        "{",
        "{" + good + R"(,"game":12})",                          // no code
        "{" + good + R"(,"game":12,"code":null,"more":1})",     // an extra field
        "{" + good + R"(,"game":0,"code":null})",               // no game number
        "{" + good + R"(,"game":-3,"code":null})",
        "{" + good + R"(,"game":"12","code":null})",
        "{" + good + R"(,"game":1.5,"code":null})",
        "{" + good + R"(,"game":12,"code":"K7QX2-M9RTW"})",     // not canonical
        "{" + good + R"(,"game":12,"code":"0000000000"})",      // look-alikes
        "{" + good + R"(,"game":12,"code":7})",
        R"({"server":"ws://h","way":"seek","side":"red","token":")" + token + R"(","game":1,"code":null})",
        R"({"server":"ws://h","way":"seek","side":"white","token":"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA","game":1,"code":null})",
        R"({"server":"ws://h","way":"seek","side":"white","token":"abc","game":1,"code":null})",
        R"({"server":1,"way":"seek","side":"white","token":")" + token + R"(","game":1,"code":null})",
        std::string(2000, ' '),
    };
    for (const std::string& text : cases) {
        std::string why;
        EXPECT_FALSE(parseSeat(text, &why)) << text;
        EXPECT_FALSE(why.empty()) << text;
    }
}

class SeatFileTest : public testing::Test {
protected:
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() /
                 ("quillmere-seat-test-" + std::to_string(::getpid()));
        std::filesystem::remove_all(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }
    std::filesystem::path folder;
};

TEST_F(SeatFileTest, KeepsOneSeatPerServerAndWayReadableByItsOwnerOnly) {
    const std::string seats = (folder / "state" / "quillmere").string();
    const SeatFile file(seats, "ws://127.0.0.1:27316", "invite");
    std::string why;
    EXPECT_FALSE(file.load(&why));
    EXPECT_EQ(why, "") << "no file is no seat, and no complaint";
    ASSERT_TRUE(file.store(aSeat(), &why)) << why;
    struct stat info {};
    ASSERT_EQ(::stat(file.path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(seats.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    const auto loaded = file.load(&why);
    ASSERT_TRUE(loaded) << why;
    EXPECT_EQ(seatText(*loaded), seatText(aSeat()));

    // Another way, or another server, is another file.
    EXPECT_NE(SeatFile(seats, "ws://127.0.0.1:27316", "seek").path(), file.path());
    EXPECT_NE(SeatFile(seats, "ws://127.0.0.1:27317", "invite").path(), file.path());
    EXPECT_FALSE(SeatFile(seats, "ws://127.0.0.1:27316", "seek").load(&why));

    file.remove();
    EXPECT_FALSE(file.load(&why));
    EXPECT_EQ(why, "");
}

TEST_F(SeatFileTest, AFileThatIsNotThisSeatIsRefusedWithAReason) {
    const std::string seats = folder.string();
    const SeatFile file(seats, "ws://h", "seek");
    std::filesystem::create_directories(folder);
    std::string why;
    std::ofstream(file.path()) << "not json";
    EXPECT_FALSE(file.load(&why));
    EXPECT_NE(why.find("is not a seat file"), std::string::npos) << why;

    StoredSeat other = aSeat();  // a seat of another server, copied in
    std::ofstream(file.path(), std::ios::trunc) << seatText(other);
    EXPECT_FALSE(file.load(&why));
    EXPECT_NE(why.find("another server"), std::string::npos) << why;

    std::filesystem::remove(file.path());
    std::filesystem::create_directory(file.path());
    EXPECT_FALSE(file.load(&why));
    EXPECT_FALSE(why.empty());
}

TEST(SeatFolder, FollowsXdgStateHomeThenHome) {
    const char* savedState = std::getenv("XDG_STATE_HOME");
    const char* savedHome = std::getenv("HOME");
    const std::string state = savedState ? savedState : "";
    const std::string home = savedHome ? savedHome : "";
    ::setenv("XDG_STATE_HOME", "/tmp/state", 1);
    EXPECT_EQ(seatFolder(), "/tmp/state/quillmere");
    ::setenv("XDG_STATE_HOME", "relative", 1);  // only an absolute folder counts
    ::setenv("HOME", "/home/player", 1);
    EXPECT_EQ(seatFolder(), "/home/player/.local/state/quillmere");
    ::unsetenv("XDG_STATE_HOME");
    ::unsetenv("HOME");
    EXPECT_EQ(seatFolder(), "");
    EXPECT_EQ(SeatFile("", "ws://h", "seek").path(), "");
    if (savedState) ::setenv("XDG_STATE_HOME", state.c_str(), 1);
    if (savedHome) ::setenv("HOME", home.c_str(), 1);
}

}  // namespace
}  // namespace quill::online
