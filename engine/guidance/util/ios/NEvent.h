#pragma once
// The engine's auto-reset event with a timed wait: a successful wait clears it.
// Owners destroy an event only after every thread waiting on it has ended.

class CNEvent {
public:
    CNEvent();
    virtual ~CNEvent();
    CNEvent(const CNEvent&) = delete;
    CNEvent& operator=(const CNEvent&) = delete;

    // 1 when the event was set; 0 without a state block or once closed.
    int SetEvent();
    // Waits for the event, without limit when ms < 1. 1 when it was (or
    // became) set, 3 on time-out, 2 without a state block, once closed, or
    // when the wait itself failed. The event is clear afterwards.
    int WaitEvent(int ms);

    enum { kWaitSignaled = 1, kWaitFailed = 2, kWaitTimeout = 3 };

private:
    struct State;
    State* m_state = nullptr;
};
