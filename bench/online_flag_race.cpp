// SPDX-License-Identifier: MIT
// The flag race: a move that comes just before its side's time runs out,
// while the node's flag check and another node's sweep run at once on the
// store's real worker threads. Two hubs on one SQLite file, on a clock the
// benchmark moves; each round a fresh game on 0.25+0, both first moves made,
// then White's third move arrives a millisecond before its time is out (the
// lag allowance never claimed), the clock jumps past the flag, this node
// checks its flags and the other sweeps. The move either waits behind
// another message of White's (a draw offer with the store) or is with the
// store itself. No round may lose the move; every tenth round Black then
// stays silent, and its flag must still fall.
//   online_flag_race [--rounds=1000]

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <random>
#include <string>

#include "server/hub.h"
#include "server/limits.h"
#include "server/sqlite_store.h"
#include "server/store_work.h"

namespace {

using namespace quill;
using namespace quill::server;
using namespace std::chrono_literals;

// What the store's workers post back, run on this thread as a node's socket
// thread runs it.
class Posted {
public:
    void post(std::function<void()> then) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            queue_.push_back(std::move(then));
        }
        wake_.notify_one();
    }
    // Runs what comes until `done`, or for at most `patience`.
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds patience = 5s) {
        const auto end = std::chrono::steady_clock::now() + patience;
        while (!done()) {
            std::unique_lock<std::mutex> lock(mutex_);
            if (!wake_.wait_until(lock, end, [this] { return !queue_.empty(); }))
                return false;
            auto next = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            next();
        }
        return true;
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
};

// A player's connection that keeps what it hears.
class Player : public Connection {
public:
    explicit Player(std::uint64_t number) : number_(number) {}
    void send(const std::string& text) override {
        if (auto message = online::decodeServerMessage(text))
            heard.push_back(*message);
    }
    void close(bool) override {}
    void greeted() override {}
    std::uint64_t number() const override { return number_; }
    const std::string& address() const override { return address_; }

    template <typename M>
    const M* last() const {
        for (auto it = heard.rbegin(); it != heard.rend(); ++it) {
            if (const M* found = std::get_if<M>(&*it))
                return found;
        }
        return nullptr;
    }
    std::deque<online::ServerMessage> heard;

private:
    std::uint64_t number_;
    std::string address_ = "192.0.2.1";
};

class NoBus : public Bus {
public:
    void publish(const BusEvent&) override {}
};

struct Node {
    Node(const std::string& file, const std::string& name, const std::atomic<std::int64_t>& clock,
         Posted& posted)
        : work([&file] { return openSqliteStore(file); }, kStoreWorkers, kLongestStoreQueue,
               [&posted](std::function<void()> then) { posted.post(std::move(then)); }),
          hub(work, bus, HubSettings{name, 60'000, 1'000'000}, [&clock] { return clock.load(); }) {}
    StoreWorkers work;
    NoBus bus;
    Hub hub;
};

[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "online_flag_race: %s\n", why.c_str());
    std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 1000;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--rounds=", 0) == 0)
            rounds = std::stoi(arg.substr(9));
        else
            fail("usage: online_flag_race [--rounds=N]");
    }
    const auto folder = std::filesystem::temp_directory_path() /
                        ("quillmere-flag-race-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string file = (folder / "games.db").string();
    openSqliteStore(file);  // the schema, made once before the workers open it

    std::atomic<std::int64_t> clock{1'700'000'000'000};
    Posted posted;
    Node here(file, "here", clock, posted), there(file, "there", clock, posted);
    const online::TimeControl quick{std::chrono::seconds(15), std::chrono::seconds(0)};
    std::mt19937 random(2026);
    std::uint64_t numbered = 0;
    int lost = 0, behind = 0, withTheStore = 0, flagged = 0, silentFlags = 0;
    const auto started = std::chrono::steady_clock::now();

    // Both nodes renew their leases, and sweep, as each does every second;
    // the ticks are answered before the clock moves on.
    auto tick = [&] {
        for (Node* node : {&here, &there}) node->hub.tick();
        if (!posted.runUntil([&] { return !here.hub.ticking() && !there.hub.ticking(); }))
            fail("a tick was never answered");
    };
    // The clock moves to `until` a few seconds at a time, the nodes ticking
    // on the way: neither looks stalled to the other.
    auto pass = [&](std::int64_t until) {
        while (clock + 3'000 < until) {
            clock += 3'000;
            tick();
        }
        clock = until;
        tick();
    };
    for (int round = 0; round < rounds; ++round) {
        pass(clock + 60'000);
        Player white(++numbered), black(++numbered);
        here.hub.opened(white);
        here.hub.opened(black);
        here.hub.onMessage(white, online::Hello{});
        here.hub.onMessage(black, online::Hello{});
        here.hub.onMessage(white, online::Create{online::SideChoice::White, quick});
        if (!posted.runUntil([&] { return white.last<online::Seated>() != nullptr; }))
            fail("no seat for White");
        here.hub.onMessage(black, online::Join{*white.last<online::Seated>()->code});
        if (!posted.runUntil([&] { return black.last<online::Start>() != nullptr; }))
            fail("no start");
        for (const auto& [player, ply, move] :
             {std::tuple{&white, 1, "a9-a1"}, std::tuple{&black, 2, "e5-e4"}}) {
            here.hub.onMessage(*player, online::MoveRequest{ply, move});
            if (!posted.runUntil([&, ply = ply] {
                    const auto* made = black.last<online::MoveMade>();
                    return made && made->ply == ply && white.last<online::MoveMade>() &&
                           white.last<online::MoveMade>()->ply == ply;
                })) {
                fail("first moves not made");
            }
        }
        // White has 15 s from Black's move (its recording, a moment after `turn`).
        const std::int64_t turn = clock;
        pass(turn + quick.base.count() - 1);
        const bool waitsBehind = random() % 2 == 0;
        if (waitsBehind) {
            here.hub.onMessage(white, online::Offer{online::OfferKind::Draw});
            ++behind;
        } else {
            ++withTheStore;
        }
        here.hub.onMessage(white, online::MoveRequest{3, "c9-c1"});
        clock = turn + quick.base.count() + online::kMostLagPerMove.count() + 2;
        here.hub.checkFlags();
        there.hub.tick();
        const bool answered = posted.runUntil([&] {
            const auto* made = black.last<online::MoveMade>();
            const auto* refused = white.last<online::Error>();
            return (made && made->ply == 3) || (refused && refused->ply == 3);
        });
        if (!answered)
            fail("the move was never answered");
        const auto* made = black.last<online::MoveMade>();
        if (!(made && made->ply == 3) || white.last<online::End>())
            ++lost;
        if (round % 10 == 0) {
            // Black stays silent: its flag falls all the same.
            pass(clock + quick.base.count() + online::kMostLagPerMove.count() + 100);
            here.hub.checkFlags();
            if (posted.runUntil([&] { return black.last<online::End>() != nullptr; }))
                ++flagged;
            ++silentFlags;
        }
        here.hub.closed(white);
        here.hub.closed(black);
        posted.runUntil([] { return false; }, 20ms);  // what the goings still post
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("%-52s %10s %10s\n", "flag race", "figure", "target");
    std::printf("%-52s %10d %10s\n", "rounds: a move 1 ms in time, the flag checked", rounds, "");
    std::printf("%-52s %10d %10s\n", "  its move behind the mover's draw offer", behind, "");
    std::printf("%-52s %10d %10s\n", "  its move with the store", withTheStore, "");
    std::printf("%-52s %10d %10s\n", "in-time moves lost to the flag", lost, "0");
    std::printf("%-52s %10d %10d\n", "silent sides flagged", flagged, silentFlags);
    std::printf("%-52s %10.1f %10s\n", "seconds", seconds, "");
    std::filesystem::remove_all(folder);
    return lost == 0 && flagged == silentFlags ? 0 : 1;
}
