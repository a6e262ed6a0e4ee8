// SPDX-License-Identifier: MIT
#include "server/node_bus.h"

#include <stdexcept>

#include <boost/asio/io_context.hpp>

namespace quill::server {
namespace {

class LoneNodeBus : public NodeBus {
public:
    void publish(const std::string&) override {}
    void onEvent(std::function<void(const std::string&)>) override {}
    void stop() override {}
};

}  // namespace

bool isPostgresAddress(const std::string& database) {
    return database.rfind("postgresql://", 0) == 0 || database.rfind("postgres://", 0) == 0;
}

std::unique_ptr<NodeBus> openBus(boost::asio::io_context&, const std::string& database) {
    if (isPostgresAddress(database)) throw std::runtime_error("this server was built without PostgreSQL");
    return std::make_unique<LoneNodeBus>();
}

}  // namespace quill::server
