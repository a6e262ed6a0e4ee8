// SPDX-License-Identifier: MIT
#include "server/node_bus.h"

#include <unistd.h>

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <pqxx/pqxx>

#include "server/limits.h"
#include "server/log.h"

namespace quill::server {
namespace {

// The channel every node listens on.
constexpr const char* kChannel = "quillmere";
// Said on the channel by a node back on the database after it could not tell
// some events: every other node reads its games again. The hub's events
// begin with a node's name, so none reads as this.
constexpr const char* kCatchUp = "catch-up";

class LoneNodeBus : public NodeBus {
public:
    void publish(const std::string&) override {}
    void onEvent(std::function<void(const std::string&)>) override {}
    void onCatchUp(std::function<void()>) override {}
    void stop() override {}
};

// LISTEN on a connection of its own, watched by the node's own loop; NOTIFY
// through a second one. When either breaks (the database restarted, say),
// both are made again with pauses between tries, and the node reads its
// games again: events sent while it was away never reached it.
class PostgresBus : public NodeBus {
public:
    PostgresBus(boost::asio::io_context& io, const std::string& address)
        : address_(address), socket_(io), retry_(io) {
        connect();  // a database out of reach at start-up stops the node
        watch();
    }

    ~PostgresBus() override { disconnect(); }

    // Never throws: the change is in the store already, and an event that
    // cannot be told is made up for by a catch-up once the bus is back.
    void publish(const std::string& event) override {
        if (!up_) {
            missed_ = true;
            return;
        }
        try {
            pqxx::nontransaction work(*publishing_);
            work.exec_prepared("notify", kChannel, event);
        } catch (const std::exception& error) {
            missed_ = true;
            lost(error.what());
        }
    }

    void onEvent(std::function<void(const std::string&)> handler) override {
        handler_ = std::move(handler);
    }

    void onCatchUp(std::function<void()> handler) override { catchUp_ = std::move(handler); }

    void stop() override {
        stopped_ = true;
        retry_.cancel();
        boost::system::error_code ignored;
        socket_.cancel(ignored);
    }

private:
    struct Receiver : pqxx::notification_receiver {
        Receiver(pqxx::connection& connection, PostgresBus& bus)
            : pqxx::notification_receiver(connection, kChannel), bus_(bus) {}
        void operator()(const std::string& payload, int sender) override {
            bus_.heard(payload, sender);
        }
        PostgresBus& bus_;
    };

    void heard(const std::string& payload, int sender) {
        if (payload != kCatchUp) {
            if (handler_)
                handler_(payload);
        } else if (catchUp_ && !(publishing_ && sender == publishing_->backendpid())) {
            catchUp_();
        }
    }

    // Both connections and the LISTEN; throws when the database is out of reach.
    void connect() {
        listening_ = std::make_unique<pqxx::connection>(address_);
        receiver_ = std::make_unique<Receiver>(*listening_, *this);
        listening_->get_notifs();  // LISTEN takes effect
        publishing_ = std::make_unique<pqxx::connection>(address_);
        publishing_->prepare("notify", "SELECT pg_notify($1, $2)");
        // A copy of the descriptor: libpq closes its own when the connection breaks.
        socket_.assign(::dup(listening_->sock()));
        up_ = true;
    }

    void disconnect() {
        up_ = false;
        ++generation_;
        boost::system::error_code ignored;
        socket_.close(ignored);
        receiver_.reset();
        listening_.reset();
        publishing_.reset();
    }

    void watch() {
        socket_.async_wait(boost::asio::posix::stream_descriptor::wait_read,
                           [this, generation = generation_](const boost::system::error_code& ec) {
                               if (!ec && !stopped_ && up_ && generation == generation_)
                                   readable();
                           });
    }

    void readable() {
        try {
            listening_->get_notifs();
            // A connection at its end stays readable: it must not be waited on again.
            if (!listening_->is_open())
                throw pqxx::broken_connection("the listening connection ended");
        } catch (const std::exception& error) {
            return lost(error.what());
        }
        if (up_)
            watch();
    }

    // Said once per outage; the connections are made again after a pause,
    // from a handler of their own (this may run inside a handler of theirs).
    void lost(const std::string& why) {
        if (!up_)
            return;
        up_ = false;
        logLine("bus: lost the database, reconnecting: " + why);
        pause_ = kBusRetryShortest;
        retryLater();
    }

    void retryLater() {
        retry_.expires_after(pause_);
        retry_.async_wait([this](const boost::system::error_code& ec) {
            if (ec || stopped_)
                return;
            disconnect();
            const bool toldLate = missed_;
            try {
                connect();
                if (missed_) {
                    pqxx::nontransaction work(*publishing_);
                    work.exec_prepared("notify", kChannel, kCatchUp);
                    missed_ = false;
                }
            } catch (const std::exception&) {
                disconnect();
                pause_ = std::min(pause_ * 2, kBusRetryLongest);
                return retryLater();
            }
            logLine(toldLate ? "bus: back on the database; the other nodes catch up"
                             : "bus: back on the database");
            watch();
            if (catchUp_)
                catchUp_();
        });
    }

    std::string address_;
    std::unique_ptr<pqxx::connection> listening_;
    std::unique_ptr<Receiver> receiver_;
    std::unique_ptr<pqxx::connection> publishing_;
    boost::asio::posix::stream_descriptor socket_;
    boost::asio::steady_timer retry_;
    std::chrono::milliseconds pause_ = kBusRetryShortest;
    std::function<void(const std::string&)> handler_;
    std::function<void()> catchUp_;
    bool up_ = false;
    bool missed_ = false;  // an event went untold while the bus was away
    bool stopped_ = false;
    int generation_ = 0;  // a wait from before a reconnect finds it changed
};

}  // namespace

std::unique_ptr<NodeBus> openBus(boost::asio::io_context& io, const std::string& database) {
    if (isPostgresAddress(database))
        return std::make_unique<PostgresBus>(io, database);
    return std::make_unique<LoneNodeBus>();
}

}  // namespace quill::server
