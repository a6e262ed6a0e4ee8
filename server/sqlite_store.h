// SPDX-License-Identifier: MIT
#pragma once
// The embedded store: one SQLite file, for a server on one machine with no set-up.

#include <memory>
#include <string>

#include "server/store.h"

namespace quill::server {

std::unique_ptr<GameStore> openSqliteStore(const std::string& path);

}  // namespace quill::server
