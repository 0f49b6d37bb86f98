/*
 * Exercises the life of a worker thread: start, wake, stop request, join, and starting again on
 * the same object. The tests use real threads and meet them through events and atomics, not
 * sleeps. Each worker is joined before the locals it points to go out of scope.
 */
#include "vi/vos/vsi/VThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "vi/vos/vsi/VEvent.h"

namespace {

using _tamor_vi::CVEvent;
using _tamor_vi::CVThread;

// The worker shape the engine uses: a loop on an event and a stop flag.
struct Worker {
    CVEvent wake;
    std::atomic<int> stop{0};
    std::atomic<int> rounds{0};
    std::atomic<int> runs{0};
    static void* Proc(void* arg) {
        Worker* w = static_cast<Worker*>(arg);
        // Counted before the loop, so a worker asked to stop before its first check still shows
        // one run.
        ++w->runs;
        while (!w->stop.load()) {
            if (w->wake.Wait(-1)) ++w->rounds;
        }
        return nullptr;
    }
    void AskToStop() {
        // The flag is set before the wake. In the other order the worker could wake, still read 0
        // and wait again with no further wake coming.
        stop = 1;
        wake.SetEvent();
    }
};

TEST(VThread, RunsAndIsJoinedAfterStopRequest) {
    Worker w;
    w.wake.Create(0);
    CVThread t;
    EXPECT_EQ(t.GetHandle(), nullptr);
    ASSERT_EQ(t.CreateThread(&Worker::Proc, &w), 1);
    EXPECT_NE(t.GetHandle(), nullptr);
    w.wake.SetEvent();
    while (w.rounds.load() < 1) std::this_thread::yield();
    w.AskToStop();
    EXPECT_EQ(t.TerminateThread(), 1);
    EXPECT_EQ(t.GetHandle(), nullptr);
    EXPECT_EQ(w.runs.load(), 1);
    EXPECT_EQ(t.TerminateThread(), 0);
}

TEST(VThread, OneThreadPerObject) {
    Worker w;
    w.wake.Create(0);
    CVThread t;
    ASSERT_EQ(t.CreateThread(&Worker::Proc, &w), 1);
    void* first = t.GetHandle();
    // The refused call must start nothing: the first handle stays, and runs is still 1 after the
    // join.
    EXPECT_EQ(t.CreateThread(&Worker::Proc, &w), 0);
    EXPECT_EQ(t.GetHandle(), first);
    w.AskToStop();
    ASSERT_EQ(t.TerminateThread(), 1);
    EXPECT_EQ(w.runs.load(), 1);

    // Once joined, the object can start a new worker.
    Worker again;
    again.wake.Create(0);
    ASSERT_EQ(t.CreateThread(&Worker::Proc, &again), 1);
    again.AskToStop();
    EXPECT_EQ(t.TerminateThread(), 1);
    EXPECT_EQ(again.runs.load(), 1);
}

TEST(VThread, WithoutThread) {
    CVThread t;
    EXPECT_EQ(t.TerminateThread(), 0);
    EXPECT_EQ(t.CreateThread(nullptr, nullptr), 0);
    EXPECT_EQ(t.GetHandle(), nullptr);
}

// A worker asked to join itself gets 0 instead of hanging.
TEST(VThread, SelfJoinRefused) {
    struct Self {
        CVThread thread;
        CVEvent started;  // the handle is only complete once CreateThread returned
        // TerminateThread returns only 0 or 1, so -99 marks that the worker has no answer yet.
        std::atomic<int> result{-99};
        static void* Proc(void* arg) {
            Self* s = static_cast<Self*>(arg);
            s->started.Wait(-1);
            s->result = s->thread.TerminateThread();
            return nullptr;
        }
    } s;
    s.started.Create(0);
    ASSERT_EQ(s.thread.CreateThread(&Self::Proc, &s), 1);
    s.started.SetEvent();
    while (s.result.load() == -99) std::this_thread::yield();
    EXPECT_EQ(s.result.load(), 0);
    // The refused self-join left the handle in place, so the owner can still join the thread.
    EXPECT_EQ(s.thread.TerminateThread(), 1);
}

}  // namespace
