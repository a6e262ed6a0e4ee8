// SPDX-License-Identifier: MIT
#pragma once
// How nodes tell one another that something happened: the events of
// server/bus_event.h. On one node nothing needs telling; with PostgreSQL the
// events go through NOTIFY, and the store stays the source of truth (an
// event only says "game G changed", or carries a drag, which is never
// stored).

#include "server/bus_event.h"

namespace quill::server {

class Bus {
public:
    virtual ~Bus() = default;
    // Never waits and never throws: an event that cannot be told is made up
    // for by a catch-up.
    virtual void publish(const BusEvent& event) = 0;
};

}  // namespace quill::server
