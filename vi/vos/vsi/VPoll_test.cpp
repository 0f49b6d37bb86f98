/*
 * Drives both polling loops with lambdas that count instead of locking or sleeping, so attempts
 * and sleeps are checked exactly and no real time passes. A Probe supplies the two lambdas and
 * decides at which attempt the try succeeds.
 */
#include "vi/vos/vsi/VPoll.h"

#include <gtest/gtest.h>

namespace {

using _tamor_vi::VPollLock;
using _tamor_vi::VPollWait;

// Counts tries and sleeps; the try succeeds from attempt `okFrom` on
// (0: never).
struct Probe {
    int okFrom = 0;
    int tries = 0;
    int sleeps = 0;
    // The lambdas capture this, so the counts land in the Probe itself, which must outlive the
    // polling call.
    auto Try() {
        return [this] { ++tries; return okFrom != 0 && tries >= okFrom; };
    }
    auto Sleep() {
        return [this] { ++sleeps; };
    }
};

struct PollCase {
    int timeoutMs;
    int tries;
    int sleeps;
};

TEST(VPoll, LockTimeOutCountsAttempts) {
    // With 25, the loop tries, then sleeps and tries at 15 and at 5 left: 3 tries, 2 sleeps. A
    // negative value other than -1 gets a single try.
    const PollCase cases[] = {
        {0, 1, 0}, {9, 1, 0}, {10, 2, 1}, {25, 3, 2}, {100, 11, 10}, {-5, 1, 0},
    };
    for (const PollCase& c : cases) {
        Probe p;
        EXPECT_EQ(VPollLock(c.timeoutMs, p.Try(), p.Sleep()), 0) << c.timeoutMs;
        EXPECT_EQ(p.tries, c.tries) << c.timeoutMs;
        EXPECT_EQ(p.sleeps, c.sleeps) << c.timeoutMs;
    }
}

TEST(VPoll, WaitTimeOutSleepsOnceMoreThanLock) {
    // With 25, a third sleep follows the third try, and then the loop gives up without trying
    // again.
    const PollCase cases[] = {
        {0, 1, 1}, {9, 1, 1}, {10, 2, 2}, {25, 3, 3}, {-5, 1, 0},
    };
    for (const PollCase& c : cases) {
        Probe p;
        EXPECT_EQ(VPollWait(c.timeoutMs, p.Try(), p.Sleep()), 0) << c.timeoutMs;
        EXPECT_EQ(p.tries, c.tries) << c.timeoutMs;
        EXPECT_EQ(p.sleeps, c.sleeps) << c.timeoutMs;
    }
}

TEST(VPoll, SuccessStopsPolling) {
    Probe now{1};
    EXPECT_EQ(VPollLock(0, now.Try(), now.Sleep()), 1);
    EXPECT_EQ(now.sleeps, 0);

    Probe third{3};
    EXPECT_EQ(VPollWait(25, third.Try(), third.Sleep()), 1);
    EXPECT_EQ(third.tries, 3);
    EXPECT_EQ(third.sleeps, 2);

    // The last attempt a finite time-out allows still counts.
    Probe last{3};
    EXPECT_EQ(VPollLock(25, last.Try(), last.Sleep()), 1);
}

TEST(VPoll, ForeverPollsUntilSuccess) {
    Probe lock{40};
    EXPECT_EQ(VPollLock(-1, lock.Try(), lock.Sleep()), 1);
    EXPECT_EQ(lock.tries, 40);
    EXPECT_EQ(lock.sleeps, 39);

    Probe wait{40};
    EXPECT_EQ(VPollWait(-1, wait.Try(), wait.Sleep()), 1);
    EXPECT_EQ(wait.tries, 40);
    EXPECT_EQ(wait.sleeps, 39);
}

TEST(VPoll, HugeTimeOutsDoNotOverflow) {
    Probe p{2};
    // The smallest int: taking 10 off before comparing would overflow.
    EXPECT_EQ(VPollLock(-2147483647 - 1, p.Try(), p.Sleep()), 0);
    EXPECT_EQ(p.tries, 1);
    Probe q{3};
    // Success at the third try keeps the largest time-out from running through over 200 million
    // attempts.
    EXPECT_EQ(VPollWait(2147483647, q.Try(), q.Sleep()), 1);
}

}  // namespace
