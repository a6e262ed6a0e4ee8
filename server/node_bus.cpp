// SPDX-License-Identifier: MIT
#include "server/node_bus.h"

#include <unistd.h>

#include <algorithm>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <pqxx/pqxx>
#include <thread>

#include "server/bus_outbox.h"
#include "server/limits.h"
#include "server/log.h"

namespace quill::server {
namespace {

namespace asio = boost::asio;

// The channel every node listens on.
constexpr const char* kChannel = "quillmere";

// The bus of a lone node: nobody else to tell.
class LoneBus : public NodeBus {
public:
    void publish(const BusEvent&) override {}
    void onEvent(std::function<void(const std::string&)>) override {}
    void onCatchUp(std::function<void()>) override {}
    void stop() override {}
};

// LISTEN on a connection of its own and NOTIFY through a second one, both
// on the bus's own thread and loop; what it hears is handed to the node's
// socket thread. When either connection breaks (the database restarted,
// say), both are made again with pauses between tries, and the node reads
// its games again: events sent while it was away never reached it.
class PostgresBus : public NodeBus {
public:
    PostgresBus(asio::io_context& node, const std::string& address)
        : node_(node), address_(address), socket_(io_), retry_(io_), outbox_(kLongestBusQueue) {
        connect();  // a database out of reach at start-up stops the node
        watch();
        thread_ = std::thread([this] { io_.run(); });
    }

    // Tells what is still in the outbox, then stops the thread.
    ~PostgresBus() override {
        asio::post(io_, [this] {
            halt();
            flush();
        });
        keepRunning_.reset();
        thread_.join();
        disconnect();
    }

    // On the socket thread; never waits and never throws: the change is in
    // the store already, and an event that cannot be told is made up for by
    // a catch-up once the bus is back.
    void publish(const BusEvent& event) override {
        if (outbox_.put(event) == BusOutbox::Put::First)
            asio::post(io_, [this] { flush(); });
    }

    void onEvent(std::function<void(const std::string&)> handler) override {
        handler_ = std::move(handler);
    }

    void onCatchUp(std::function<void()> handler) override { catchUp_ = std::move(handler); }

    void stop() override {
        asio::post(io_, [this] { halt(); });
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

    // Everything below runs on the bus's thread.

    void heard(const std::string& payload, int sender) {
        const auto event = decodeBusEvent(payload);
        if (!event)
            return;
        if (!std::holds_alternative<CatchUp>(*event)) {
            asio::post(node_, [this, payload] {
                if (handler_)
                    handler_(payload);
            });
        } else if (!(publishing_ && sender == publishing_->backendpid())) {
            catchUp();
        }
    }

    void catchUp() {
        asio::post(node_, [this] {
            if (catchUp_)
                catchUp_();
        });
    }

    void halt() {
        stopped_ = true;
        retry_.cancel();
        boost::system::error_code ignored;
        socket_.cancel(ignored);
    }

    void flush() {
        bool dropped = false;
        for (const std::string& text : outbox_.take(dropped)) notify(text);
        if (dropped)
            missed_ = true;
    }

    void notify(const std::string& text) {
        if (!up_) {
            missed_ = true;
            return;
        }
        try {
            pqxx::nontransaction work(*publishing_);
            work.exec_prepared("notify", kChannel, text);
        } catch (const std::exception& error) {
            missed_ = true;
            lost(error.what());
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
        if (stopped_)
            return;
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
                    work.exec_prepared("notify", kChannel, encodeBusEvent(CatchUp{}));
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
            catchUp();
        });
    }

    asio::io_context& node_;
    asio::io_context io_{1};  // the bus's own loop
    asio::executor_work_guard<asio::io_context::executor_type> keepRunning_ =
        asio::make_work_guard(io_);
    std::thread thread_;
    std::string address_;
    std::unique_ptr<pqxx::connection> listening_;
    std::unique_ptr<Receiver> receiver_;
    std::unique_ptr<pqxx::connection> publishing_;
    boost::asio::posix::stream_descriptor socket_;
    boost::asio::steady_timer retry_;
    std::chrono::milliseconds pause_ = kBusRetryShortest;
    BusOutbox outbox_;
    // Set before the node's loop runs; called only on it.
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
    return std::make_unique<LoneBus>();
}

}  // namespace quill::server
