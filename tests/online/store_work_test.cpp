// SPDX-License-Identifier: MIT
// The store's workers on their own: jobs of one game in order and one at a
// time, other games beside a stuck one, a full queue refusing at once, each
// worker on its own connection, and results handed back to the thread that
// asked. Waits have generous deadlines that only stop a hung worker.

#include "server/store_work.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "server/sqlite_store.h"

namespace quill::server::testing {
namespace {

using namespace std::chrono_literals;

// What the workers did, and the results they handed back, waiting to be run
// on the test's thread as the node's loop would run them.
class Board {
public:
    void note(const std::string& what) {
        std::lock_guard<std::mutex> lock(mutex_);
        notes_.push_back(what);
        changed_.notify_all();
    }
    void post(std::function<void()> then) {
        std::lock_guard<std::mutex> lock(mutex_);
        posted_.push_back(std::move(then));
        changed_.notify_all();
    }
    // Waits until `what` is noted; false after 10 s.
    bool waitFor(const std::string& what) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, 10s, [&] {
            return std::find(notes_.begin(), notes_.end(), what) != notes_.end();
        });
    }
    std::vector<std::string> notes() {
        std::lock_guard<std::mutex> lock(mutex_);
        return notes_;
    }
    // Runs what was handed back so far, here.
    void runPosted() {
        std::vector<std::function<void()>> now;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            now.swap(posted_);
        }
        for (auto& then : now) then();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> notes_;
    std::vector<std::function<void()>> posted_;
};

// A gate a job waits at until the test opens it (or 10 s pass).
class Gate {
public:
    void open() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    void pass() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, 10s, [&] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

class StoreWorkersTest : public ::testing::Test {
protected:
    std::unique_ptr<StoreWorkers> workers(std::size_t count, std::size_t longest) {
        return std::make_unique<StoreWorkers>(
            [this] { return openSqliteStore(file.string()); }, count, longest,
            [this](std::function<void()> then) { board.post(std::move(then)); });
    }
    // A job that notes its start, waits at `gate` if given, and notes its end.
    StoreWork::Job job(const std::string& name, Gate* gate = nullptr) {
        return [this, name, gate](GameStore&) -> std::function<void()> {
            board.note(name + " begins");
            if (gate)
                gate->pass();
            board.note(name + " ends");
            return [this, name] {
                results.push_back(name);
                resultThreads.insert(std::this_thread::get_id());
            };
        };
    }

    std::filesystem::path file = std::filesystem::temp_directory_path() /
                                 ("quillmere-work-" + std::to_string(::getpid()) + ".db");
    Board board;
    std::vector<std::string> results;
    std::set<std::thread::id> resultThreads;

    void TearDown() override {
        for (const char* end : {"", "-wal", "-shm"}) std::filesystem::remove(file.string() + end);
    }
};

// Game 1's first call is stuck: its second waits behind it, while game 2's
// and a job of no game go on on the other worker.
TEST_F(StoreWorkersTest, AStuckGameHoldsUpOnlyItself) {
    Gate stuck;
    auto pool = workers(2, 16);
    ASSERT_TRUE(pool->submit(1, job("1a", &stuck), true));
    ASSERT_TRUE(board.waitFor("1a begins"));
    ASSERT_TRUE(pool->submit(1, job("1b"), true));
    ASSERT_TRUE(pool->submit(2, job("2a"), true));
    ASSERT_TRUE(pool->submit(0, job("loose"), true));
    ASSERT_TRUE(pool->submit(2, job("2b"), true));
    EXPECT_TRUE(board.waitFor("2b ends"));
    EXPECT_TRUE(board.waitFor("loose ends"));
    const auto whileStuck = board.notes();
    EXPECT_EQ(std::count(whileStuck.begin(), whileStuck.end(), "1b begins"), 0);

    stuck.open();
    EXPECT_TRUE(board.waitFor("1b ends"));
    const auto notes = board.notes();
    const auto at = [&](const std::string& what) {
        return std::find(notes.begin(), notes.end(), what) - notes.begin();
    };
    EXPECT_LT(at("1a ends"), at("1b begins"));
    EXPECT_LT(at("2a ends"), at("2b begins"));

    // The results come back only where they are run, in each game's order.
    pool.reset();
    EXPECT_TRUE(results.empty());
    board.runPosted();
    ASSERT_EQ(results.size(), 5u);
    EXPECT_LT(std::find(results.begin(), results.end(), "1a"),
              std::find(results.begin(), results.end(), "1b"));
    EXPECT_EQ(resultThreads, std::set<std::thread::id>{std::this_thread::get_id()});
}

// With the worker busy, the queue takes `longest` requests and refuses the
// next at once; the node's own follow-ups are never refused.
TEST_F(StoreWorkersTest, AFullQueueRefusesRequestsAtOnce) {
    Gate busy;
    auto pool = workers(1, 2);
    ASSERT_TRUE(pool->submit(1, job("running", &busy), true));
    ASSERT_TRUE(board.waitFor("running begins"));
    EXPECT_TRUE(pool->submit(2, job("first"), true));
    EXPECT_TRUE(pool->submit(3, job("second"), true));
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_FALSE(pool->submit(4, job("refused"), true));
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 5s) << "a full queue must not wait";
    EXPECT_TRUE(pool->submit(5, job("follow-up"), false));
    EXPECT_EQ(pool->queued(), 3u);
    busy.open();
    EXPECT_TRUE(board.waitFor("follow-up ends"));
    EXPECT_TRUE(pool->submit(4, job("room again"), true));
    EXPECT_TRUE(board.waitFor("room again ends"));
    const auto notes = board.notes();
    EXPECT_EQ(std::count(notes.begin(), notes.end(), "refused begins"), 0);
}

// Three workers, three games at once: each game's job has a store
// connection of its own.
TEST_F(StoreWorkersTest, EachWorkerHasItsOwnConnection) {
    std::mutex mutex;
    std::condition_variable allIn;
    std::set<GameStore*> stores;
    auto pool = workers(3, 16);
    for (GameId game = 1; game <= 3; ++game) {
        pool->submit(
            game,
            [&](GameStore& store) -> std::function<void()> {
                std::unique_lock<std::mutex> lock(mutex);
                stores.insert(&store);
                allIn.notify_all();
                allIn.wait_for(lock, 10s, [&] { return stores.size() == 3; });
                return [] {};
            },
            true);
    }
    std::unique_lock<std::mutex> lock(mutex);
    EXPECT_TRUE(allIn.wait_for(lock, 10s, [&] { return stores.size() == 3; }));
    lock.unlock();
    pool.reset();  // waits for the running jobs
}

}  // namespace
}  // namespace quill::server::testing
