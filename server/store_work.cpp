// SPDX-License-Identifier: MIT
#include "server/store_work.h"

#include "server/log.h"

namespace quill::server {

// Runs store jobs on worker threads that share one locked set of lanes. submit() appends a job to
// its lane and marks a new lane ready; work() takes the first ready lane, runs one job unlocked,
// posts its result and requeues the lane if jobs remain. While a job runs, its lane stays in the
// map but off the ready queue, which keeps the lane's jobs in order.
StoreWorkers::StoreWorkers(const std::function<std::unique_ptr<GameStore>()>& open,
                           std::size_t workers, std::size_t longestQueue, Post post)
    : longest_(longestQueue), post_(std::move(post)) {
    for (std::size_t i = 0; i < workers; ++i) stores_.push_back(open());
    for (auto& store : stores_) threads_.emplace_back([this, &store = *store] { work(store); });
}

StoreWorkers::~StoreWorkers() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the mutex, so a worker about to sleep cannot miss the wake-up.
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

bool StoreWorkers::submit(Lane lane, Job job, bool refusable) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_ || (refusable && queued_ >= longest_))
            return false;
        if (lane == 0)
            lane = nextLoose_--;
        // A lane already in the map is not queued twice, or two workers could run its jobs at
        // once.
        const auto [entry, fresh] = lanes_.try_emplace(lane);
        entry->second.push_back(std::move(job));
        ++queued_;
        if (fresh)
            ready_.push_back(lane);  // else it is ready already, or its running job requeues it
    }
    wake_.notify_one();
    return true;
}

std::size_t StoreWorkers::queued() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return queued_;
}

void StoreWorkers::work(GameStore& store) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !ready_.empty(); });
        if (stopping_)
            return;
        const Lane lane = ready_.front();
        ready_.pop_front();
        auto& jobs = lanes_.at(lane);
        Job job = std::move(jobs.front());
        jobs.pop_front();
        --queued_;
        lock.unlock();
        std::function<void()> then;
        try {
            then = job(store);
        } catch (const std::exception& error) {
            logLine(std::string("store job failed: ") + error.what());
        }
        if (then)
            post_(std::move(then));
        lock.lock();
        // Looked up afresh: a submit during the job may have rehashed the map, which invalidates
        // iterators.
        const auto found = lanes_.find(lane);
        if (found->second.empty()) {
            lanes_.erase(found);
        } else {
            ready_.push_back(lane);
            wake_.notify_one();
        }
    }
}

}  // namespace quill::server
