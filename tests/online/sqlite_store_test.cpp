// SPDX-License-Identifier: MIT
// The store's cases on SQLite, each in a file of its own; and the schema's version.

#include "server/sqlite_store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>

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
        id = store->createGame(Side::White, std::nullopt, true, tokenHash("w"), "n1", 5);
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

}  // namespace
}  // namespace quill::server::testing
