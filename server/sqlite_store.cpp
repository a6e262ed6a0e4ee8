// SPDX-License-Identifier: MIT
#include "server/sqlite_store.h"

#include <sqlite3.h>

#include <array>
#include <stdexcept>

#include "server/sql_store.h"

namespace quill::server {
namespace {

class SqliteStore : public SqlStore {
public:
    explicit SqliteStore(const std::string& path) {
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                            nullptr) != SQLITE_OK) {
            // A failed open usually still yields a handle, which holds the message and must be
            // closed. It is null only when memory ran out, and closing null does nothing.
            const std::string why = db_ ? sqlite3_errmsg(db_) : "out of memory";
            sqlite3_close(db_);
            throw std::runtime_error("cannot open the database '" + path + "': " + why);
        }
        // Waits up to 5 seconds for another connection's lock before a statement fails as busy.
        // Set first, because the steps below can need locks too.
        sqlite3_busy_timeout(db_, 5000);
        try {
            plain("PRAGMA journal_mode = WAL");
            // A move is told to both players only once it is on the disk:
            // NORMAL would let a power cut take back a move they were told of.
            plain("PRAGMA synchronous = FULL");
            // SQLite keeps this setting per connection and ignores a change inside a transaction,
            // so it comes before upgradeSchema() begins one.
            plain("PRAGMA foreign_keys = ON");
            upgradeSchema();
        } catch (...) {
            sqlite3_close(db_);  // no destructor runs for a store never made
            throw;
        }
    }

    ~SqliteStore() override {
        // sqlite3_close refuses while statements remain, so they go first; slots never used are
        // null, which finalize ignores.
        for (sqlite3_stmt* statement : prepared_) sqlite3_finalize(statement);
        sqlite3_close(db_);
    }

protected:
    SqlResult run(Sql which, const std::vector<SqlParam>& params) override {
        sqlite3_stmt* statement = prepare(which);
        // A kept statement must be reset before it can be bound again, and its old values outlast
        // the reset, hence both calls.
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
        for (std::size_t i = 0; i < params.size(); ++i) {
            const int index = static_cast<int>(i) + 1;
            if (const auto* number = std::get_if<std::int64_t>(&params[i])) {
                sqlite3_bind_int64(statement, index, *number);
            } else {
                const auto& text = std::get<std::string>(params[i]);
                sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()),
                                  SQLITE_TRANSIENT);
            }
        }
        SqlResult result;
        for (;;) {
            const int step = sqlite3_step(statement);
            if (step == SQLITE_DONE)
                break;
            if (step != SQLITE_ROW) {
                // The extended code tells a duplicate key from other broken constraints, such as a
                // foreign key. Code and message are read before the reset, a further call that
                // could replace them.
                const int extended = sqlite3_extended_errcode(db_);
                const std::string why = sqlite3_errmsg(db_);
                sqlite3_reset(statement);
                if (extended == SQLITE_CONSTRAINT_PRIMARYKEY ||
                    extended == SQLITE_CONSTRAINT_UNIQUE) {
                    throw UniqueViolation(why);
                }
                throw std::runtime_error("database: " + why);
            }
            SqlRow row;
            for (int column = 0; column < sqlite3_column_count(statement); ++column) {
                if (sqlite3_column_type(statement, column) == SQLITE_NULL) {
                    row.emplace_back();
                } else {
                    // Numbers are converted to text here, so an integer 42 arrives as "42". The
                    // size is asked for afterwards, so it measures the converted text.
                    const auto* text =
                        reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
                    row.emplace_back(std::string(text, sqlite3_column_bytes(statement, column)));
                }
            }
            result.rows.push_back(std::move(row));
        }
        // A SELECT leaves the count of the last write standing, so this means something only after
        // a write.
        result.changed = sqlite3_changes(db_);
        sqlite3_reset(statement);
        return result;
    }

    void transaction(const std::function<void()>& body) override {
        if (depth_ > 0) {  // already inside one: the outer one commits
            body();
            return;
        }
        // IMMEDIATE takes the write lock at once, so what the body reads cannot be changed by
        // another writer before the body writes.
        plain("BEGIN IMMEDIATE");
        ++depth_;
        try {
            body();
        } catch (...) {
            --depth_;
            plain("ROLLBACK");
            throw;
        }
        --depth_;
        plain("COMMIT");
    }

private:
    sqlite3_stmt* prepare(Sql which) {
        sqlite3_stmt*& statement = prepared_[static_cast<std::size_t>(which)];
        if (!statement) {
            // SQLite numbers its values ?1, ?2...: the same order as $1, $2...
            std::string text = sqlText(which, false);
            // Replaces each '$' without regard to quotes, so statement texts may use it only for
            // placeholders.
            for (char& c : text) {
                if (c == '$')
                    c = '?';
            }
            if (sqlite3_prepare_v3(db_, text.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &statement,
                                   nullptr) != SQLITE_OK) {
                throw std::runtime_error(std::string("database: ") + sqlite3_errmsg(db_));
            }
        }
        return statement;
    }

    // Runs fixed text with no values (pragmas, transactions and the schema).
    void plain(const std::string& sql) {
        char* error = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            const std::string why = error ? error : "unknown error";
            sqlite3_free(error);
            throw std::runtime_error("database: " + why);
        }
    }

    int schemaVersion() {
        int version = 0;
        sqlite3_exec(
            db_, "SELECT version FROM schema_version",
            [](void* out, int, char** values, char**) {
                *static_cast<int*>(out) = values[0] ? std::atoi(values[0]) : 0;
                return 0;
            },
            &version, nullptr);
        return version;
    }

    void upgradeSchema() {
        // The lock covers the version check as well as the steps: a second process opening the
        // file waits, then finds the new version and repeats nothing.
        plain("BEGIN IMMEDIATE");
        try {
            plain("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
            const int found = schemaVersion();
            if (found > kSchemaVersion) {
                throw std::runtime_error("the database has schema version " +
                                         std::to_string(found) + ", newer than this server's " +
                                         std::to_string(kSchemaVersion));
            }
            // A new database has no version row and counts as 0, so steps 1 to 5 run; one found at
            // 3 gets 4 and 5.
            for (int version = found + 1; version <= kSchemaVersion; ++version) {
                for (const std::string& step : schemaSteps(version, false)) plain(step);
            }
            plain("DELETE FROM schema_version");
            plain("INSERT INTO schema_version (version) VALUES (" + std::to_string(kSchemaVersion) +
                  ")");
        } catch (...) {
            plain("ROLLBACK");
            throw;
        }
        plain("COMMIT");
    }

    sqlite3* db_ = nullptr;
    std::array<sqlite3_stmt*, static_cast<std::size_t>(Sql::Count)> prepared_{};
    int depth_ = 0;
};

}  // namespace

std::unique_ptr<GameStore> openSqliteStore(const std::string& path) {
    return std::make_unique<SqliteStore>(path);
}

}  // namespace quill::server
