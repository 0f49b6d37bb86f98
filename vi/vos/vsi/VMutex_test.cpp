/*
 * Drives the lock from several threads. The owner can relock freely, so contention needs a second
 * thread: Holder keeps the mutex until told to let go, and LockFromOtherThread tells whether
 * another thread can get it. Promises and joins, not sleeps, fix the order of events.
 */
#include "vi/vos/vsi/VMutex.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace {

using _tamor_vi::CVMutex;

const unsigned short kName[] = {'t', 'e', 's', 't', 0};

// A thread that takes the mutex, says so, and lets it go when told.
class Holder {
public:
    explicit Holder(CVMutex& m) : m_(m) {
        std::promise<int> locked;
        auto got = locked.get_future();
        thread_ = std::thread([this, &locked] {
            locked.set_value(m_.Lock(-1));
            release_.get_future().wait();
            m_.Unlock();
        });
        // Blocks until the thread's Lock has returned, so a test can count on the mutex being held
        // once the constructor is done.
        lockResult = got.get();
    }
    void Release() {
        // Runs once, as a promise may be set only once; the join ensures that the thread has
        // unlocked on return.
        if (!released_) {
            released_ = true;
            release_.set_value();
            thread_.join();
        }
    }
    ~Holder() { Release(); }
    int lockResult = 0;

private:
    CVMutex& m_;
    std::promise<void> release_;
    bool released_ = false;
    std::thread thread_;
};

int LockFromOtherThread(CVMutex& m, int timeoutMs) {
    int r = -99;
    std::thread t([&] {
        r = m.Lock(timeoutMs);
        if (r == 1) m.Unlock();
    });
    t.join();
    return r;
}

TEST(VMutex, CreateMakesItUsable) {
    CVMutex m;
    EXPECT_EQ(m.IsCreated(), 0);
    m.Create(kName);
    EXPECT_NE(m.IsCreated(), 0);
    m.Create(kName);  // a second Create keeps the live mutex
    EXPECT_EQ(m.Lock(0), 1);
    EXPECT_EQ(m.Unlock(), 1);
}

TEST(VMutex, HeldElsewhereTimesOut) {
    CVMutex m;
    m.Create(kName);
    Holder h(m);
    ASSERT_EQ(h.lockResult, 1);
    EXPECT_EQ(m.Lock(0), 0);
    // 25 ms gives 1 + 25/10 = 3 attempts, which fail as the holder lets go only below.
    EXPECT_EQ(m.Lock(25), 0);
    h.Release();
    EXPECT_EQ(m.Lock(0), 1);
    EXPECT_EQ(m.Unlock(), 1);
}

// Unlocking a mutex another thread holds is refused and leaves it held.
// ThreadSanitizer reports the wrong-thread unlock itself, so this case is
// labelled no_tsan (vi/CMakeLists.txt) and runs in the ordinary suite only.
TEST(VMutex, UnlockByAnotherThreadIsRefused) {
    CVMutex m;
    m.Create(kName);
    Holder h(m);
    ASSERT_EQ(h.lockResult, 1);
    EXPECT_EQ(m.Unlock(), 0);
    EXPECT_EQ(m.Lock(0), 0);
    h.Release();
    EXPECT_EQ(m.Lock(0), 1);
    EXPECT_EQ(m.Unlock(), 1);
}

TEST(VMutex, RecursiveNeedsAsManyUnlocks) {
    CVMutex m;
    m.Create(kName);
    ASSERT_EQ(m.Lock(-1), 1);
    ASSERT_EQ(m.Lock(0), 1);
    EXPECT_EQ(m.Unlock(), 1);
    // One of two levels is still held here, so another thread gets 0; the second unlock frees the
    // mutex.
    EXPECT_EQ(LockFromOtherThread(m, 0), 0);
    EXPECT_EQ(m.Unlock(), 1);
    EXPECT_EQ(LockFromOtherThread(m, 0), 1);
}

TEST(VMutex, ForeverWaitGetsItAfterRelease) {
    CVMutex m;
    m.Create(kName);
    Holder h(m);
    ASSERT_EQ(h.lockResult, 1);
    int r = -99;
    // The release may come before or after the waiter's first attempt; the result is 1 either way.
    std::thread waiter([&] {
        r = m.Lock(-1);
        m.Unlock();
    });
    h.Release();
    waiter.join();
    EXPECT_EQ(r, 1);
}

TEST(VMutex, GuardsSharedCounter) {
    CVMutex m;
    m.Create(kName);
    long counter = 0;
    std::thread threads[4];
    for (auto& t : threads) {
        t = std::thread([&] {
            for (int i = 0; i < 2000; ++i) {
                m.Lock(-1);
                ++counter;
                m.Unlock();
            }
        });
    }
    for (auto& t : threads) t.join();
    // 4 threads x 2000 rounds; an update lost between threads would leave less.
    EXPECT_EQ(counter, 8000);
}

}  // namespace
