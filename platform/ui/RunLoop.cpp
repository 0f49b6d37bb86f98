#include "platform/ui/RunLoop.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/clock/ProcessClock.h"
#include "platform/dispatch/MainQueue.h"

namespace tamor_platform {

namespace {

uint64_t FrameNumberAtOrAfter(uint64_t ms) { return (ms * 60 + 999) / 1000; }
uint64_t FrameTime(uint64_t frame) { return (frame * 1000 + 59) / 60; }

}  // namespace

RunLoop& RunLoop::Main() {
    static RunLoop* loop = new RunLoop;
    return *loop;
}

uint64_t RunLoop::FrameTimeAtOrAfter(uint64_t ms) { return FrameTime(FrameNumberAtOrAfter(ms)); }

RunLoop::Id RunLoop::AddTimer(uint64_t intervalMs, bool repeats, std::function<void()> fire) {
    Timer t;
    t.interval = intervalMs;
    t.repeats = repeats;
    t.made = ProcessClock::NowMs();
    t.due = t.made + intervalMs;
    t.fire = std::move(fire);
    const Id id = next_++;
    timers_[id] = std::move(t);
    return id;
}

void RunLoop::CancelTimer(Id id) { timers_.erase(id); }
bool RunLoop::TimerActive(Id id) const { return timers_.count(id) > 0; }

void RunLoop::PerformAfter(const std::string& key, uint64_t delayMs, std::function<void()> block) {
    Timer t;
    t.made = ProcessClock::NowMs();
    t.due = t.made + delayMs;
    t.key = key;
    t.fire = std::move(block);
    timers_[next_++] = std::move(t);
}

void RunLoop::CancelPerforms(const std::string& key) {
    for (auto it = timers_.begin(); it != timers_.end();) {
        if (!it->second.key.empty() && it->second.key == key)
            it = timers_.erase(it);
        else
            ++it;
    }
}

void RunLoop::Postpone(uint64_t ms) {
    for (auto& [id, t] : timers_) t.due += ms;
    held_ += ms;
}

void RunLoop::PostponeSlowPass(uint64_t passStart, uint64_t now, uint64_t excess) {
    for (auto& [id, t] : timers_) t.due += t.made > passStart ? std::min(excess, now - std::min(now, t.made)) : excess;
    held_ += excess;
}

RunLoop::Id RunLoop::AddDisplayLink(int frameInterval, std::function<void(uint64_t)> tick) {
    Link l;
    l.interval = std::max(1, frameInterval);
    l.nextFrame = FrameNumberAtOrAfter(ProcessClock::NowMs() + 1);
    l.tick = std::move(tick);
    const Id id = next_++;
    links_[id] = std::move(l);
    return id;
}

void RunLoop::RemoveDisplayLink(Id id) { links_.erase(id); }

uint64_t RunLoop::NextDueMs() const {
    uint64_t due = MainQueue::NextDueMs();
    for (const auto& [id, t] : timers_) due = std::min(due, t.due);
    for (const auto& [id, l] : links_) due = std::min(due, FrameTime(l.nextFrame));
    return due;
}

int RunLoop::FireTimers(uint64_t now) {
    int ran = 0;
    // Collect first: a callback may add or cancel timers and links.
    std::vector<Id> due;
    for (const auto& [id, t] : timers_)
        if (t.due <= now) due.push_back(id);
    std::sort(due.begin(), due.end(), [&](Id a, Id b) {
        return timers_[a].due < timers_[b].due || (timers_[a].due == timers_[b].due && a < b);
    });
    for (Id id : due) {
        auto it = timers_.find(id);
        if (it == timers_.end()) continue;  // cancelled by an earlier callback
        std::function<void()> fire = it->second.fire;
        if (it->second.repeats) {
            const uint64_t step = std::max<uint64_t>(it->second.interval, 1);
            it->second.due += step;
            if (it->second.due <= now) it->second.due = now + step;  // late: no burst of catch-ups
        } else {
            timers_.erase(it);
        }
        fire();
        ++ran;
    }
    return ran;
}

int RunLoop::RunOnce() {
    const uint64_t start = ProcessClock::NowMs();
    int ran = MainQueue::RunPending();
    const uint64_t now = ProcessClock::NowMs();
    ran += FireTimers(now);
    std::vector<Id> ticks;
    for (const auto& [id, l] : links_)
        if (FrameTime(l.nextFrame) <= now) ticks.push_back(id);
    for (Id id : ticks) {
        auto it = links_.find(id);
        if (it == links_.end()) continue;
        const uint64_t current = FrameNumberAtOrAfter(now + 1) - 1;  // the frame now falls in
        uint64_t next = it->second.nextFrame;
        while (next <= current) next += it->second.interval;
        it->second.nextFrame = next;
        auto tick = it->second.tick;
        tick(now);
        ++ran;
    }
    ran += MainQueue::RunPending();
    if (frameHook_) frameHook_();
    if (allowance_ > 0) {
        const uint64_t end = ProcessClock::NowMs(), took = end - start;
        if (took > allowance_) PostponeSlowPass(start, end, took - allowance_);
    }
    return ran;
}

void RunLoop::RunFor(uint64_t ms) {
    // Time held back meanwhile has not passed: the end moves on with it.
    const uint64_t start = ProcessClock::NowMs(), held = held_;
    RunOnce();
    for (;;) {
        const uint64_t now = ProcessClock::NowMs();
        const uint64_t end = start + ms + (held_ - held);
        if (now >= end) break;
        const uint64_t next = std::min(std::max(NextDueMs(), now + 1), end);
        if (ProcessClock::IsManual()) {
            ProcessClock::Set(next);
        } else if (idleWait_) {
            // Input and posted blocks end this wait: it lasts until the next
            // due time when nothing comes.
            if (MainQueue::Pending() == 0) idleWait_(next - now);
        } else {
            // Real time: wake for the due time or a block posted meanwhile,
            // and at least once a frame for the screen's input and drawing
            // (more often would only cost an idle program its processor).
            const uint64_t wait = std::min<uint64_t>(next - now, 16);
            MainQueue::RunUntil([] { return MainQueue::Pending() > 0; }, static_cast<int>(wait));
        }
        RunOnce();
    }
    // A timer that fell due within the time but whose moment passed during
    // a long pass (a slow frame) still fires before it ends: the time asked
    // for has passed for it too.
    FireTimers(start + ms + (held_ - held));
}

bool RunLoop::RunUntilIdle(uint64_t maxMs) {
    const uint64_t end = ProcessClock::NowMs() + maxMs;
    RunOnce();
    for (;;) {
        const uint64_t now = ProcessClock::NowMs();
        // A repeating timer never ends: a sensor polled every 20 ms would
        // otherwise keep the loop from ever being idle.
        uint64_t next = MainQueue::NextDueMs();
        for (const auto& [id, t] : timers_)
            if (!t.repeats) next = std::min(next, t.due);
        if (links_.empty() && MainQueue::Pending() == 0 && (next == UINT64_MAX || next > now + 17)) return true;
        if (now >= end) return false;
        RunFor(std::min<uint64_t>(17, end - now));
    }
}

}  // namespace tamor_platform
