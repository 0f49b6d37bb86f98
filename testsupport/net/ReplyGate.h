#pragma once
// Holds the requests a loopback server receives until the test lets them
// go, one at a time in the order they arrived (or all at once). The
// requests held at a moment are the ones their clients have out together,
// so a test can see how many go out at once and hand out replies in a
// chosen order without depending on how fast anything runs.
//
//   server.setHandler([&](const ReceivedRequest& r) { gate.Enter(); return answer(r); });
//
// Open() before the server stops, or its connection threads stay held.
#include <condition_variable>
#include <mutex>

namespace tamor_test {

class ReplyGate {
public:
    // Called on the server's connection threads: waits for its turn.
    void Enter();
    // Waits until every request let go has left and n are held; false after
    // maxWaitMs (a bound that only stops a hang).
    bool WaitHeld(int n, int maxWaitMs = 60000);
    // The oldest held request (or the next to arrive) goes on.
    void LetOneGo();
    // Every request, held or to come, goes on.
    void Open();
    // The most requests held at once so far.
    int Most();

private:
    std::mutex lock_;
    std::condition_variable changed_;
    int arrived_ = 0, left_ = 0, letGo_ = 0, most_ = 0;
    bool open_ = false;
};

}  // namespace tamor_test
