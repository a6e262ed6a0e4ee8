// SPDX-License-Identifier: MIT
// The store's cases on SQLite, each in a file of its own; and the schema's version.

#include "server/sqlite_store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "store_cases.h"

namespace quill::server::testing {
namespace {

// The folder of this run's database files, removed when the tests end.
struct StoreFolder {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("quillmere-store-" + std::to_string(::getpid()));
    StoreFolder() { std::filesystem::create_directories(path); }
    ~StoreFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

std::filesystem::path freshFile() {
    static int count = 0;
    static StoreFolder folder;
    const auto& dir = folder.path;
    const auto path = dir / ("games-" + std::to_string(++count) + ".db");
    std::filesystem::remove(path);
    return path;
}

INSTANTIATE_TEST_SUITE_P(Sqlite, StoreCases, ::testing::Values(StoreMaker([] {
                             return openSqliteStore(freshFile().string());
                         })));

TEST(SqliteSchema, IsKeptAcrossOpeningsAndRefusedWhenNewer) {
    const auto path = freshFile();
    GameId id = 0;
    {
        auto store = openSqliteStore(path.string());
        id = store->createGame(Side::White, std::nullopt, Audience::Listed, online::kDefaultControl,
                               tokenHash("w"), "n1", 5);
    }
    {
        auto store = openSqliteStore(path.string());
        EXPECT_TRUE(store->game(id));
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    sqlite3_exec(db, "UPDATE schema_version SET version = 99", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    EXPECT_THROW(openSqliteStore(path.string()), std::runtime_error);
}

// A resume on another node commits while a sweep is about to end the game
// for that seat's deadline: the sweep finds the seat held and the game goes on.
TEST(SqliteSweep, AResumeAtTheDeadlineKeepsTheGame) {
    const auto path = freshFile();
    auto store = openSqliteStore(path.string());
    const std::string code = newInviteCode();
    const GameId id = store->createGame(Side::White, code, Audience::Private,
                                        online::kDefaultControl, tokenHash("w"), "n1", 1'000);
    store->joinByCode(code, tokenHash("b"), "n1", 1'000);
    store->renewNode("n1", 1'000'000, 1'000);
    store->releaseSeat(id, Side::Black, "n1", 2'000);

    // The other node's resume, not yet committed as the sweep begins.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
    const std::string hold =
        "BEGIN IMMEDIATE; UPDATE seats SET holder = 'n2', "
        "holder_connection = 1, deadline = NULL WHERE game = " +
        std::to_string(id) + " AND side = 'black'";
    ASSERT_EQ(sqlite3_exec(other, hold.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    std::vector<GameId> swept{-1};
    std::thread sweeper([&] { swept = store->sweep(3'000, 60'000); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    sweeper.join();
    EXPECT_TRUE(swept.empty());
    EXPECT_FALSE(store->game(id)->ended);
}

}  // namespace
}  // namespace quill::server::testing
