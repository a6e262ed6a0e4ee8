// SPDX-License-Identifier: MIT
#include "server/node_bus.h"
#include "server/postgres_store.h"
#include "server/sqlite_store.h"
#include "server/store.h"

namespace quill::server {

// Picks the store by the value's prefix alone, so whatever does not begin with one of the two
// lower-case PostgreSQL schemes is opened as an SQLite file.
std::unique_ptr<GameStore> openStore(const std::string& database) {
    if (isPostgresAddress(database))
        return openPostgresStore(database);
    return openSqliteStore(database);
}

bool isPostgresAddress(const std::string& database) {
    return database.rfind("postgresql://", 0) == 0 || database.rfind("postgres://", 0) == 0;
}

}  // namespace quill::server
