#pragma once
// The two polling loops behind CVMutex::Lock and CVEvent::Wait. Waiting is
// done by trying, sleeping 10 ms and trying again, never by a blocking wait;
// a finite time-out counts attempts, not elapsed time. The try and the sleep
// are passed in so that the attempt counts can be checked without a clock.
namespace _tamor_vi {

// Sleeps one polling step of 10 ms.
void VPollSleep();

// Lock shape: try; then, while at least 10 ms of the time-out are left,
// take 10 off, sleep and try again. -1 tries for ever. A time-out of t >= 0
// makes 1 + t/10 attempts and t/10 sleeps. 1 when a try succeeded, else 0.
template <typename Try, typename Sleep>
int VPollLock(int timeoutMs, Try&& tryOnce, Sleep&& sleep) {
    if (tryOnce()) return 1;
    if (timeoutMs == -1) {
        for (;;) {
            sleep();
            if (tryOnce()) return 1;
        }
    }
    for (;;) {
        // Compared before subtracting so that no time-out can overflow.
        if (timeoutMs < 10) return 0;
        timeoutMs -= 10;
        sleep();
        if (tryOnce()) return 1;
    }
}

// Wait shape: try; then, while the time-out is not below 0, sleep, take 10
// off and, unless that took it below 0, try again. A time-out of t >= 0
// makes 1 + t/10 attempts and 1 + t/10 sleeps before giving up; the sleep
// that runs the time-out out is not followed by a try, so a signal that came
// in during it stays pending for the next wait.
template <typename Try, typename Sleep>
int VPollWait(int timeoutMs, Try&& tryOnce, Sleep&& sleep) {
    if (tryOnce()) return 1;
    if (timeoutMs == -1) {
        for (;;) {
            sleep();
            if (tryOnce()) return 1;
        }
    }
    for (;;) {
        if (timeoutMs < 0) return 0;
        sleep();
        if (timeoutMs < 10) return 0;
        timeoutMs -= 10;
        if (tryOnce()) return 1;
    }
}

}  // namespace _tamor_vi
