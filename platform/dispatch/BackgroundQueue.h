#pragma once
// Work off the main thread: a small pool of worker threads taking closures
// in the order they were posted. The shared pool serves the program; tests
// make their own so that they join what they start.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tamor_platform {

class BackgroundQueue {
public:
    using Block = std::function<void()>;

    explicit BackgroundQueue(int threads = 2);
    // Runs what is still queued, then joins the workers.
    ~BackgroundQueue();
    BackgroundQueue(const BackgroundQueue&) = delete;
    BackgroundQueue& operator=(const BackgroundQueue&) = delete;

    // The process's pool (never destroyed: work may be posted until exit).
    static BackgroundQueue& Shared();

    // Queues a block for a worker; an empty one is ignored.
    void Async(Block block);
    // Waits until every block posted so far has run.
    void WaitIdle();

private:
    void Work();

    std::mutex mutex_;
    std::condition_variable arrived_, idle_;
    std::deque<Block> blocks_;
    std::vector<std::thread> threads_;
    std::size_t busy_ = 0;
    bool stop_ = false;
};

}  // namespace tamor_platform
