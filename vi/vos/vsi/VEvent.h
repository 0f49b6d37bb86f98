#pragma once
// CVEvent: a counted, polled event. An auto-reset event counts its signals:
// n SetEvent calls release n waits. A manual-reset event, once set, releases
// every later wait at once; nothing resets it. Waiting polls in 10 ms steps
// (see VPoll.h).
#include <atomic>

namespace _tamor_vi {

// The event's state block, allocated as a one-element counted array.
struct VEventState {
    // Pending signals. Written by signalling and waiting threads alike, so it
    // is only ever changed atomically; a wait consumes a signal only when
    // one is there, and never two waits the same one.
    std::atomic<int> signalCount{0};
    int manualReset = 0;
};

class CVEvent {
public:
    CVEvent();
    virtual ~CVEvent();
    CVEvent(const CVEvent&) = delete;
    CVEvent& operator=(const CVEvent&) = delete;

    // Replaces the state with a fresh one without pending signals.
    // 1, or 0 when memory is out (the event is then without state).
    int Create(int manualReset);
    // Adds one signal. 1, or 0 when the event has no state.
    int SetEvent();
    // 1 when signalled, and at once when the event has no state; 0 on
    // time-out. -1 waits for ever. A time-out of t makes 1 + t/10 checks.
    int Wait(int timeoutMs = -1);

private:
    VEventState* state;
};

}  // namespace _tamor_vi
