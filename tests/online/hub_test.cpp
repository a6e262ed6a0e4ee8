// SPDX-License-Identifier: MIT
// The hub without a network: connections that are plain objects, a store
// on an SQLite file that can be made to fail, a clock the test moves, and
// nodes whose events reach one another only when the test passes them on.
// The cases are a bad day's: the store failing at each step of a player's
// going, a node that stalls past its lease, node clocks that disagree, and
// one address creating games as fast as it can.

#include "server/hub.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

#include "server/sqlite_store.h"

namespace quill::server::testing {
namespace {

using namespace online;

// A connection that keeps what it was sent.
class FakeConnection : public Connection {
public:
    FakeConnection(std::uint64_t number, std::string address)
        : number_(number), address_(std::move(address)) {}
    void send(const std::string& text) override {
        if (closed)
            return;
        const auto message = decodeServerMessage(text);
        ASSERT_TRUE(message) << text;
        inbox.push_back(*message);
    }
    void close(bool) override { closed = true; }
    void greeted() override {}
    std::uint64_t number() const override { return number_; }
    const std::string& address() const override { return address_; }

    // Takes every message of type M that came, in order, and leaves the others.
    template <typename M>
    std::vector<M> take() {
        std::vector<M> found;
        std::deque<ServerMessage> rest;
        for (ServerMessage& message : inbox) {
            if (const M* m = std::get_if<M>(&message)) {
                found.push_back(*m);
            } else {
                rest.push_back(std::move(message));
            }
        }
        inbox.swap(rest);
        return found;
    }

    std::deque<ServerMessage> inbox;
    bool closed = false;

private:
    std::uint64_t number_;
    std::string address_;
};

// Each store method the hub calls once a game is under way.
enum class Call {
    CreateGame,
    JoinByCode,
    Game,
    MovesAfter,
    ReleaseSeat,
    RetakeSeat,
    RenewNode,
    DatabaseTime,
    Sweep,
    Forget,
    DropNode,
    Count
};

const char* callName(Call call) {
    static const char* names[] = {
        "createGame", "joinByCode",   "game",  "movesAfter",           "releaseSeat", "retakeSeat",
        "renewNode",  "databaseTime", "sweep", "forgetUnstartedGames", "dropNode"};
    return names[static_cast<int>(call)];
}

// The real store, but the chosen call fails on its nth use from the moment
// it is armed; and, if told, a database clock of the test's.
class FaultyStore : public GameStore {
public:
    explicit FaultyStore(std::unique_ptr<GameStore> inner) : inner_(std::move(inner)) {}

    void failOn(Call call, int nth) {
        armed_ = call;
        left_ = nth;
    }
    std::function<std::int64_t()> databaseClock;

    GameId createGame(Side creator, const std::optional<std::string>& code, Audience audience,
                      const online::TimeControl& control, const std::string& hash,
                      const SeatHolder& holder, std::int64_t now) override {
        fault(Call::CreateGame);
        return inner_->createGame(creator, code, audience, control, hash, holder, now);
    }
    std::optional<SeatGrant> joinByCode(const std::string& code, const std::string& hash,
                                        const SeatHolder& holder, std::int64_t now) override {
        fault(Call::JoinByCode);
        return inner_->joinByCode(code, hash, holder, now);
    }
    std::optional<SeatGrant> joinSeek(const online::TimeControl& control, const std::string& hash,
                                      const SeatHolder& holder, std::int64_t now) override {
        return inner_->joinSeek(control, hash, holder, now);
    }
    std::optional<Side> seatOf(GameId game, const std::string& hash) override {
        return inner_->seatOf(game, hash);
    }
    std::optional<GameView> game(GameId game) override {
        fault(Call::Game);
        return inner_->game(game);
    }
    std::vector<MoveRecord> movesAfter(GameId game, int ply) override {
        fault(Call::MovesAfter);
        return inner_->movesAfter(game, ply);
    }
    std::vector<ListedGame> listedGames(int most) override { return inner_->listedGames(most); }
    Judgement submitMove(GameId game, Side side, int ply, const std::string& move, std::int64_t lag,
                         const MoveTimes& times) override {
        return inner_->submitMove(game, side, ply, move, lag, times);
    }
    OfferVerdict offerDraw(GameId game, Side side, std::int64_t now) override {
        return inner_->offerDraw(game, side, now);
    }
    OfferVerdict declineDraw(GameId game, Side side) override {
        return inner_->declineDraw(game, side);
    }
    OfferVerdict offerRematch(GameId game, Side side, std::int64_t now) override {
        return inner_->offerRematch(game, side, now);
    }
    OfferVerdict declineRematch(GameId game, Side side) override {
        return inner_->declineRematch(game, side);
    }
    std::optional<SeatGrant> takeRematchSeat(GameId game, Side side, const std::string& hash,
                                             const SeatHolder& holder, std::int64_t now) override {
        return inner_->takeRematchSeat(game, side, hash, holder, now);
    }
    bool flagGame(GameId game, std::int64_t now,
                  const std::optional<std::string>& flagger) override {
        return inner_->flagGame(game, now, flagger);
    }
    bool endGame(GameId game, const Outcome& outcome, std::int64_t now) override {
        return inner_->endGame(game, outcome, now);
    }
    void holdSeat(GameId game, Side side, const SeatHolder& holder) override {
        inner_->holdSeat(game, side, holder);
    }
    bool retakeSeat(GameId game, Side side, const SeatHolder& holder) override {
        fault(Call::RetakeSeat);
        return inner_->retakeSeat(game, side, holder);
    }
    void releaseSeat(GameId game, Side side, const SeatHolder& holder,
                     std::int64_t deadline) override {
        fault(Call::ReleaseSeat);
        inner_->releaseSeat(game, side, holder, deadline);
    }
    bool renewNode(const std::string& node, std::int64_t until, std::int64_t now) override {
        fault(Call::RenewNode);
        return inner_->renewNode(node, until, now);
    }
    void dropNode(const std::string& node) override {
        fault(Call::DropNode);
        inner_->dropNode(node);
    }
    std::optional<std::int64_t> databaseTime() override {
        fault(Call::DatabaseTime);
        return databaseClock ? std::optional<std::int64_t>(databaseClock()) : std::nullopt;
    }
    std::vector<GameId> sweep(std::int64_t now, std::int64_t graceMs) override {
        fault(Call::Sweep);
        return inner_->sweep(now, graceMs);
    }
    std::int64_t forgetUnstartedGames(std::int64_t before) override {
        fault(Call::Forget);
        return inner_->forgetUnstartedGames(before);
    }

private:
    void fault(Call call) {
        if (call == armed_ && left_ > 0 && --left_ == 0)
            throw std::runtime_error(std::string("database: ") + callName(call) + " failed");
    }

    std::unique_ptr<GameStore> inner_;
    Call armed_ = Call::Count;
    int left_ = 0;
};

// Events between the test's nodes, held until the test delivers them.
class HeldBus : public Bus {
public:
    void publish(const BusEvent& event) override { held.push_back(encodeBusEvent(event)); }
    std::vector<std::string> held;
};

// A folder of database files for this run.
std::filesystem::path databaseFile() {
    static const std::filesystem::path folder = [] {
        auto path = std::filesystem::temp_directory_path() /
                    ("quillmere-hub-" + std::to_string(::getpid()));
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
        return path;
    }();
    static int count = 0;
    return folder / ("games-" + std::to_string(++count) + ".db");
}

constexpr std::int64_t kStart = 1'700'000'000'000;
constexpr std::int64_t kGrace = 10'000;

// A node of the test's: a hub on its own store connection to a shared file,
// whose store work runs at once.
struct Node {
    Node(const std::filesystem::path& file, std::string name, std::int64_t& clock,
         std::int64_t skew = 0)
        : store(openSqliteStore(file.string())),
          work(store),
          hub(work, bus, HubSettings{std::move(name), kGrace, 3},
              [&clock, skew] { return clock + skew; }) {}
    FaultyStore store;
    InlineStoreWork work;
    HeldBus bus;
    Hub hub;
};

// Passes every held event of `from` to `to`.
void deliver(Node& from, Node& to) {
    for (const std::string& event : from.bus.held) to.hub.onEvent(event);
    from.bus.held.clear();
}

class HubTest : public ::testing::Test {
protected:
    std::unique_ptr<FakeConnection> connect(Node& node, const std::string& address = "10.0.0.1") {
        auto connection = std::make_unique<FakeConnection>(++numbered, address);
        node.hub.opened(*connection);
        node.hub.onMessage(*connection, Hello{});
        EXPECT_EQ(connection->take<Welcome>().size(), 1u);
        return connection;
    }
    // White creates on `first`, Black joins on `second`: a game under way,
    // which others may watch when White lets them.
    void startGame(Node& first, FakeConnection& white, Node& second, FakeConnection& black,
                   bool watchable = false) {
        first.hub.onMessage(white, Create{SideChoice::White, kDefaultControl, watchable});
        const auto seated = white.take<Seated>();
        ASSERT_EQ(seated.size(), 1u);
        game = seated[0].game;
        second.hub.onMessage(black, Join{*seated[0].code});
        ASSERT_EQ(black.take<Seated>().size(), 1u);
        deliver(second, first);
        EXPECT_EQ(white.take<Start>().size(), 1u);
        EXPECT_EQ(black.take<Start>().size(), 1u);
    }
    // Moves the clock by `ms`, a step at a time, ticking the given nodes.
    void pass(std::int64_t ms, std::vector<Node*> ticking, std::int64_t step = 1000) {
        for (std::int64_t done = 0; done < ms; done += step) {
            clock += step;
            for (Node* node : ticking) node->hub.tick();
        }
    }

    std::int64_t clock = kStart;
    std::filesystem::path file = databaseFile();
    std::uint64_t numbered = 0;
    GameId game = 0;
};

// A message as the session hands it on: a store failure is answered
// "unavailable", and the client may send again.
void send(Node& node, FakeConnection& connection, const ClientMessage& message) {
    try {
        node.hub.onMessage(connection, message);
    } catch (const std::exception&) {
        connection.send(encode(ServerMessage(Error{"unavailable", std::nullopt})));
    }
}

// The store fails once, at one step from the game's opening to the node's
// shutdown; whatever the step, the players are seated (trying again when
// told "unavailable"), Black's connection is forgotten as it goes, its seat
// gets its whole grace, White is told and wins, and the node shuts down
// without touching the freed connection.
TEST_F(HubTest, AStoreFailingAtAnyStepLosesNeitherTheConnectionNorTheGrace) {
    for (const bool atTheDrop : {false, true}) {
        for (int c = 0; c < static_cast<int>(Call::Count); ++c) {
            for (int nth : {1, 2}) {
                const Call call = static_cast<Call>(c);
                SCOPED_TRACE(std::string(callName(call)) + " fails on call " + std::to_string(nth) +
                             (atTheDrop ? " after the drop" : ""));
                clock = kStart;
                file = databaseFile();
                Node node(file, "n1", clock);
                node.hub.tick();
                if (!atTheDrop)
                    node.store.failOn(call, nth);
                auto white = connect(node);
                auto black = connect(node);
                std::optional<std::string> code;
                for (int attempt = 0; attempt < 3 && !code; ++attempt) {
                    send(node, *white, Create{SideChoice::White});
                    for (const Seated& seated : white->take<Seated>()) {
                        game = seated.game;
                        code = seated.code;
                    }
                }
                ASSERT_TRUE(code);
                bool joined = false;
                for (int attempt = 0; attempt < 3 && !joined; ++attempt) {
                    send(node, *black, Join{*code});
                    joined = !black->take<Seated>().empty();
                }
                ASSERT_TRUE(joined);
                pass(1000, {&node});  // what the store could not tell at once
                EXPECT_EQ(white->take<Start>().size(), 1u);
                EXPECT_EQ(black->take<Start>().size(), 1u);

                if (atTheDrop)
                    node.store.failOn(call, nth);
                const std::int64_t dropped = clock;
                node.hub.closed(*black);
                black.reset();  // freed, as a session is
                EXPECT_EQ(node.hub.connections(), 1u);

                // Until the grace is out the game goes on; then White has won.
                pass(kGrace - 1000, {&node});
                auto view = openSqliteStore(file.string())->game(game);
                EXPECT_FALSE(view->ended);
                EXPECT_FALSE(view->black.held);
                EXPECT_EQ(view->black.deadline, dropped + kGrace);
                EXPECT_EQ(node.hub.pendingReleases(), 0u);
                const auto told = white->take<Opponent>();
                ASSERT_EQ(told.size(), 1u);
                EXPECT_FALSE(told[0].present);
                pass(3000, {&node});
                const auto ends = white->take<End>();
                ASSERT_EQ(ends.size(), 1u);
                EXPECT_EQ(ends[0].outcome, (Outcome{Result::White, EndCause::Abandoned}));

                node.hub.shutdown();
                EXPECT_TRUE(white->closed);
            }
        }
    }
}

// Node A holds both players and misses its ticks for longer than its lease;
// node B's sweep releases A's seats meanwhile. Back, A takes its seats back
// before anyone's grace runs out: nobody is told the opponent left, and the
// game goes on long past the grace.
TEST_F(HubTest, ANodeBackFromAStallKeepsItsPlayersGame) {
    Node a(file, "a", clock), b(file, "b", clock);
    a.hub.tick();
    b.hub.tick();
    auto white = connect(a);
    auto black = connect(a);
    startGame(a, *white, a, *black);
    // The first moves, so that only the clocks run (and not the first move's time).
    a.hub.onMessage(*white, MoveRequest{1, "a9-a1"});
    a.hub.onMessage(*black, MoveRequest{2, "e5-e4"});
    EXPECT_EQ(white->take<MoveMade>().size(), 2u);
    EXPECT_EQ(black->take<MoveMade>().size(), 2u);
    b.bus.held.clear();
    a.bus.held.clear();

    pass(7000, {&b});  // A is stopped
    EXPECT_FALSE(openSqliteStore(file.string())->game(game)->white.held);
    deliver(b, a);  // what A finds waiting when it runs again
    a.hub.tick();
    auto view = openSqliteStore(file.string())->game(game);
    EXPECT_TRUE(view->white.held && view->black.held);

    pass(3 * kGrace, {&a, &b});
    deliver(a, b);
    deliver(b, a);
    EXPECT_FALSE(openSqliteStore(file.string())->game(game)->ended);
    a.hub.onMessage(*white, MoveRequest{3, "c9-c1"});
    EXPECT_EQ(black->take<MoveMade>().size(), 1u);
    for (FakeConnection* player : {white.get(), black.get()}) {
        EXPECT_TRUE(player->take<Opponent>().empty());
        EXPECT_TRUE(player->take<End>().empty());
    }
}

// Node clocks ten seconds apart, on one database clock: leases and graces
// are compared on the database's, so B never finds A's lease run out.
TEST_F(HubTest, SkewedNodeClocksDoNotEndGames) {
    Node a(file, "a", clock), b(file, "b", clock, 10'000);
    for (Node* node : {&a, &b}) node->store.databaseClock = [this] { return clock; };
    a.hub.tick();
    b.hub.tick();
    auto white = connect(a);
    auto black = connect(b);
    startGame(a, *white, b, *black);
    pass(3 * kGrace, {&a, &b});
    deliver(a, b);
    deliver(b, a);
    const auto view = openSqliteStore(file.string())->game(game);
    EXPECT_TRUE(view->white.held && view->black.held);
    EXPECT_FALSE(view->ended);
    EXPECT_TRUE(white->take<Opponent>().empty());
    EXPECT_TRUE(black->take<Opponent>().empty());
}

// One address creates games as fast as it may; the rest wait for the minute.
TEST_F(HubTest, GamesCreatedPerAddressAreLimited) {
    Node node(file, "n1", clock);  // three games a minute
    node.hub.tick();
    auto hostile = connect(node, "192.0.2.7");
    auto other = connect(node, "192.0.2.8");
    std::vector<GameId> made;
    for (int i = 0; i < 3; ++i) {
        node.hub.onMessage(*hostile, i == 2 ? ClientMessage(Seek{}) : Create{});
        const auto seated = hostile->take<Seated>();
        ASSERT_EQ(seated.size(), 1u);
        made.push_back(seated[0].game);
        node.hub.onMessage(*hostile, Leave{});
        EXPECT_EQ(hostile->take<End>().size(), 1u);
    }
    struct Case {
        ClientMessage message;
        FakeConnection* from;
        const char* refusal;  // null: seated
    };
    const Case cases[] = {
        {Create{}, hostile.get(), "too-many-games"},
        {Seek{}, hostile.get(), "too-many-games"},
        {Create{}, other.get(), nullptr},
    };
    for (const Case& c : cases) {
        node.hub.onMessage(*c.from, c.message);
        if (c.refusal) {
            const auto errors = c.from->take<Error>();
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_EQ(errors[0].code, c.refusal);
        } else {
            EXPECT_EQ(c.from->take<Seated>().size(), 1u);
        }
    }
    pass(kAddressMinute.count(), {&node});
    node.hub.onMessage(*hostile, Create{});
    EXPECT_EQ(hostile->take<Seated>().size(), 1u);

    // The games left before anyone came are forgotten after a while.
    pass(kUnstartedGameLifetime.count() + kForgetInterval.count(), {&node},
         kForgetInterval.count());
    auto store = openSqliteStore(file.string());
    for (GameId id : made) EXPECT_FALSE(store->game(id)) << id;
}

// Store work that waits until the test runs it, in the order it came, with
// room for `limit` client requests.
class HeldWork : public StoreWork {
public:
    HeldWork(GameStore& store, std::size_t limit) : store_(store), limit_(limit) {}
    bool submit(Lane, Job job, bool refusable) override {
        if (refusable && jobs_.size() >= limit_)
            return false;
        jobs_.push_back(std::move(job));
        return true;
    }
    // Runs every job, and the jobs those lead to.
    void runAll() {
        while (!jobs_.empty()) {
            Job next = std::move(jobs_.front());
            jobs_.pop_front();
            next(store_)();
        }
    }
    std::size_t waiting() const { return jobs_.size(); }

private:
    GameStore& store_;
    std::size_t limit_;
    std::deque<Job> jobs_;
};

// A node whose store answers only when the test says.
struct SlowNode {
    SlowNode(const std::filesystem::path& file, std::int64_t& clock, std::size_t limit = 100)
        : store(openSqliteStore(file.string())),
          work(*store, limit),
          hub(work, bus, HubSettings{"slow", kGrace, 3}, [&clock] { return clock; }) {
        hub.tick();
        work.runAll();
    }
    std::unique_ptr<GameStore> store;
    HeldWork work;
    HeldBus bus;
    Hub hub;
};

class SlowStoreTest : public HubTest {
protected:
    std::unique_ptr<FakeConnection> greet(SlowNode& node) {
        auto connection = std::make_unique<FakeConnection>(++numbered, "10.0.0.1");
        node.hub.opened(*connection);
        node.hub.onMessage(*connection, Hello{});
        EXPECT_EQ(connection->take<Welcome>().size(), 1u);
        return connection;
    }
    // A game White resigns at once, then asks for a rematch; Black has
    // heard nothing yet.
    void rematchAsked(SlowNode& node, FakeConnection& white, FakeConnection& black) {
        node.hub.onMessage(white, Create{SideChoice::White});
        node.work.runAll();
        node.hub.onMessage(black, Join{*white.take<Seated>().at(0).code});
        node.hub.onMessage(white, Leave{});
        node.hub.onMessage(white, Offer{OfferKind::Rematch});
        node.work.runAll();
        black.inbox.clear();
    }
};

// A connection that closes while the store takes a seat for it: the seat is
// released with its whole grace, as if it had been told and then gone, and
// an opponent already there is told it is away (a resumed seat's opponent
// was told so already, and hears nothing more).
TEST_F(SlowStoreTest, ASeatTakenForAConnectionThatClosedMeanwhileGetsItsGrace) {
    enum class Way { Create, Seek, Join, Resume };
    struct Case {
        const char* name;
        Way way;
        bool opponentTold;  // the opponent hears the seat is empty (after a resume: again)
    };
    const Case cases[] = {
        {"create", Way::Create, false},
        {"seek", Way::Seek, false},
        {"join", Way::Join, true},
        {"resume", Way::Resume, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clock = kStart;
        file = databaseFile();
        SlowNode node(file, clock);
        auto white = greet(node);
        auto black = greet(node);
        std::optional<Seated> made;
        if (c.way == Way::Join || c.way == Way::Resume) {
            node.hub.onMessage(*white, Create{SideChoice::White});
            node.work.runAll();
            made = white->take<Seated>().at(0);
        }
        if (c.way == Way::Resume) {
            node.hub.onMessage(*black, Join{*made->code});
            node.work.runAll();
            const Seated joined = black->take<Seated>().at(0);
            node.hub.closed(*black);
            black = greet(node);
            node.work.runAll();
            white->inbox.clear();
            clock += 1000;
            node.hub.onMessage(*black, Resume{joined.game, joined.token, 0});
        } else if (c.way == Way::Join) {
            node.hub.onMessage(*black, Join{*made->code});
        } else {
            node.hub.onMessage(*black, c.way == Way::Seek ? ClientMessage(Seek{}) : Create{});
        }
        ASSERT_GT(node.work.waiting(), 0u);
        node.hub.closed(*black);
        black.reset();  // freed, as a session is
        const std::int64_t gone = clock;
        node.work.runAll();
        EXPECT_EQ(node.hub.connections(), 1u);

        const auto view = openSqliteStore(file.string())->game(made ? made->game : 1);
        ASSERT_TRUE(view);
        const SeatInfo& seat = made ? view->black : (view->white.taken ? view->white : view->black);
        EXPECT_TRUE(seat.taken);
        EXPECT_FALSE(seat.held);
        EXPECT_EQ(seat.deadline, gone + kGrace);
        const auto told = white->take<Opponent>();
        EXPECT_EQ(told.size(), c.opponentTold ? 1u : 0u);
        if (c.opponentTold) {
            EXPECT_FALSE(told.at(0).present);
        }
    }
}

// Messages sent while one of the same connection waits for the store are
// answered after it, in the order sent; other connections are not held up.
TEST_F(SlowStoreTest, AConnectionsMessagesAreAnsweredInTheOrderSent) {
    SlowNode node(file, clock);
    auto white = greet(node);
    auto other = greet(node);
    node.hub.onMessage(*white, Create{SideChoice::White});
    node.hub.onMessage(*white, Leave{});
    node.hub.onMessage(*white, Create{SideChoice::Black});
    node.hub.onMessage(*other, Hello{});  // needs no store
    EXPECT_EQ(other->take<Error>().at(0).code, "unexpected");
    EXPECT_TRUE(white->inbox.empty());
    node.work.runAll();
    const ServerMessage expected[] = {Seated{}, End{}, Seated{}};
    ASSERT_EQ(white->inbox.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i)
        EXPECT_EQ(white->inbox[i].index(), expected[i].index()) << encode(white->inbox[i]);
}

// A full queue answers a request "unavailable" at once and changes nothing;
// the requests already queued go on.
TEST_F(SlowStoreTest, AFullQueueAnswersUnavailableAtOnce) {
    SlowNode node(file, clock, 1);
    auto first = greet(node);
    auto second = greet(node);
    node.hub.onMessage(*first, Create{});
    node.hub.onMessage(*second, Create{});
    const auto refused = second->take<Error>();
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].code, "unavailable");
    node.work.runAll();
    EXPECT_EQ(first->take<Seated>().size(), 1u);
    EXPECT_TRUE(second->inbox.empty());
    node.hub.onMessage(*second, Create{});  // room again
    node.work.runAll();
    EXPECT_EQ(second->take<Seated>().size(), 1u);
}

// ---- the list of games and watching ----------------------------------------

class WatchTest : public HubTest {
protected:
    // Moves the clock past the list's and the counts' intervals, lets the
    // nodes pass on what waited, and passes each node's events to the others.
    void settle(std::vector<Node*> nodes) {
        for (int round = 0; round < 2; ++round) {
            clock += std::max(kListInterval, kWatchersInterval).count();
            for (Node* node : nodes) node->hub.checkFlags();
            for (Node* from : nodes) {
                const std::vector<std::string> events = from->bus.held;
                from->bus.held.clear();
                for (Node* to : nodes) {
                    if (to != from) {
                        for (const std::string& event : events) to->hub.onEvent(event);
                    }
                }
            }
        }
    }
};

// The list holds seeks waiting and games under way, never an invite
// waiting, newest first and bounded; it follows the changes on every node,
// and a new follower is told all of it, oldest first.
TEST_F(WatchTest, TheListShowsSeeksAndGamesButNoInvitesAndFollowsChanges) {
    Node a(file, "a", clock), b(file, "b", clock);
    a.hub.tick();
    b.hub.tick();
    auto follower = connect(a);
    a.hub.onMessage(*follower, List{});
    EXPECT_TRUE(follower->inbox.empty());  // nothing to list yet

    auto inviter = connect(a, "10.0.0.2");
    a.hub.onMessage(*inviter, Create{SideChoice::White});
    auto seeker = connect(b, "10.0.0.3");
    b.hub.onMessage(*seeker, Seek{});
    const GameId seek = seeker->take<Seated>().at(0).game;
    settle({&a, &b});
    auto listed = follower->take<Listed>();
    ASSERT_EQ(listed.size(), 1u);  // the seek on the other node, not the invite
    EXPECT_EQ(listed[0], (Listed{seek, ListedState::Seeking, kDefaultControl, 0, 0}));

    // The seek met: it plays; a move changes its ply.
    auto other = connect(a, "10.0.0.4");
    a.hub.onMessage(*other, Seek{});
    settle({&a, &b});
    listed = follower->take<Listed>();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0], (Listed{seek, ListedState::Playing, kDefaultControl, 0, 0}));
    FakeConnection& white = seeker->take<Start>().at(0).side == Side::White ? *seeker : *other;
    (&white == seeker.get() ? b : a).hub.onMessage(white, MoveRequest{1, "a9-a1"});
    settle({&a, &b});
    listed = follower->take<Listed>();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].ply, 1);

    // More seeks than the list holds, each on its own control: the oldest
    // entries fall off, newest kept.
    std::vector<std::unique_ptr<FakeConnection>> seekers;
    std::vector<GameId> seeks;
    for (int i = 0; i < kListedGames; ++i) {
        seekers.push_back(connect(a, "10.1.0." + std::to_string(i)));
        const TimeControl control{Millis(60'000), Millis(1000 * (i + 10))};
        a.hub.onMessage(*seekers.back(), Seek{control});
        seeks.push_back(seekers.back()->take<Seated>().at(0).game);
    }
    settle({&a, &b});
    const auto gone = follower->take<Unlisted>();
    ASSERT_EQ(gone.size(), 1u);
    EXPECT_EQ(gone[0].game, seek);
    listed = follower->take<Listed>();
    ASSERT_EQ(listed.size(), static_cast<std::size_t>(kListedGames));
    for (int i = 0; i < kListedGames; ++i) EXPECT_EQ(listed[i].game, seeks[i]);  // oldest first

    // A new follower on the other node is told the same list, oldest first.
    auto late = connect(b, "10.0.0.5");
    b.hub.onMessage(*late, List{});
    listed = late->take<Listed>();
    ASSERT_EQ(listed.size(), static_cast<std::size_t>(kListedGames));
    for (int i = 0; i < kListedGames; ++i) EXPECT_EQ(listed[i].game, seeks[i]);

    // A seek given up goes from every follower's list; one who stopped
    // following hears nothing more.
    a.hub.onMessage(*late, Unlist{});
    b.hub.onMessage(*late, Unlist{});
    a.hub.onMessage(*seekers.back(), Leave{});
    settle({&a, &b});
    EXPECT_EQ(follower->take<Unlisted>().at(0).game, seeks.back());
    EXPECT_TRUE(late->inbox.empty());

    // So does a seek whose seeker has gone, though its seat is kept for a
    // while: nobody is there to play it.
    a.hub.closed(*seekers[kListedGames - 2]);
    settle({&a, &b});
    EXPECT_EQ(follower->take<Unlisted>().at(0).game, seeks[kListedGames - 2]);

    // The invite, joined and under way, is the friends' own: never listed.
    const Seated invite = inviter->take<Seated>().at(0);
    auto invited = connect(b, "10.0.0.6");
    b.hub.onMessage(*invited, Join{*invite.code});
    ASSERT_EQ(invited->take<Seated>().size(), 1u);
    settle({&a, &b});
    for (const Listed& entry : follower->take<Listed>()) EXPECT_NE(entry.game, invite.game);
}

// Every message a watcher may be sent: never a seat, so never a token.
bool watcherMessage(const ServerMessage& message) {
    return std::holds_alternative<Watching>(message) || std::holds_alternative<MoveMade>(message) ||
           std::holds_alternative<OpponentDrag>(message) ||
           std::holds_alternative<Presence>(message) || std::holds_alternative<Watchers>(message) ||
           std::holds_alternative<Offered>(message) || std::holds_alternative<Declined>(message) ||
           std::holds_alternative<End>(message) || std::holds_alternative<Error>(message) ||
           std::holds_alternative<Listed>(message) || std::holds_alternative<Unlisted>(message);
}

// A watcher on the other node gets the game so far, then each move, the
// mover's drag, a player's going and the end; the players are told how
// many watch; the watcher cannot play.
TEST_F(WatchTest, AWatcherOnAnotherNodeSeesTheGameAndCannotPlayIt) {
    Node a(file, "a", clock), b(file, "b", clock);
    a.hub.tick();
    b.hub.tick();
    auto white = connect(a);
    auto black = connect(a);
    startGame(a, *white, a, *black, true);
    a.hub.onMessage(*white, MoveRequest{1, "a9-a1"});
    a.hub.onMessage(*black, MoveRequest{2, "e5-e4"});
    a.hub.onMessage(*white, MoveRequest{3, "c9-c1"});
    white->inbox.clear();
    black->inbox.clear();
    a.bus.held.clear();

    std::deque<ServerMessage> seen;  // everything the watcher was sent
    auto watcher = connect(b);
    b.hub.onMessage(*watcher, Watch{game});
    seen.insert(seen.end(), watcher->inbox.begin(), watcher->inbox.end());
    const auto watching = watcher->take<Watching>();
    ASSERT_EQ(watching.size(), 1u);
    EXPECT_EQ(watching[0].game, game);
    EXPECT_EQ(watching[0].ply, 3);
    EXPECT_TRUE(watching[0].started && watching[0].white && watching[0].black);
    auto moves = watcher->take<MoveMade>();
    ASSERT_EQ(moves.size(), 3u);
    for (int ply = 1; ply <= 3; ++ply) EXPECT_EQ(moves[ply - 1].ply, ply);
    EXPECT_FALSE(moves[0].clocks);
    EXPECT_TRUE(moves[2].clocks);  // the newest move's clocks are the clocks now

    settle({&a, &b});
    for (FakeConnection* player : {white.get(), black.get(), watcher.get()}) {
        const auto counts = player->take<Watchers>();
        ASSERT_EQ(counts.size(), 1u);
        EXPECT_EQ(counts[0].count, 1);
    }

    // The mover's drag and move, then a player gone, then the end.
    a.hub.relayDrag(*black, Drag{true, {4, 3}, 100, 120});
    EXPECT_EQ(white->take<OpponentDrag>().size(), 1u);
    a.hub.onMessage(*black, MoveRequest{4, "e4-e3"});
    settle({&a, &b});
    a.hub.closed(*white);
    settle({&a, &b});
    a.hub.onMessage(*black, Leave{});
    settle({&a, &b});

    // The watcher tries to play: each is refused, and nothing changes.
    for (const ClientMessage& move :
         {ClientMessage(MoveRequest{5, "a1-a2"}), ClientMessage(DragUpdate{Drag{}}),
          ClientMessage(Offer{OfferKind::Draw}), ClientMessage(Leave{})}) {
        b.hub.onMessage(*watcher, move);
    }
    seen.insert(seen.end(), watcher->inbox.begin(), watcher->inbox.end());
    const auto drags = watcher->take<OpponentDrag>();
    ASSERT_EQ(drags.size(), 1u);
    EXPECT_EQ(drags[0].drag, (Drag{true, {4, 3}, 100, 120}));
    moves = watcher->take<MoveMade>();
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].ply, 4);
    const auto presence = watcher->take<Presence>();
    ASSERT_EQ(presence.size(), 1u);
    EXPECT_EQ(presence[0].side, Side::White);
    EXPECT_FALSE(presence[0].present);
    const auto ends = watcher->take<End>();
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].outcome, (Outcome{Result::White, EndCause::Left}));
    const auto refused = watcher->take<Error>();
    ASSERT_EQ(refused.size(), 4u);
    for (const Error& error : refused) EXPECT_EQ(error.code, "not-in-game");
    for (const ServerMessage& message : seen)
        EXPECT_TRUE(watcherMessage(message)) << encode(message);
    EXPECT_EQ(openSqliteStore(file.string())->game(game)->plies, 4);
}

// Each node tells its count of watchers again at every tick; the count of
// a node not heard of for a lease's time is dropped (that node is gone).
TEST_F(WatchTest, AGoneNodesWatchersLeaveTheCount) {
    Node a(file, "a", clock), b(file, "b", clock);
    a.hub.tick();
    b.hub.tick();
    auto white = connect(a);
    auto black = connect(a);
    startGame(a, *white, a, *black, true);
    auto watcher = connect(b);
    b.hub.onMessage(*watcher, Watch{game});
    settle({&a, &b});
    EXPECT_EQ(white->take<Watchers>().at(0).count, 1);

    auto seconds = [&](int count, bool bHeard) {
        for (int i = 0; i < count; ++i) {
            clock += 1000;
            a.hub.tick();
            b.hub.tick();
            if (bHeard)
                deliver(b, a);
            b.bus.held.clear();
            a.hub.checkFlags();
        }
    };
    seconds(2 * static_cast<int>(kLeaseTime.count() / 1000), true);
    EXPECT_TRUE(white->take<Watchers>().empty());  // the same count, told again: no news
    seconds(static_cast<int>(kLeaseTime.count() / 1000) + 1, false);
    const auto counts = white->take<Watchers>();
    ASSERT_EQ(counts.size(), 1u);
    EXPECT_EQ(counts[0].count, 0);
}

// What may not be watched, and by whom; a watcher who seeks stops watching,
// and the players hear the count fall.
TEST_F(WatchTest, WatchingIsRefusedWhereItMustBe) {
    Node a(file, "a", clock);
    a.hub.tick();
    auto white = connect(a);
    auto black = connect(a);
    startGame(a, *white, a, *black, true);
    auto inviter = connect(a, "10.0.0.2");
    a.hub.onMessage(*inviter, Create{});
    const GameId invite = inviter->take<Seated>().at(0).game;
    auto seeker = connect(a, "10.0.0.3");
    a.hub.onMessage(*seeker, Seek{TimeControl{Millis(60'000), Millis(0)}});
    const GameId seek = seeker->take<Seated>().at(0).game;
    // Friends who did not let others watch.
    auto friendOne = connect(a, "10.0.0.6");
    auto friendTwo = connect(a, "10.0.0.7");
    const GameId watched = game;
    startGame(a, *friendOne, a, *friendTwo);
    const GameId friends = std::exchange(game, watched);

    struct Case {
        const char* name;
        FakeConnection* from;
        GameId game;
        const char* refusal;
    };
    const Case cases[] = {
        {"an invite waiting", white.get(), invite, "seated"},
        {"an invite waiting", seeker.get(), invite, "seated"},
        {"a player's own game", white.get(), game, "seated"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        a.hub.onMessage(*c.from, Watch{c.game});
        const auto errors = c.from->take<Error>();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].code, c.refusal);
    }
    auto stranger = connect(a, "10.0.0.9");
    // None, two waiting, and the friends' game.
    for (GameId unwatchable : {game + 100, invite, seek, friends}) {
        a.hub.onMessage(*stranger, Watch{unwatchable});
        EXPECT_EQ(stranger->take<Error>().at(0).code, "no-such-game");
    }

    // As many watchers as a node takes, and one more.
    std::vector<std::unique_ptr<FakeConnection>> crowd;
    for (int i = 0; i < kWatchersPerGame; ++i) {
        crowd.push_back(connect(a, "10.2.0.1"));
        a.hub.onMessage(*crowd.back(), Watch{game});
        ASSERT_EQ(crowd.back()->take<Watching>().size(), 1u);
    }
    EXPECT_EQ(a.hub.localWatchers(game), kWatchersPerGame);
    a.hub.onMessage(*stranger, Watch{game});
    EXPECT_EQ(stranger->take<Error>().at(0).code, "too-many-watchers");
    settle({&a});
    for (FakeConnection* player : {white.get(), black.get()})
        EXPECT_EQ(player->take<Watchers>().at(0).count, kWatchersPerGame);

    // One watcher seeks, one unwatches, one closes: the count falls by three.
    a.hub.onMessage(*crowd[0], Seek{});
    EXPECT_EQ(crowd[0]->take<Seated>().size(), 1u);
    a.hub.onMessage(*crowd[1], Unwatch{});
    a.hub.closed(*crowd[2]);
    settle({&a});
    EXPECT_EQ(a.hub.localWatchers(game), kWatchersPerGame - 3);
    EXPECT_EQ(white->take<Watchers>().at(0).count, kWatchersPerGame - 3);
    EXPECT_EQ(black->take<Watchers>().at(0).count, kWatchersPerGame - 3);
    crowd[0]->inbox.clear();
    a.hub.onMessage(*white, MoveRequest{1, "a9-a1"});
    EXPECT_TRUE(crowd[0]->take<MoveMade>().empty());
    EXPECT_EQ(crowd[3]->take<MoveMade>().size(), 1u);
}

// ---- what a review broke ----------------------------------------------------

// Tries of one address from many connections are counted as they are made,
// before the store answers: no more get through than the limits allow.
TEST_F(SlowStoreTest, TriesAreCountedAsTheyAreMade) {
    SlowNode node(file, clock);  // three games a minute
    std::vector<std::unique_ptr<FakeConnection>> connections;
    for (int i = 0; i < kFailedJoinsPerMinute + 6; ++i) {
        connections.push_back(greet(node));
        node.hub.onMessage(*connections.back(), Join{"K7QX2M9RTW"});
    }
    for (int i = 0; i < 5; ++i) {
        connections.push_back(greet(node));
        node.hub.onMessage(*connections.back(), Create{});
    }
    node.work.runAll();
    std::map<std::string, int> answers;
    for (auto& connection : connections) {
        for (const Error& error : connection->take<Error>()) ++answers[error.code];
        answers["seated"] += static_cast<int>(connection->take<Seated>().size());
    }
    EXPECT_EQ(answers["no-such-game"], kFailedJoinsPerMinute);
    EXPECT_EQ(answers["too-many-tries"], 6);
    EXPECT_EQ(answers["seated"], 3);
    EXPECT_EQ(answers["too-many-games"], 2);
}

// A move that came before its side's flag fell is judged in time, however
// long it waited behind the mover's other message: neither this node's flag
// check nor another node's sweep ends the game first. The next side's time
// runs from the move's recording, not its arrival. A flag with no move
// coming still falls.
TEST_F(SlowStoreTest, AMoveThatCameInTimeBeatsTheFlag) {
    SlowNode node(file, clock);
    Node other(file, "other", clock);
    auto white = greet(node);
    auto black = greet(node);
    const TimeControl quick{Millis(15'000), Millis(0)};
    node.hub.onMessage(*white, Create{SideChoice::White, quick});
    node.work.runAll();
    node.hub.onMessage(*black, Join{*white->take<Seated>().at(0).code});
    node.work.runAll();
    node.hub.onMessage(*white, MoveRequest{1, "a9-a1"});
    node.work.runAll();
    node.hub.onMessage(*black, MoveRequest{2, "e5-e4"});
    node.work.runAll();
    const GameId id = 1;
    const std::int64_t turn = clock;
    // Ticking as the node does, until just before White's time runs out.
    auto live = [&](std::int64_t until) {
        while (clock + 1000 < until) {
            clock += 1000;
            node.hub.tick();
            node.work.runAll();
            other.hub.tick();
        }
        clock = until;
    };
    live(turn + quick.base.count() - 100);
    node.hub.onMessage(*white, Offer{OfferKind::Draw});   // with the store...
    node.hub.onMessage(*white, MoveRequest{3, "c9-c1"});  // ...and the move behind it
    clock = turn + quick.base.count() + 1000;             // past the flag, lag allowed and all
    node.hub.checkFlags();
    other.hub.tick();
    const std::int64_t recorded = clock + 400;
    clock = recorded;  // the store takes its time
    node.work.runAll();
    EXPECT_TRUE(white->take<Error>().empty());
    EXPECT_TRUE(white->take<End>().empty());
    const auto toBlack = black->take<MoveMade>();
    ASSERT_EQ(toBlack.size(), 3u);
    ASSERT_TRUE(toBlack.back().clocks);
    EXPECT_EQ(toBlack.back().clocks->black, quick.base) << "Black's time runs from the recording";
    auto store = openSqliteStore(file.string());
    EXPECT_FALSE(store->game(id)->ended);
    EXPECT_EQ(store->game(id)->turnSince, recorded);

    // Black does not move: its flag falls.
    live(recorded + quick.base.count() + 1000);
    node.hub.checkFlags();
    node.work.runAll();
    EXPECT_EQ(black->take<End>().at(0).outcome, (Outcome{Result::White, EndCause::Time}));
}

// Messages a player sends right after accepting a rematch are for the
// rematch: they wait until its seat is taken.
TEST_F(SlowStoreTest, ARematchSeatIsTakenBeforeTheAcceptersNextMessage) {
    SlowNode node(file, clock);
    auto white = greet(node);
    auto black = greet(node);
    rematchAsked(node, *white, *black);
    node.hub.onMessage(*black, Offer{OfferKind::Rematch});  // accepts
    node.hub.onMessage(*black, Leave{});                    // and leaves the rematch at once
    node.work.runAll();
    EXPECT_TRUE(black->take<Error>().empty());
    const auto seated = black->take<Seated>();
    ASSERT_EQ(seated.size(), 1u);
    auto store = openSqliteStore(file.string());
    EXPECT_EQ(store->game(seated[0].game)->ended->cause, EndCause::Left);
}

// A rematch counts against its accepter's games a minute, as a create does.
TEST_F(HubTest, RematchesAreCountedAsGamesMade) {
    Node node(file, "n1", clock);  // three games a minute
    node.hub.tick();
    auto asker = connect(node, "192.0.2.1");
    auto accepter = connect(node, "192.0.2.2");
    startGame(node, *asker, node, *accepter);
    int made = 0;
    for (int round = 0; round < 4; ++round) {
        node.hub.onMessage(*asker, Leave{});
        node.hub.onMessage(*asker, Offer{OfferKind::Rematch});
        node.hub.onMessage(*accepter, Offer{OfferKind::Rematch});
        made += static_cast<int>(accepter->take<Seated>().size());
        asker->take<Seated>();
    }
    EXPECT_EQ(made, 3);
    const auto refused = accepter->take<Error>();
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].code, "too-many-games");
}

// A rematch needs both players. The asker who leaves takes the request
// along, and the other is told; one who accepts just as the asker goes gets
// a rematch that ends when nobody comes, rather than one that waits for ever.
TEST_F(HubTest, ARematchWhoseAskerLeftLapses) {
    Node node(file, "n1", clock);
    node.hub.tick();
    auto white = connect(node);
    auto black = connect(node);
    startGame(node, *white, node, *black);
    node.hub.onMessage(*white, Leave{});
    node.hub.onMessage(*white, Offer{OfferKind::Rematch});
    black->inbox.clear();
    node.hub.closed(*white);
    white.reset();
    const auto lapsed = black->take<Declined>();
    ASSERT_EQ(lapsed.size(), 1u);
    EXPECT_EQ(lapsed[0].what, OfferKind::Rematch);
    EXPECT_EQ(lapsed[0].side, Side::White) << "gone with its asker";
    node.hub.onMessage(*black, Offer{OfferKind::Rematch});
    EXPECT_EQ(black->take<Error>().at(0).code, "opponent-gone");
    EXPECT_TRUE(black->take<Seated>().empty());
}

TEST_F(SlowStoreTest, ARematchAcceptedAsItsAskerLeavesEnds) {
    SlowNode node(file, clock);
    auto white = greet(node);
    auto black = greet(node);
    rematchAsked(node, *white, *black);
    node.hub.onMessage(*black, Offer{OfferKind::Rematch});  // accepted before...
    node.hub.closed(*white);                                // ...the asker's going is known
    white.reset();
    node.work.runAll();
    const auto seated = black->take<Seated>();
    ASSERT_EQ(seated.size(), 1u);
    black->inbox.clear();
    for (int second = 0; second <= kRematchStartTime.count() / 1000; ++second) {
        clock += 1000;
        node.hub.tick();
        node.work.runAll();
    }
    EXPECT_EQ(black->take<End>().at(0).outcome, (Outcome{Result::None, EndCause::Abandoned}));
    EXPECT_TRUE(openSqliteStore(file.string())->game(seated[0].game)->ended);
}

// Only the side to move drags: the other side's drag reaches neither the
// opponent nor the watchers, who would draw it as the mover's.
TEST_F(WatchTest, OnlyTheSideToMoveDrags) {
    Node a(file, "a", clock);
    a.hub.tick();
    auto white = connect(a);
    auto black = connect(a);
    startGame(a, *white, a, *black, true);
    auto watcher = connect(a, "10.0.0.9");
    a.hub.onMessage(*watcher, Watch{game});
    watcher->inbox.clear();
    const Drag drag{true, CellCoord{4, 4}, 100, 200};
    struct Case {
        const char* name;
        FakeConnection* from;
        FakeConnection* to;
        bool relayed;
    };
    const Case before[] = {{"Black before White's move", black.get(), white.get(), false},
                           {"White, to move", white.get(), black.get(), true}};
    const Case after[] = {{"White after its move", white.get(), black.get(), false},
                          {"Black, to move", black.get(), white.get(), true}};
    for (const auto* cases : {&before, &after}) {
        for (const Case& c : *cases) {
            SCOPED_TRACE(c.name);
            clock += 100;  // past the drag interval
            a.hub.relayDrag(*c.from, drag);
            EXPECT_EQ(c.to->take<OpponentDrag>().size(), c.relayed ? 1u : 0u);
            EXPECT_EQ(watcher->take<OpponentDrag>().size(), c.relayed ? 1u : 0u);
        }
        if (cases == &before) {
            a.hub.onMessage(*white, MoveRequest{1, "a9-a1"});
            EXPECT_EQ(black->take<MoveMade>().size(), 1u);
        }
    }
}

}  // namespace
}  // namespace quill::server::testing
