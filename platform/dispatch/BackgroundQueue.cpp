/*
 * Runs posted closures on a fixed set of worker threads that share one locked queue. Async adds a
 * block and wakes one worker, which runs it with the lock released so that others can post or take
 * work meanwhile. The count of running blocks lets WaitIdle tell an empty queue from finished
 * work.
 */
#include "platform/dispatch/BackgroundQueue.h"

#include <algorithm>

namespace tamor_platform {

BackgroundQueue::BackgroundQueue(int threads) {
    // Zero or a negative count still starts one worker.
    for (int i = 0; i < std::max(1, threads); ++i) threads_.emplace_back([this] { Work(); });
}

BackgroundQueue::~BackgroundQueue() {
    {
        std::lock_guard<std::mutex> g(mutex_);
        stop_ = true;
    }
    arrived_.notify_all();
    for (auto& t : threads_) t.join();
}

BackgroundQueue& BackgroundQueue::Shared() {
    static BackgroundQueue* queue = new BackgroundQueue(3);
    return *queue;
}

void BackgroundQueue::Async(Block block) {
    if (!block) return;
    {
        std::lock_guard<std::mutex> g(mutex_);
        blocks_.push_back(std::move(block));
    }
    arrived_.notify_one();
}

void BackgroundQueue::WaitIdle() {
    std::unique_lock<std::mutex> g(mutex_);
    idle_.wait(g, [&] { return blocks_.empty() && busy_ == 0; });
}

void BackgroundQueue::Work() {
    std::unique_lock<std::mutex> g(mutex_);
    for (;;) {
        arrived_.wait(g, [&] { return stop_ || !blocks_.empty(); });
        // Stopping alone does not end a worker; it leaves once the queue is empty too.
        if (blocks_.empty()) return;  // stopping, nothing left
        Block b = std::move(blocks_.front());
        blocks_.pop_front();
        ++busy_;
        g.unlock();
        b();
        g.lock();
        --busy_;
        if (blocks_.empty() && busy_ == 0) idle_.notify_all();
    }
}

}  // namespace tamor_platform
