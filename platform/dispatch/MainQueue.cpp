/*
 * Keeps one process-wide queue of ready blocks and a second store of delayed ones ordered by due
 * time. Any thread may post; the drains, which refuse to work off the main thread, first move due
 * blocks into the ready queue, then take blocks one by one and run them with the queue's lock
 * released. Due times follow the process clock, while waits and time limits follow the steady
 * clock. A wake hook with a lock of its own tells a main thread that waits elsewhere about new
 * work.
 */
#include "platform/dispatch/MainQueue.h"

#include <sys/syscall.h>
#include <unistd.h>

#include "platform/clock/ProcessClock.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <utility>

namespace tamor_platform {

namespace {

// While a delayed block is waiting, the loops look at the process clock this often, so a block can
// join the queue a few milliseconds after its due time.
constexpr std::chrono::milliseconds kDuePoll(4);
// How often an idle RunUntil looks at its condition again.
constexpr std::chrono::milliseconds kConditionPoll(10);

// One lock guards all these fields. Delayed blocks with equal due times keep the order in which
// they were posted, as a multimap inserts equal keys behind each other.
struct QueueState {
    std::mutex lock;
    std::condition_variable arrived;
    std::deque<MainQueue::Block> blocks;
    std::multimap<uint64_t, MainQueue::Block> delayed;  // by due time
    bool quit = false;
};

// Never destroyed: blocks may still be posted by threads that outlive main.
QueueState& State() {
    static QueueState* s = new QueueState;
    return *s;
}

struct WakeHook {
    std::mutex lock;
    std::function<void()> hook;
};

WakeHook& Wake() {
    static WakeHook* w = new WakeHook;
    return *w;
}

void CallWakeHook() {
    WakeHook& w = Wake();
    // The lock is held during the call, so once SetWakeHook returns, the old hook is no longer
    // running. The mutex is not recursive: a hook must not post, quit or replace the hook itself.
    std::lock_guard<std::mutex> g(w.lock);
    if (w.hook) w.hook();
}

// Takes the next block, waiting until `deadline` (or for ever when null).
// Returns false when nothing came or a quit was asked for.
bool Take(MainQueue::Block& out, const std::chrono::steady_clock::time_point* deadline, bool stopOnQuit) {
    QueueState& s = State();
    std::unique_lock<std::mutex> g(s.lock);
    auto ready = [&] { return !s.blocks.empty() || (stopOnQuit && s.quit); };
    if (deadline) {
        // The condition is tested before any waiting, so a deadline already past still yields a
        // block that is queued.
        if (!s.arrived.wait_until(g, *deadline, ready)) return false;
    } else {
        s.arrived.wait(g, ready);
    }
    // The quit is looked at before a block is taken, which leaves the remaining blocks in the
    // queue for a later drain.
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
    CallWakeHook();
}

void MainQueue::AsyncAfter(uint64_t delayMs, Block block) {
    if (!block) return;
    QueueState& s = State();
    const uint64_t due = ProcessClock::NowMs() + delayMs;
    {
        std::lock_guard<std::mutex> g(s.lock);
        s.delayed.emplace(due, std::move(block));
    }
    // A waiter may have to wake earlier than it meant to.
    CallWakeHook();
}

int MainQueue::RunDue() {
    QueueState& s = State();
    const uint64_t now = ProcessClock::NowMs();
    int moved = 0;
    {
        std::lock_guard<std::mutex> g(s.lock);
        // A block due exactly now counts as due. Blocks move in order of due time and line up
        // behind those already queued.
        while (!s.delayed.empty() && s.delayed.begin()->first <= now) {
            s.blocks.push_back(std::move(s.delayed.begin()->second));
            s.delayed.erase(s.delayed.begin());
            ++moved;
        }
    }
    if (moved) s.arrived.notify_all();
    return moved;
}

uint64_t MainQueue::NextDueMs() {
    QueueState& s = State();
    std::lock_guard<std::mutex> g(s.lock);
    return s.delayed.empty() ? UINT64_MAX : s.delayed.begin()->first;
}

// On Linux the initial thread's id equals the process id; other threads have ids of their own.
bool MainQueue::IsMainThread() { return static_cast<pid_t>(syscall(SYS_gettid)) == getpid(); }

std::size_t MainQueue::Pending() {
    QueueState& s = State();
    std::lock_guard<std::mutex> g(s.lock);
    return s.blocks.size();
}

int MainQueue::RunPending() {
    if (!IsMainThread()) return 0;
    RunDue();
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
            // A block may itself drain the queue, so fewer than the counted n can be left.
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
    // The limit runs on the steady clock because a manual process clock might never be stepped. A
    // negative timeout counts as 0.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    while (!done()) {
        RunDue();
        Block b;
        // Delayed blocks fall due by the process clock, which a condition
        // variable cannot wait for: look again every few milliseconds.
        auto until = std::min(
            deadline, std::chrono::steady_clock::now() + (NextDueMs() != UINT64_MAX ? kDuePoll : kConditionPoll));
        if (!Take(b, &until, false)) {
            // The condition may have come true during the last wait, so it is asked once more.
            if (std::chrono::steady_clock::now() >= deadline) return done();
            continue;
        }
        b();
    }
    return true;
}

void MainQueue::Run() {
    if (!IsMainThread()) return;
    for (;;) {
        RunDue();
        Block b;
        if (NextDueMs() != UINT64_MAX) {
            auto until = std::chrono::steady_clock::now() + kDuePoll;
            if (!Take(b, &until, true)) {
                // Take returns false both for a quit and for a wait that ran out; the flag tells
                // which.
                std::lock_guard<std::mutex> g(State().lock);
                if (State().quit) break;
                continue;
            }
        } else if (!Take(b, nullptr, true)) {
            // Without a deadline, Take fails only on a quit.
            break;
        }
        b();
    }
    QueueState& s = State();
    std::lock_guard<std::mutex> g(s.lock);
    // The flag is cleared on leaving, not on entering, so a quit asked for before Run starts still
    // ends it, and the next Run starts fresh.
    s.quit = false;
}

void MainQueue::Quit() {
    QueueState& s = State();
    {
        std::lock_guard<std::mutex> g(s.lock);
        s.quit = true;
    }
    s.arrived.notify_all();
    CallWakeHook();
}

void MainQueue::SetWakeHook(std::function<void()> hook) {
    WakeHook& w = Wake();
    std::lock_guard<std::mutex> g(w.lock);
    w.hook = std::move(hook);
}

}  // namespace tamor_platform
