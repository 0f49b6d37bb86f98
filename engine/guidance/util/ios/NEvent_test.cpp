/*
 * Checks that setting an event releases one wait and leaves it clear, on one thread and between
 * two, and that a mutex refuses to lock until created and then keeps two threads apart. Threads
 * are ordered by events and joins, not by sleeps.
 */
#include "engine/guidance/util/ios/NEvent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine/guidance/util/ios/NMutex.h"

namespace {

TEST(NEvent, SetEventIsConsumedByOneWait) {
    CNEvent ev;
    EXPECT_EQ(ev.SetEvent(), 1);
    EXPECT_EQ(ev.SetEvent(), 1);  // setting twice still wakes only once
    EXPECT_EQ(ev.WaitEvent(0), CNEvent::kWaitSignaled);
    EXPECT_EQ(ev.WaitEvent(100), CNEvent::kWaitTimeout);
    EXPECT_EQ(ev.WaitEvent(1), CNEvent::kWaitTimeout);
}

TEST(NEvent, WaiterWakesWhenAnotherThreadSets) {
    CNEvent ready, go;
    std::atomic<int> result{0};
    std::thread waiter([&] {
        ready.SetEvent();
        result = go.WaitEvent(-1);
    });
    // Shows that the waiter has started, though perhaps not that it already waits on go; either
    // order passes, since go stays set until a wait takes it.
    ASSERT_EQ(ready.WaitEvent(0), CNEvent::kWaitSignaled);
    EXPECT_EQ(go.SetEvent(), 1);
    waiter.join();
    EXPECT_EQ(result.load(), CNEvent::kWaitSignaled);
    // The wait cleared the event.
    EXPECT_EQ(go.WaitEvent(1), CNEvent::kWaitTimeout);
}

TEST(NEvent, TimedWaitWakesWhenSet) {
    CNEvent ev;
    std::thread setter([&] { ev.SetEvent(); });
    // Long enough never to run out; the setter always comes first.
    int rc = ev.WaitEvent(60000);
    setter.join();
    EXPECT_EQ(rc, CNEvent::kWaitSignaled);
}

TEST(NMutex, CreateLockUnlock) {
    CNMutex m;
    EXPECT_FALSE(m.IsCreated());
    EXPECT_EQ(m.Lock(-1), 0);
    EXPECT_EQ(m.Unlock(), 0);
    const unsigned short name[] = {'T', 0};
    ASSERT_EQ(m.Create(name), 1);
    EXPECT_TRUE(m.IsCreated());
    EXPECT_EQ(m.Create(name), 1);

    // A plain int: without mutual exclusion increments could be lost and the sum fall short of 2 x
    // 10000.
    int counter = 0;
    auto work = [&] {
        for (int i = 0; i < 10000; ++i) {
            m.Lock(-1);
            ++counter;
            m.Unlock();
        }
    };
    std::thread a(work), b(work);
    a.join();
    b.join();
    EXPECT_EQ(counter, 20000);
}

}  // namespace
