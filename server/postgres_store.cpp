// SPDX-License-Identifier: MIT
#include "server/postgres_store.h"

#include <chrono>
#include <memory>
#include <optional>
#include <pqxx/pqxx>

#include "server/limits.h"
#include "server/sql_store.h"

namespace quill::server {
namespace {

std::string statementName(Sql which) {
    return "q" + std::to_string(static_cast<int>(which));
}

// One connection, made again when it breaks (the database restarted, say):
// the call that finds it broken fails, a later one gets a new connection.
class PostgresStore : public SqlStore {
public:
    explicit PostgresStore(const std::string& address)
        : address_(address), db_(std::make_unique<pqxx::connection>(address)) {
        upgradeSchema();
        prepareAll(*db_);
    }

    // Back from an outage, the other nodes had no way to renew their leases
    // either: they get a lease time to do it before any of them is judged gone.
    std::vector<GameId> sweep(std::int64_t now, std::int64_t graceMs) override {
        if (std::chrono::steady_clock::now() < sweepFrom_)
            return {};
        return SqlStore::sweep(now, graceMs);
    }

    std::optional<std::int64_t> databaseTime() override {
        return std::stoll(run(Sql::DatabaseClock, {}).rows.at(0).at(0).value_or("0"));
    }

protected:
    SqlResult run(Sql which, const std::vector<SqlParam>& params) override {
        std::vector<std::string> values;
        for (const SqlParam& param : params) {
            if (const auto* number = std::get_if<std::int64_t>(&param)) {
                values.push_back(std::to_string(*number));
            } else {
                values.push_back(std::get<std::string>(param));
            }
        }
        pqxx::result rows;
        try {
            if (work_) {
                rows = work_->exec_prepared(statementName(which),
                                            pqxx::prepare::make_dynamic_params(values));
            } else {
                // A statement on its own commits by itself: one round trip, no BEGIN and COMMIT.
                pqxx::nontransaction single(connection());
                rows = single.exec_prepared(statementName(which),
                                            pqxx::prepare::make_dynamic_params(values));
            }
        } catch (const pqxx::unique_violation& error) {
            throw UniqueViolation(error.what());
        }
        SqlResult result;
        result.changed = static_cast<std::int64_t>(rows.affected_rows());
        for (const auto& row : rows) {
            SqlRow out;
            for (const auto& field : row) {
                if (field.is_null()) {
                    out.emplace_back();
                } else {
                    out.emplace_back(std::string(field.c_str(), field.size()));
                }
            }
            result.rows.push_back(std::move(out));
        }
        return result;
    }

    void transaction(const std::function<void()>& body) override {
        if (work_) {
            body();
            return;
        }
        work_.emplace(connection());
        try {
            body();
            work_->commit();
        } catch (...) {
            work_.reset();
            throw;
        }
        work_.reset();
    }

private:
    static void prepareAll(pqxx::connection& db) {
        for (int i = 0; i < static_cast<int>(Sql::Count); ++i) {
            db.prepare(statementName(static_cast<Sql>(i)), sqlText(static_cast<Sql>(i), true));
        }
    }

    // The open connection, or a new one; no more than one try per retry
    // interval, so a database that is down is not called in a loop.
    pqxx::connection& connection() {
        if (db_ && db_->is_open())
            return *db_;
        db_.reset();
        const auto now = std::chrono::steady_clock::now();
        if (now < nextTry_)
            throw pqxx::broken_connection("the database is out of reach; trying again shortly");
        nextTry_ = now + kStoreRetryInterval;
        auto fresh = std::make_unique<pqxx::connection>(address_);
        prepareAll(*fresh);
        db_ = std::move(fresh);
        sweepFrom_ = std::chrono::steady_clock::now() + kLeaseTime;
        return *db_;
    }

    void upgradeSchema() {
        pqxx::work work(*db_);
        // One server upgrades at a time; the others wait here, then find it done.
        work.exec("SELECT pg_advisory_xact_lock(2715)");
        work.exec("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
        const pqxx::result found = work.exec("SELECT version FROM schema_version");
        const int version = found.empty() ? 0 : found[0][0].as<int>();
        if (version > kSchemaVersion) {
            throw std::runtime_error("the database has schema version " + std::to_string(version) +
                                     ", newer than this server's " +
                                     std::to_string(kSchemaVersion));
        }
        for (int step = version + 1; step <= kSchemaVersion; ++step) {
            for (const std::string& statement : schemaSteps(step, true)) work.exec(statement);
        }
        work.exec("DELETE FROM schema_version");
        work.exec_params("INSERT INTO schema_version (version) VALUES ($1)", kSchemaVersion);
        work.commit();
    }

    std::string address_;
    std::unique_ptr<pqxx::connection> db_;  // none while the database is out of reach
    std::chrono::steady_clock::time_point nextTry_;
    std::chrono::steady_clock::time_point sweepFrom_;
    std::optional<pqxx::work> work_;
};

}  // namespace

std::unique_ptr<GameStore> openPostgresStore(const std::string& address) {
    return std::make_unique<PostgresStore>(address);
}

}  // namespace quill::server
