// SPDX-License-Identifier: MIT
#include "server/node_bus.h"

#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <pqxx/pqxx>

#include "server/log.h"

namespace quill::server {
namespace {

// The channel every node listens on.
constexpr const char* kChannel = "quillmere";

class LoneNodeBus : public NodeBus {
public:
    void publish(const std::string&) override {}
    void onEvent(std::function<void(const std::string&)>) override {}
    void stop() override {}
};

// LISTEN on a connection of its own, watched by the node's own loop; NOTIFY
// through a second one.
class PostgresBus : public NodeBus {
public:
    PostgresBus(boost::asio::io_context& io, const std::string& address)
        : listening_(address), publishing_(address), receiver_(listening_, *this), socket_(io) {
        publishing_.prepare("notify", "SELECT pg_notify($1, $2)");
        listening_.get_notifs();  // LISTEN takes effect
        socket_.assign(::dup(listening_.sock()));
        wait();
    }

    void publish(const std::string& event) override {
        pqxx::nontransaction work(publishing_);
        work.exec_prepared("notify", kChannel, event);
    }

    void onEvent(std::function<void(const std::string&)> handler) override {
        handler_ = std::move(handler);
    }

    void stop() override {
        stopped_ = true;
        boost::system::error_code ignored;
        socket_.cancel(ignored);
    }

private:
    struct Receiver : pqxx::notification_receiver {
        Receiver(pqxx::connection& connection, PostgresBus& bus)
            : pqxx::notification_receiver(connection, kChannel), bus_(bus) {}
        void operator()(const std::string& payload, int) override {
            if (bus_.handler_)
                bus_.handler_(payload);
        }
        PostgresBus& bus_;
    };

    void wait() {
        socket_.async_wait(boost::asio::posix::stream_descriptor::wait_read,
                           [this](const boost::system::error_code& ec) {
                               if (ec || stopped_)
                                   return;
                               try {
                                   listening_.get_notifs();
                               } catch (const std::exception& error) {
                                   logLine(std::string("bus error: ") + error.what());
                               }
                               wait();
                           });
    }

    pqxx::connection listening_;
    pqxx::connection publishing_;
    Receiver receiver_;
    boost::asio::posix::stream_descriptor socket_;
    std::function<void(const std::string&)> handler_;
    bool stopped_ = false;
};

}  // namespace

std::unique_ptr<NodeBus> openBus(boost::asio::io_context& io, const std::string& database) {
    if (isPostgresAddress(database))
        return std::make_unique<PostgresBus>(io, database);
    return std::make_unique<LoneNodeBus>();
}

}  // namespace quill::server
