#include "vi/vos/vsi/VEvent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using _tamor_vi::CVEvent;

TEST(VEvent, WithoutStateReleasesAtOnce) {
    CVEvent e;
    EXPECT_EQ(e.SetEvent(), 0);
    EXPECT_EQ(e.Wait(-1), 1);
    EXPECT_EQ(e.Wait(0), 1);
}

TEST(VEvent, AutoResetCountsSignals) {
    CVEvent e;
    ASSERT_EQ(e.Create(0), 1);
    EXPECT_EQ(e.SetEvent(), 1);
    EXPECT_EQ(e.SetEvent(), 1);
    EXPECT_EQ(e.Wait(0), 1);
    EXPECT_EQ(e.Wait(0), 1);
    EXPECT_EQ(e.Wait(0), 0);
    EXPECT_EQ(e.Wait(-5), 0);
}

TEST(VEvent, ManualResetStaysSet) {
    CVEvent e;
    ASSERT_EQ(e.Create(1), 1);
    EXPECT_EQ(e.Wait(0), 0);
    e.SetEvent();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(e.Wait(-1), 1);
}

TEST(VEvent, CreateDropsPendingSignals) {
    CVEvent e;
    e.Create(1);
    e.SetEvent();
    ASSERT_EQ(e.Create(0), 1);
    EXPECT_EQ(e.Wait(0), 0);
}

TEST(VEvent, ForeverWaitReleasedFromOtherThread) {
    CVEvent e;
    e.Create(0);
    int r = -99;
    std::thread waiter([&] { r = e.Wait(-1); });
    e.SetEvent();
    waiter.join();
    EXPECT_EQ(r, 1);
    EXPECT_EQ(e.Wait(0), 0);
}

// Racing waiters must consume exactly the signals there are: none is shared
// by two waits and none is lost.
TEST(VEvent, ConcurrentWaitersConsumeEachSignalOnce) {
    const int kSignals = 3000;
    CVEvent e;
    e.Create(0);
    std::atomic<int> taken{0};
    std::vector<std::thread> waiters;
    for (int t = 0; t < 6; ++t) {
        waiters.emplace_back([&] {
            while (e.Wait(0) == 1) ++taken;
        });
    }
    std::thread signaller([&] {
        for (int i = 0; i < kSignals; ++i) e.SetEvent();
    });
    signaller.join();
    for (auto& w : waiters) w.join();
    // Waiters may have given up early while the signaller was still busy;
    // whatever they left behind is still pending.
    int left = 0;
    while (e.Wait(0) == 1) ++left;
    EXPECT_EQ(taken.load() + left, kSignals);
}

}  // namespace
