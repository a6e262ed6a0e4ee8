// SPDX-License-Identifier: MIT
#pragma once
// Store calls run away from the node's socket thread. A job gets a store
// connection of its own worker and returns what is to be done with its
// result, which runs back on the socket thread: only there is the hub's
// state touched. Jobs of one lane (a game) run one at a time in the order
// given, so a game whose call is stuck holds up only its own lane; jobs
// of different lanes run side by side.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "server/store.h"

namespace quill::server {

class StoreWork {
public:
    // Runs on a worker; what it returns runs on the socket thread.
    using Job = std::function<std::function<void()>(GameStore&)>;
    // Lane 0: in no order with anything.
    using Lane = std::int64_t;

    virtual ~StoreWork() = default;
    // Queues the job. A `refusable` one is refused (false, and nothing runs)
    // when the queue is full; the node's own follow-ups never are.
    virtual bool submit(Lane lane, Job job, bool refusable) = 0;
};

// Runs each job and then its result at once, on the caller's thread: for
// tests on a fake clock, where everything happens in the order called.
class InlineStoreWork : public StoreWork {
public:
    explicit InlineStoreWork(GameStore& store) : store_(store) {}
    bool submit(Lane, Job job, bool) override {
        job(store_)();
        return true;
    }

private:
    GameStore& store_;
};

// Worker threads, each with its own store connection (SQLite allows one
// connection per thread on the same file; PostgreSQL gives each its own
// backend), fed through one bounded queue.
class StoreWorkers : public StoreWork {
public:
    using Post = std::function<void(std::function<void()>)>;  // onto the socket thread
    // Opens one store per worker, on the caller's thread (the first one may
    // create or upgrade the schema); throws as openStore does.
    StoreWorkers(const std::function<std::unique_ptr<GameStore>()>& open, std::size_t workers,
                 std::size_t longestQueue, Post post);
    // Jobs still queued are dropped; running ones are finished first.
    ~StoreWorkers() override;

    bool submit(Lane lane, Job job, bool refusable) override;
    // Jobs queued and not yet running.
    std::size_t queued() const;

private:
    void work(GameStore& store);

    std::vector<std::unique_ptr<GameStore>> stores_;
    std::size_t longest_;
    Post post_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    // Per lane its waiting jobs; a lane is here while it has jobs or one runs.
    std::unordered_map<Lane, std::deque<Job>> lanes_;
    std::deque<Lane> ready_;  // lanes with a job waiting and none running
    std::size_t queued_ = 0;
    Lane nextLoose_ = -1;  // lane 0's jobs get lanes of their own, below 0
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace quill::server
