// SPDX-License-Identifier: MIT
#pragma once
// The store for many nodes: one PostgreSQL database they all share.

#include <memory>
#include <string>

#include "server/store.h"

namespace quill::server {

// `address` is a libpq connection URI, "postgresql://user@host:port/database".
std::unique_ptr<GameStore> openPostgresStore(const std::string& address);

}  // namespace quill::server
