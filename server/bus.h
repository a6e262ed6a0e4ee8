// SPDX-License-Identifier: MIT
#pragma once
// How nodes tell one another that something happened: short text events.
// On one node nothing needs telling; with PostgreSQL the events go through
// NOTIFY, and the store stays the source of truth (an event only says
// "game G changed", or carries a drag, which is never stored).

#include <string>

namespace quill::server {

class Bus {
public:
    virtual ~Bus() = default;
    virtual void publish(const std::string& event) = 0;
};

// The bus of a lone node: nobody else to tell.
class LoneBus : public Bus {
public:
    void publish(const std::string&) override {}
};

}  // namespace quill::server
