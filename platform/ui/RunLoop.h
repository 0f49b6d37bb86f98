#pragma once
// The main thread's run loop over the main queue: timers, delayed performs
// cancelled by key, and display links that fire on every n-th frame of a
// 60 Hz screen. Everything is timed by the process clock, so a test on the
// manual clock steps time with RunFor() instead of sleeping. Main thread
// only.
#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace tamor_platform {

class RunLoop {
public:
    using Id = unsigned long;

    static RunLoop& Main();

    // A timer firing intervalMs after now (and every intervalMs after that
    // when it repeats). A zero interval repeating timer fires once a frame.
    Id AddTimer(uint64_t intervalMs, bool repeats, std::function<void()> fire);
    void CancelTimer(Id id);
    bool TimerActive(Id id) const;

    // Runs the block after delayMs; performs sharing a key are cancelled
    // together (owners use their address and a selector-like name).
    void PerformAfter(const std::string& key, uint64_t delayMs, std::function<void()> block);
    void CancelPerforms(const std::string& key);

    // Calls tick with the clock reading on every frameInterval-th frame
    // (frames are 1000/60 ms apart, counted from the clock's zero).
    Id AddDisplayLink(int frameInterval, std::function<void(uint64_t nowMs)> tick);
    void RemoveDisplayLink(Id id);

    // One pass: the main queue's pending blocks, then every timer, perform
    // and display link due at the current clock reading, then the frame
    // hooks (layout and drawing). Returns how many things ran.
    int RunOnce();
    // Lets ms pass: on the manual clock the clock is stepped from due time
    // to due time (frames included while anything animates); on the real
    // clock the loop sleeps in between. Every timer and perform due within
    // the ms has fired when it returns, also one whose moment passed while a
    // slow pass ran.
    void RunFor(uint64_t ms);
    // Runs until nothing is due within the next frame and nothing animates,
    // at most maxMs; true when idle was reached. Repeating timers go on for
    // ever and do not count.
    bool RunUntilIdle(uint64_t maxMs);

    // Moves every timer and delayed perform on by ms: that time does not
    // pass for them (a script's shot is the tester's time, not the
    // program's). Display links keep their frames. RunFor counts the time
    // held back as not passed.
    void Postpone(uint64_t ms);
    // For scripted runs on a slow machine: a pass that takes longer than ms
    // (a slow frame) postpones by what it took beyond ms, so that the
    // program's timers see the pace of a machine that keeps up. 0, the
    // default: never.
    void SetSlowPassAllowance(uint64_t ms) { allowance_ = ms; }
    uint64_t SlowPassAllowance() const { return allowance_; }
    // All time held back so far (by Postpone and slow passes).
    uint64_t HeldMs() const { return held_; }

    // The earliest clock reading at which something is due; UINT64_MAX when
    // nothing is scheduled.
    uint64_t NextDueMs() const;
    // Display links or repeating frame work are registered.
    bool Animating() const { return !links_.empty(); }

    // Called after each pass (the screen lays out and redraws there).
    void SetFrameHook(std::function<void()> hook) { frameHook_ = std::move(hook); }
    // On the real clock, waits up to the given milliseconds for input or a
    // posted block (which must end it: see MainQueue::SetWakeHook) in place
    // of the main queue's own wait, which wakes at least once a frame to let
    // the frame hook look for input. Null restores that wait.
    void SetIdleWait(std::function<void(uint64_t)> wait) { idleWait_ = std::move(wait); }

    static uint64_t FrameTimeAtOrAfter(uint64_t ms);

private:
    // Fires the timers and delayed performs due at now or before, earliest
    // first; answers how many.
    int FireTimers(uint64_t now);
    // A slow pass that began at passStart holds its excess back: a timer or
    // perform made during the pass only by the part of the pass it lived
    // through, or a page that starts a count-down while it is pushed would
    // see its first second held back by the time the push took before it.
    void PostponeSlowPass(uint64_t passStart, uint64_t now, uint64_t excess);

    struct Timer {
        uint64_t due = 0, interval = 0;
        uint64_t made = 0;  // clock reading when added
        bool repeats = false;
        std::string key;  // delayed performs only
        std::function<void()> fire;
    };
    struct Link {
        int interval = 1;
        uint64_t nextFrame = 0;  // frame number
        std::function<void(uint64_t)> tick;
    };

    std::map<Id, Timer> timers_;
    std::map<Id, Link> links_;
    Id next_ = 1;
    std::function<void()> frameHook_;
    std::function<void(uint64_t)> idleWait_;
    uint64_t allowance_ = 0;
    uint64_t held_ = 0;  // all time postponed so far
};

}  // namespace tamor_platform
