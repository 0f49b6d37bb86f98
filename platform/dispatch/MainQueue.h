#pragma once
// The main queue: a thread-safe first-in, first-out queue of closures that
// only the process's main thread runs. Any thread may post; posting never
// runs the closure in place, not even on the main thread, so a caller never
// re-enters its own observers. The program's run loop drains the queue with
// Run(); tests drain it explicitly with RunPending() or RunUntil().
#include <cstddef>
#include <cstdint>
#include <functional>

namespace tamor_platform {

class MainQueue {
public:
    using Block = std::function<void()>;

    // Appends a block; returns at once. An empty block is ignored.
    static void Async(Block block);

    // Appends the block once delayMs have passed on the process clock (the
    // manual one in tests). A delayed block joins the queue when a drain
    // (RunPending, RunUntil, Run, RunDue) finds it due.
    static void AsyncAfter(uint64_t delayMs, Block block);
    // Moves the delayed blocks that are due into the queue; how many moved.
    static int RunDue();
    // Clock reading at which the next delayed block is due; UINT64_MAX when
    // none waits.
    static uint64_t NextDueMs();

    // True on the process's initial thread, the only one that runs blocks.
    static bool IsMainThread();

    // Blocks waiting to run.
    static std::size_t Pending();

    // Runs the blocks queued at the moment of the call, in order, and returns
    // how many ran. Blocks they post wait for the next drain, so a block that
    // posts itself again cannot hold the caller for ever. Does nothing (0)
    // off the main thread.
    static int RunPending();

    // Runs blocks as they arrive until done() holds or timeoutMs has passed
    // (a safety bound for tests, not a delay). done() is checked before the
    // first block, after each one, and every few milliseconds while the queue
    // is idle (it may wait on another thread's work that posts nothing).
    // Returns done()'s last answer; false off the main thread.
    static bool RunUntil(const std::function<bool()>& done, int timeoutMs);

    // The program's run loop: runs blocks until Quit() is called. Main
    // thread only; returns at once elsewhere.
    static void Run();

    // Makes Run() return after the block it is running; callable from any
    // thread. Blocks still queued stay for a later drain.
    static void Quit();

    // Called (on the posting thread) after every post and every Quit, so that
    // a main thread that waits elsewhere than in this queue (for a window's
    // input) can be woken. Null removes it.
    static void SetWakeHook(std::function<void()> hook);
};

}  // namespace tamor_platform
