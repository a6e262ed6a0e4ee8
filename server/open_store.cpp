// SPDX-License-Identifier: MIT
#include <stdexcept>

#include "server/sqlite_store.h"
#include "server/store.h"

namespace quill::server {

std::unique_ptr<GameStore> openStore(const std::string& database) {
    if (database.rfind("postgresql://", 0) == 0 || database.rfind("postgres://", 0) == 0) {
        throw std::runtime_error("this server was built without PostgreSQL");
    }
    return openSqliteStore(database);
}

}  // namespace quill::server
