// SPDX-License-Identifier: MIT
// The client's own readers of outside input: the server address typed on the
// command line, and the seat file kept between runs.

#include "online/seat_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "online/address.h"

namespace quill::online {
namespace {

// Exercises the client's reading of server addresses and its handling of stored seats, from text
// parsing up to files on disk. The address and seat text tests run tables of good and spoiled
// input through the parsers. The SeatFileTest cases work in a scratch folder: they store a good
// seat, change what lies on disk, and then require load, store and remove to refuse or report it.
// FifoWatch stands guard during the load calls that might block, and the last test covers how the
// folder is chosen from the environment.
struct AddressCase {
    const char* text;
    bool good;
    bool secure = false;
    const char* host = "";
    const char* port = "";
    // The path expected when the address names none, so such rows can leave it out.
    const char* path = "/";
};

TEST(ServerAddress, ReadAsTheRowSays) {
    const AddressCase cases[] = {
        {"ws://127.0.0.1:27316", true, false, "127.0.0.1", "27316"},
        {"ws://example.org", true, false, "example.org", "80"},
        {"wss://example.org", true, true, "example.org", "443"},
        {"wss://play.example.org:8443/quill/ws", true, true, "play.example.org", "8443",
         "/quill/ws"},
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
    // Good rows show the defaults and the stripping: ws without a port gives 80, wss gives 443,
    // and [::1] comes back without its brackets. Ports 0 and 65536 sit just outside the accepted
    // range.
    for (const AddressCase& c : cases) {
        SCOPED_TRACE(c.text);
        const auto address = parseServerAddress(c.text);
        // An ASSERT, so that a good row that fails to parse stops here and the empty result is not
        // dereferenced below.
        ASSERT_EQ(address.has_value(), c.good);
        if (!c.good)
            continue;
        EXPECT_EQ(address->secure, c.secure);
        EXPECT_EQ(address->host, c.host);
        EXPECT_EQ(address->port, c.port);
        EXPECT_EQ(address->path, c.path);
    }
    // 3005 characters, all of them plain after the scheme, so it is the length that gets this one
    // refused.
    EXPECT_FALSE(parseServerAddress("ws://" + std::string(3000, 'a')));
}

// Server and way match the SeatFile objects that store this seat below, which matters because load
// compares the file's server with its own.
StoredSeat aSeat() {
    return {"ws://127.0.0.1:27316", "invite", 12, Side::Black, std::string(32, 'a'), "K7QX2M9RTW"};
}

TEST(SeatText, ReadsBackWhatItWrites) {
    const StoredSeat seat = aSeat();
    const auto read = parseSeat(seatText(seat));
    ASSERT_TRUE(read);
    // Compares the written forms, which covers all the fields that seatText writes.
    EXPECT_EQ(seatText(*read), seatText(seat));
    StoredSeat noCode = seat;
    // A seat without a code must still write the code field in some form, since the parser refuses
    // text where the field is absent.
    noCode.code.reset();
    ASSERT_TRUE(parseSeat(seatText(noCode)));
    EXPECT_FALSE(parseSeat(seatText(noCode))->code);
}

TEST(SeatText, RefusesWhatIsNotASeat) {
    const std::string token(32, 'a');
    // Four valid fields without the braces, so that a row can add its own game and code and spoil
    // just one thing. K7QX2-M9RTW, for example, is the code of aSeat() with a dash put in, and the
    // dash alone gets it refused.
    const std::string good =
        R"("server":"ws://h","way":"seek","side":"white","token":")" + token + R"(")";
    const std::string cases[] = {
        "",
        "[]",
        "{",
        "{" + good + R"(,"game":12})",                       // no code
        "{" + good + R"(,"game":12,"code":null,"more":1})",  // an extra field
        "{" + good + R"(,"game":0,"code":null})",            // no game number
        "{" + good + R"(,"game":-3,"code":null})",
        "{" + good + R"(,"game":"12","code":null})",
        "{" + good + R"(,"game":1.5,"code":null})",
        "{" + good + R"(,"game":12,"code":"K7QX2-M9RTW"})",  // not canonical
        "{" + good + R"(,"game":12,"code":"0000000000"})",   // look-alikes
        "{" + good + R"(,"game":12,"code":7})",
        R"({"server":"ws://h","way":"seek","side":"red","token":")" + token +
            R"(","game":1,"code":null})",
        R"({"server":"ws://h","way":"seek","side":"white","token":"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA","game":1,"code":null})",
        R"({"server":"ws://h","way":"seek","side":"white","token":"abc","game":1,"code":null})",
        R"({"server":1,"way":"seek","side":"white","token":")" + token +
            R"(","game":1,"code":null})",
        std::string(2000, ' '),
    };
    for (const std::string& text : cases) {
        // Fresh for each row, so a reason left by an earlier row cannot satisfy the check below.
        std::string why;
        EXPECT_FALSE(parseSeat(text, &why)) << text;
        EXPECT_FALSE(why.empty()) << text;
    }
}

class SeatFileTest : public testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's
        // folder. SetUp clears the path but does not create it; that is left to store or to the
        // test.
        folder = std::filesystem::temp_directory_path() /
                 ("quillmere-seat-test-" + std::to_string(::getpid()));
        std::filesystem::remove_all(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }
    std::filesystem::path folder;
};

TEST_F(SeatFileTest, KeepsOneSeatPerServerAndWayReadableByItsOwnerOnly) {
    // Neither level exists yet, so store has to create the whole chain.
    const std::string seats = (folder / "state" / "quillmere").string();
    const SeatFile file(seats, "ws://127.0.0.1:27316", "invite");
    std::string why;
    EXPECT_FALSE(file.load(&why));
    EXPECT_EQ(why, "") << "no file is no seat, and no complaint";
    ASSERT_TRUE(file.store(aSeat(), &why)) << why;
    struct stat info {};
    ASSERT_EQ(::stat(file.path().c_str(), &info), 0);
    // The mask drops the file type bits that st_mode also carries.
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
    // The temporary stream is flushed and closed at the end of this statement, before load reads
    // the file.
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

// Opens a FIFO for writing if a reader waits on it a while from now, as a
// writer would: so a reader that waits on it is caught, and the test fails
// rather than hangs.
class FifoWatch {
public:
    // The thread starts inside the initialiser list and uses the other members at once, so thread_
    // has to stay the last member declared: the mutex, condition and flags are then built before
    // it runs.
    explicit FifoWatch(std::filesystem::path fifo)
        : thread_([this, fifo] {
              std::unique_lock<std::mutex> lock(mutex_);
              // Returns as soon as stop() is called, so a load that does not block costs no
              // two-second wait.
              if (wake_.wait_for(lock, std::chrono::seconds(2), [this] { return done_; }))
                  return;
              // A non-blocking open of a FIFO for writing fails when nobody has it open for
              // reading. When it succeeds it also releases a reader stuck in its own open, and the
              // close gives that reader an end of file.
              const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
              if (fd >= 0) {  // only when a reader is there
                  readerWaited_ = true;
                  ::close(fd);
              }
          }) {}
    // True when a reader was found waiting.
    bool stop() {
        {
            // The flag is set under the lock so the wake-up cannot slip between the thread's check
            // and its wait. The lock is dropped before join, because the thread needs it to
            // finish.
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        thread_.join();
        // Read after join, which makes the thread's write visible here. A second call would throw
        // from join, hence the joinable test in the destructor.
        return readerWaited_;
    }
    ~FifoWatch() {
        if (thread_.joinable())
            stop();
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    bool readerWaited_ = false;
    std::thread thread_;
};

// A set, because a directory is iterated in no particular order and two listings have to compare
// equal.
std::set<std::string> namesIn(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// The rows that use it run only as root, so it differs from the user running the test.
constexpr uid_t kNobody = 65534;

struct HostileFolderCase {
    const char* name;
    bool asRoot;  // needs root, to give the folder to another user
    // Sets up `seats` (the seat folder, made 0700 with a good seat at `seat`).
    std::function<void(const std::filesystem::path& seats, const std::filesystem::path& seat)> make;
    // A fragment looked for inside the message, not the whole of it.
    const char* reason;  // what load, and store when the folder is refused, say
    bool folderRefused;  // the folder itself: nothing is written in it, nothing removed
};

TEST_F(SeatFileTest, AHostileSeatFolderIsRefusedWithAReasonAndNoWait) {
    namespace fs = std::filesystem;
    // Builds a row's `make` step from permission bits. In 0703 it is the last digit, write and
    // enter for others, that offends; in 0770 it is the group's.
    const auto mode = [](mode_t bits) {
        return [bits](const fs::path& seats, const fs::path&) { ::chmod(seats.c_str(), bits); };
    };
    const auto fifo = [](const fs::path&, const fs::path& seat) {
        fs::remove(seat);
        ::mkfifo(seat.c_str(), 0666);
    };
    // These ASSERTs leave only the lambda, not the test that calls it.
    const auto otherUsers = [](const fs::path& seats, const fs::path& seat) {
        ASSERT_EQ(::chown(seat.c_str(), kNobody, kNobody), 0);
        ASSERT_EQ(::chown(seats.c_str(), kNobody, kNobody), 0);
    };
    const HostileFolderCase cases[] = {
        {"owned by another user", true, otherUsers, "belongs to another user", true},
        {"mode 0777", false, mode(0777), "may be written by others", true},
        {"mode 0770", false, mode(0770), "may be written by others", true},
        {"mode 0703", false, mode(0703), "may be written by others", true},
        {"another user's, 0777, a FIFO at the seat's path", true,
         [&](const fs::path& seats, const fs::path& seat) {
             // Several things are wrong at once and the owner is the one expected in the message,
             // so ownership has to be reported ahead of the mode and of the FIFO.
             fifo(seats, seat);
             otherUsers(seats, seat);
             mode(0777)(seats, seat);
         },
         "belongs to another user", true},
        {"a link to another user's folder", true,
         [&](const fs::path& seats, const fs::path& seat) {
             // The link itself belongs to the user running the test, so this passes only if the
             // owner of the folder it leads to is examined.
             otherUsers(seats, seat);
             fs::rename(seats, seats.string() + "-theirs");
             fs::create_directory_symlink(seats.string() + "-theirs", seats);
         },
         "belongs to another user", true},
        {"not a folder", false,
         [](const fs::path& seats, const fs::path&) {
             fs::remove_all(seats);
             ::mkfifo(seats.c_str(), 0600);
         },
         "Not a directory", true},
        {"a FIFO at the seat's path", false, fifo, "is not a file", false},
        {"a link at the seat's path", false,
         [](const fs::path& seats, const fs::path& seat) {
             // The link leads to a perfectly good seat in the same folder, so following it would
             // load successfully; the link alone is the reason to refuse.
             fs::rename(seat, seats / "elsewhere.json");
             fs::create_symlink(seats / "elsewhere.json", seat);
         },
         "is a symbolic link", false},
    };
    for (const HostileFolderCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.asRoot && ::geteuid() != 0)
            continue;  // only root can give a folder away
        fs::remove_all(folder);
        const fs::path seats = folder / "quillmere";
        const SeatFile file(seats.string(), "ws://127.0.0.1:27316", "invite");
        std::string why;
        // Starting from a stored good seat leaves the row's own change as the only reason for a
        // refusal.
        ASSERT_TRUE(file.store(aSeat(), &why)) << why;
        c.make(seats, file.path());
        std::error_code ignored;
        // Looks at the entry itself and does not follow a link. The error code keeps the row where
        // `seats` is no folder from throwing.
        const fs::file_status seatStatus = fs::symlink_status(file.path(), ignored);
        const std::set<std::string> before =
            fs::is_directory(seats) ? namesIn(seats) : std::set<std::string>{};

        // Started after the row is set up and just before load, so its two seconds cover the call
        // under test.
        FifoWatch watch(file.path());
        EXPECT_FALSE(file.load(&why));
        EXPECT_FALSE(watch.stop()) << "the reader waited on a FIFO";
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
        EXPECT_EQ(why.find('\n'), std::string::npos) << why;
        // trouble() speaks for the folder alone: it stays empty when just the seat's own entry is
        // bad.
        EXPECT_EQ(file.trouble().empty(), !c.folderRefused) << file.trouble();
        if (!c.folderRefused)
            continue;
        EXPECT_NE(file.trouble().find(c.reason), std::string::npos) << file.trouble();

        // Nothing written there, and nothing taken away.
        EXPECT_FALSE(file.store(aSeat(), &why));
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
        file.remove();
        // The type is compared as well as the names: a FIFO replaced by a regular file would leave
        // the list of names unchanged.
        EXPECT_EQ(fs::symlink_status(file.path(), ignored).type(), seatStatus.type());
        if (fs::is_directory(seats)) {
            EXPECT_EQ(namesIn(seats), before);
        }
    }
    // Back to a folder that can be removed.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

TEST(SeatFolder, FollowsXdgStateHomeThenHome) {
    const char* savedState = std::getenv("XDG_STATE_HOME");
    const char* savedHome = std::getenv("HOME");
    // Copied now, because the setenv calls below may invalidate what getenv returned; afterwards
    // the pointers are tested only for null.
    const std::string state = savedState ? savedState : "";
    const std::string home = savedHome ? savedHome : "";
    ::setenv("XDG_STATE_HOME", "/tmp/state", 1);
    EXPECT_EQ(seatFolder(), "/tmp/state/quillmere");
    ::setenv("XDG_STATE_HOME", "relative", 1);  // only an absolute folder counts
    ::setenv("HOME", "/home/player", 1);
    EXPECT_EQ(seatFolder(), "/home/player/.local/state/quillmere");
    ::unsetenv("XDG_STATE_HOME");
    ::unsetenv("HOME");
    // With neither variable set there is no folder, and a SeatFile built on an empty folder has an
    // empty path too.
    EXPECT_EQ(seatFolder(), "");
    EXPECT_EQ(SeatFile("", "ws://h", "seek").path(), "");
    // The checks above are EXPECTs, so a failure still reaches this restoring step. A variable
    // that was unset at the start is already unset again here.
    if (savedState)
        ::setenv("XDG_STATE_HOME", state.c_str(), 1);
    if (savedHome)
        ::setenv("HOME", home.c_str(), 1);
}

}  // namespace
}  // namespace quill::online
