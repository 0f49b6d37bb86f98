/*
 * Exercises the main queue's posting, draining, quitting and delays, and the background pool
 * beside it. The queue is one object for the whole process, so the fixture empties it after each
 * test to keep blocks from reaching the next one. The test body has to run on the process's
 * initial thread, since the drains do nothing elsewhere. Tests with helper threads join them
 * before their local variables go away.
 */
#include "platform/dispatch/MainQueue.h"

#include <gtest/gtest.h>

#include "platform/clock/ProcessClock.h"
#include "platform/dispatch/BackgroundQueue.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <utility>
#include <vector>

namespace {

using tamor_platform::BackgroundQueue;
using tamor_platform::MainQueue;
using tamor_platform::ManualClockScope;
using tamor_platform::ProcessClock;

// Safety bound for waits; never reached when the queue works.
constexpr int kBoundMs = 10000;

class MainQueueTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(MainQueue::IsMainThread()); }
    void TearDown() override {
        // One drain leaves blocks posted by blocks, so it repeats until a round runs nothing.
        while (MainQueue::RunPending() > 0) {
        }
    }
};

TEST_F(MainQueueTest, PostingFromTheMainThreadStaysAsynchronous) {
    int ran = 0;
    MainQueue::Async([&] { ++ran; });
    MainQueue::Async(MainQueue::Block());  // ignored
    EXPECT_EQ(ran, 0);
    // Only the real block counts; the empty one was never queued.
    EXPECT_EQ(MainQueue::Pending(), 1u);
    EXPECT_EQ(MainQueue::RunPending(), 1);
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(MainQueue::RunPending(), 0);
}

TEST_F(MainQueueTest, PostsFromSeveralThreadsRunInTheirOrderOnTheMainThread) {
    constexpr int kThreads = 4, kEach = 500;
    // No lock is needed, as the blocks that fill it run on the main thread alone.
    std::vector<std::pair<int, int>> seen;  // touched on the main thread only
    std::atomic<int> offMain{0};
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t)
        posters.emplace_back([t, &seen, &offMain] {
            for (int i = 0; i < kEach; ++i)
                MainQueue::Async([t, i, &seen, &offMain] {
                    if (!MainQueue::IsMainThread()) ++offMain;
                    seen.emplace_back(t, i);
                });
        });
    for (auto& th : posters) th.join();
    // 4 threads with 500 posts each make 2000 entries.
    EXPECT_TRUE(MainQueue::RunUntil([&] { return seen.size() == kThreads * kEach; }, kBoundMs));
    EXPECT_EQ(offMain.load(), 0);
    std::vector<int> next(kThreads, 0);
    for (auto& [t, i] : seen) {
        // The threads may interleave freely, but within one thread the numbers must come out as 0,
        // 1, 2 and so on; next[t] holds the number expected next.
        EXPECT_EQ(i, next[t]) << "thread " << t;
        next[t] = i + 1;
    }
}

TEST_F(MainQueueTest, RunUntilPicksUpBlocksPostedWhileWaiting) {
    std::atomic<bool> go{false};
    int ran = 0;
    std::thread poster([&] {
        while (!go) std::this_thread::yield();
        MainQueue::Async([&] { ++ran; });
    });
    // The poster spins until this is set, so its post comes just before or during the wait below.
    go = true;
    EXPECT_TRUE(MainQueue::RunUntil([&] { return ran == 1; }, kBoundMs));
    poster.join();
}

// A condition another thread makes true without posting anything is seen
// while the queue is idle, not only when the bound runs out (the bound here
// is longer than the test's own time limit).
TEST_F(MainQueueTest, RunUntilSeesAConditionThatPostsNothing) {
    std::atomic<bool> done{false};
    std::thread worker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        done = true;
    });
    EXPECT_TRUE(MainQueue::RunUntil([&] { return done.load(); }, 3600 * 1000));
    worker.join();
}

TEST_F(MainQueueTest, RunPendingLeavesBlocksPostedByBlocksForTheNextDrain) {
    int ran = 0;
    MainQueue::Async([&] {
        ++ran;
        MainQueue::Async([&] { ++ran; });
    });
    // The drain counts the queue first, finds one block and stops after it, although that block
    // has posted another.
    EXPECT_EQ(MainQueue::RunPending(), 1);
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(MainQueue::Pending(), 1u);
    EXPECT_EQ(MainQueue::RunPending(), 1);
    EXPECT_EQ(ran, 2);
}

TEST_F(MainQueueTest, OtherThreadsCannotDrain) {
    int ran = 0;
    MainQueue::Async([&] { ++ran; });
    // The starting values -1 and true are ones the refused calls do not return, so the checks
    // below show that both calls really answered.
    int drained = -1;
    bool until = true;
    std::thread other([&] {
        drained = MainQueue::RunPending();
        until = MainQueue::RunUntil([] { return false; }, 0);
        MainQueue::Run();  // returns at once off the main thread
    });
    other.join();
    EXPECT_EQ(drained, 0);
    EXPECT_FALSE(until);
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(MainQueue::RunPending(), 1);
}

TEST_F(MainQueueTest, RunLoopStopsOnQuitAndKeepsTheRest) {
    std::vector<int> order;
    MainQueue::Async([&] { order.push_back(1); });
    MainQueue::Async([&] {
        order.push_back(2);
        MainQueue::Quit();
    });
    MainQueue::Async([&] { order.push_back(3); });
    MainQueue::Run();
    // Block 2 asks for the quit while it runs; it finishes, and block 3 stays queued.
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_EQ(MainQueue::RunPending(), 1);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST_F(MainQueueTest, QuitFromAnotherThreadEndsAWaitingRunLoop) {
    // If the quit comes first, its flag stays set and Run returns without waiting.
    std::thread quitter([] { MainQueue::Quit(); });
    MainQueue::Run();  // returns whether the quit came before or during the wait
    quitter.join();
    // The loop can be entered again afterwards.
    MainQueue::Async([] { MainQueue::Quit(); });
    MainQueue::Run();
    // The block that called Quit had already been taken off the queue before it ran.
    EXPECT_EQ(MainQueue::Pending(), 0u);
}

TEST_F(MainQueueTest, DelayedBlocksJoinTheQueueWhenTheClockSaysSo) {
    ManualClockScope clock(5000);
    std::vector<int> order;
    // Posted in reverse of their due times, 5200 and then 5100, so that the final order shows
    // sorting by time and not by posting.
    MainQueue::AsyncAfter(200, [&] { order.push_back(2); });
    MainQueue::AsyncAfter(100, [&] { order.push_back(1); });
    EXPECT_EQ(MainQueue::NextDueMs(), 5100u);
    EXPECT_EQ(MainQueue::RunPending(), 0);
    ProcessClock::Advance(150);
    // At 5150 only the block due at 5100 has joined the queue.
    EXPECT_EQ(MainQueue::RunPending(), 1);
    ProcessClock::Advance(50);
    // The clock now reads exactly 5200, and a block due at that very reading runs.
    EXPECT_EQ(MainQueue::RunPending(), 1);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_EQ(MainQueue::NextDueMs(), UINT64_MAX);
}

TEST_F(MainQueueTest, BackgroundQueueRunsEverythingOffTheMainThread) {
    std::atomic<int> ran{0}, onMain{0};
    {
        BackgroundQueue pool(3);
        for (int i = 0; i < 50; ++i)
            pool.Async([&] {
                if (MainQueue::IsMainThread()) ++onMain;
                ++ran;
            });
        pool.WaitIdle();
        // WaitIdle also waits for blocks still running, so the count is complete and not merely
        // the queue empty.
        EXPECT_EQ(ran.load(), 50);
        // No wait follows this post: the destructor must run a queued block before it joins, which
        // brings the count to 51.
        pool.Async([&] { ++ran; });
    }  // the destructor finishes the queue and joins
    EXPECT_EQ(ran.load(), 51);
    EXPECT_EQ(onMain.load(), 0);
}

}  // namespace
