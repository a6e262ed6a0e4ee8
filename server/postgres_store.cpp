// SPDX-License-Identifier: MIT
#include "server/postgres_store.h"

#include <optional>
#include <pqxx/pqxx>

#include "server/sql_store.h"

namespace quill::server {
namespace {

std::string statementName(Sql which) {
    return "q" + std::to_string(static_cast<int>(which));
}

class PostgresStore : public SqlStore {
public:
    explicit PostgresStore(const std::string& address) : db_(address) {
        upgradeSchema();
        for (int i = 0; i < static_cast<int>(Sql::Count); ++i) {
            db_.prepare(statementName(static_cast<Sql>(i)), sqlText(static_cast<Sql>(i), true));
        }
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
                pqxx::nontransaction single(db_);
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
        work_.emplace(db_);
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
    void upgradeSchema() {
        pqxx::work work(db_);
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

    pqxx::connection db_;
    std::optional<pqxx::work> work_;
};

}  // namespace

std::unique_ptr<GameStore> openPostgresStore(const std::string& address) {
    return std::make_unique<PostgresStore>(address);
}

}  // namespace quill::server
