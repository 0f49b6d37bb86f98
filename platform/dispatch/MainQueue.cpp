#include "platform/dispatch/MainQueue.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

namespace tamor_platform {

namespace {

struct QueueState {
    std::mutex lock;
    std::condition_variable arrived;
    std::deque<MainQueue::Block> blocks;
    bool quit = false;
};

// Never destroyed: blocks may still be posted by threads that outlive main.
QueueState& State() {
    static QueueState* s = new QueueState;
    return *s;
}

// Takes the next block, waiting until `deadline` (or for ever when null).
// Returns false when nothing came or a quit was asked for.
bool Take(MainQueue::Block& out, const std::chrono::steady_clock::time_point* deadline, bool stopOnQuit) {
    QueueState& s = State();
    std::unique_lock<std::mutex> g(s.lock);
    auto ready = [&] { return !s.blocks.empty() || (stopOnQuit && s.quit); };
    if (deadline) {
        if (!s.arrived.wait_until(g, *deadline, ready)) return false;
    } else {
        s.arrived.wait(g, ready);
    }
    if (stopOnQuit && s.quit) return false;
    out = std::move(s.blocks.front());
    s.blocks.pop_front();
    return true;
}

}  // namespace

void MainQueue::Async(Block block) {
    if (!block) return;
    QueueState& s = State();
    {
        std::lock_guard<std::mutex> g(s.lock);
        s.blocks.push_back(std::move(block));
    }
    s.arrived.notify_one();
}

bool MainQueue::IsMainThread() { return static_cast<pid_t>(syscall(SYS_gettid)) == getpid(); }

std::size_t MainQueue::Pending() {
    QueueState& s = State();
    std::lock_guard<std::mutex> g(s.lock);
    return s.blocks.size();
}

int MainQueue::RunPending() {
    if (!IsMainThread()) return 0;
    QueueState& s = State();
    std::size_t n;
    {
        std::lock_guard<std::mutex> g(s.lock);
        n = s.blocks.size();
    }
    int ran = 0;
    for (std::size_t i = 0; i < n; ++i) {
        Block b;
        {
            std::lock_guard<std::mutex> g(s.lock);
            if (s.blocks.empty()) break;
            b = std::move(s.blocks.front());
            s.blocks.pop_front();
        }
        b();
        ++ran;
    }
    return ran;
}

bool MainQueue::RunUntil(const std::function<bool()>& done, int timeoutMs) {
    if (!IsMainThread()) return false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    while (!done()) {
        Block b;
        if (!Take(b, &deadline, false)) return done();
        b();
    }
    return true;
}

void MainQueue::Run() {
    if (!IsMainThread()) return;
    for (;;) {
        Block b;
        if (!Take(b, nullptr, true)) break;
        b();
    }
    QueueState& s = State();
    std::lock_guard<std::mutex> g(s.lock);
    s.quit = false;
}

void MainQueue::Quit() {
    QueueState& s = State();
    {
        std::lock_guard<std::mutex> g(s.lock);
        s.quit = true;
    }
    s.arrived.notify_all();
}

}  // namespace tamor_platform
