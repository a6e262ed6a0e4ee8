// SPDX-License-Identifier: MIT
#pragma once
// One line per connection event on standard error.

#include <string>

namespace quill::server {

void logLine(const std::string& line);

}  // namespace quill::server
