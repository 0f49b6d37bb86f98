/*
 * Counts arrivals, releases and departures under one mutex; a thread passes once its arrival
 * number is below the number let go, or once the gate is open.
 */
#include "testsupport/net/ReplyGate.h"

#include <algorithm>
#include <chrono>

namespace tamor_test {

void ReplyGate::Enter() {
    std::unique_lock<std::mutex> hold(lock_);
    const int ticket = arrived_++;
    most_ = std::max(most_, arrived_ - left_);
    changed_.notify_all();
    changed_.wait(hold, [&] { return open_ || ticket < letGo_; });
    ++left_;
    changed_.notify_all();
}

bool ReplyGate::WaitHeld(int n, int maxWaitMs) {
    std::unique_lock<std::mutex> hold(lock_);
    // With 3 arrived and 1 let go, n = 2 matches only after the released thread has really left.
    return changed_.wait_for(hold, std::chrono::milliseconds(maxWaitMs),
                             [&] { return left_ == letGo_ && arrived_ - left_ == n; });
}

void ReplyGate::LetOneGo() {
    std::lock_guard<std::mutex> hold(lock_);
    ++letGo_;
    changed_.notify_all();
}

void ReplyGate::Open() {
    std::lock_guard<std::mutex> hold(lock_);
    open_ = true;
    changed_.notify_all();
}

int ReplyGate::Most() {
    std::lock_guard<std::mutex> hold(lock_);
    return most_;
}

}  // namespace tamor_test
