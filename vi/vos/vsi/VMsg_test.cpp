/*
 * Exercises the message bus end to end: a Recorder attaches for an id, a post puts the message on
 * the main queue, and draining that queue on the test's own thread makes the bus call Update,
 * which appends to the fixture's log. Comparing the log with the expected calls checks content and
 * order. The bus outlives each test, so recorders detach themselves and the fixture empties the
 * queue; refusal before Init is checked in a process of its own.
 */
#include "vi/vos/vsi/VMsg.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/dispatch/MainQueue.h"
#include "vi/vos/VOS.h"

namespace {

using namespace _tamor_vi;
using tamor_platform::MainQueue;

constexpr int kBoundMs = 10000;  // safety bound, never reached when delivery works

struct Call {
    int who;
    unsigned msgId;
    unsigned param1;
    int param2;
    bool onMain;
    bool operator==(const Call& o) const {
        return std::tie(who, msgId, param1, param2, onMain) == std::tie(o.who, o.msgId, o.param1, o.param2, o.onMain);
    }
};

// Records its calls into a shared log; returns `result`, after running `hook`.
class Recorder : public CVMsgObserver {
public:
    Recorder(int who, std::vector<Call>& log) : who_(who), log_(log) {}
    // The bus stores bare pointers and outlives the test, so without this a later message would
    // call a destroyed recorder.
    ~Recorder() override { CVMsg::DetachAllMsgObserver(this); }
    int Update(unsigned msgId, unsigned param1, int param2) override {
        log_.push_back({who_, msgId, param1, param2, MainQueue::IsMainThread()});
        if (hook) hook();
        return result;
    }
    int result = 0;
    std::function<void()> hook;

private:
    int who_;
    std::vector<Call>& log_;
};

class CVMsgTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(VOSInit(), 1);
        ASSERT_TRUE(MainQueue::IsMainThread());
    }
    // The test's recorders are destroyed and detached by now, so leftover messages reach none of
    // them and do not leak into the next test.
    void TearDown() override { Drain(); }
    // Repeats until a pass runs nothing, so that messages posted during delivery are delivered
    // too.
    static void Drain() {
        while (MainQueue::RunPending() > 0) {
        }
    }
    std::vector<Call> log;
};

TEST_F(CVMsgTest, DeliversOnTheMainThreadAfterThePost) {
    Recorder a(1, log);
    ASSERT_EQ(CVMsg::AttachMsgObserver(17, &a), 1);
    // 16 is the last reserved id and is refused before it reaches the queue, which therefore stays
    // empty; 17 is the first that passes.
    EXPECT_EQ(CVMsg::PostMessage(16, 0, 0), 0);
    EXPECT_EQ(MainQueue::Pending(), 0u);
    EXPECT_EQ(CVMsg::PostMessage(17, 1, 2), 1);
    EXPECT_TRUE(log.empty());  // never delivered inside the post
    Drain();
    EXPECT_EQ(log, (std::vector<Call>{{1, 17, 1, 2, true}}));
}

TEST_F(CVMsgTest, ObserversInRegistrationOrderUntilOneHandles) {
    Recorder a(1, log), b(2, log);
    ASSERT_EQ(CVMsg::AttachMsgObserver(100, &a), 1);
    ASSERT_EQ(CVMsg::AttachMsgObserver(100, &b), 1);
    CVMsg::PostMessage(100, 0, 0);
    Drain();
    EXPECT_EQ(log, (std::vector<Call>{{1, 100, 0, 0, true}, {2, 100, 0, 0, true}}));

    log.clear();
    a.result = 1;
    CVMsg::PostMessage(100, 5, -5);
    Drain();
    EXPECT_EQ(log, (std::vector<Call>{{1, 100, 5, -5, true}}));

    // An id nobody observes is dropped quietly.
    log.clear();
    EXPECT_EQ(CVMsg::DispatchMessage(101, 0, 0), 0);
    // The result says that an observer was called, so it is 1 although a stops the walk before b.
    EXPECT_EQ(CVMsg::DispatchMessage(100, 0, 0), 1);
    EXPECT_EQ(CVMsg::DispatchMessage(16, 0, 0), 0);
}

TEST_F(CVMsgTest, RegistrationRules) {
    Recorder a(1, log);
    EXPECT_EQ(CVMsg::AttachMsgObserver(16, &a), 0);
    EXPECT_EQ(CVMsg::AttachMsgObserver(0, &a), 0);
    EXPECT_EQ(CVMsg::AttachMsgObserver(200, nullptr), 0);
    EXPECT_EQ(CVMsg::AttachMsgObserver(200, &a), 1);
    EXPECT_EQ(CVMsg::AttachMsgObserver(200, &a), 0);  // once per id
    EXPECT_EQ(CVMsg::AttachMsgObserver(201, &a), 1);
    CVMsg::PostMessage(200, 0, 0);
    CVMsg::PostMessage(201, 0, 0);
    Drain();
    EXPECT_EQ(log, (std::vector<Call>{{1, 200, 0, 0, true}, {1, 201, 0, 0, true}}));

    EXPECT_EQ(CVMsg::DetachMsgObserver(16, &a), 0);
    EXPECT_EQ(CVMsg::DetachMsgObserver(201, nullptr), 0);
    EXPECT_EQ(CVMsg::DetachMsgObserver(201, &a), 1);
    EXPECT_EQ(CVMsg::DetachMsgObserver(201, &a), 0);
    EXPECT_EQ(CVMsg::AttachMsgObserver(202, &a), 1);
    EXPECT_EQ(CVMsg::AttachMsgObserver(203, &a), 1);
    EXPECT_EQ(CVMsg::DetachAllMsgObserver(&a), 1);  // 200, 202, 203
    EXPECT_EQ(CVMsg::DetachAllMsgObserver(&a), 0);
    log.clear();
    for (unsigned id : {200u, 202u, 203u}) EXPECT_EQ(CVMsg::DispatchMessage(id, 0, 0), 0);
    EXPECT_TRUE(log.empty());
}

// A queued message carries only its id and two integers; observers are looked up at delivery, so a
// detach after the post still takes effect.
TEST_F(CVMsgTest, DetachedWhileQueuedIsNotDelivered) {
    Recorder a(1, log);
    CVMsg::AttachMsgObserver(300, &a);
    CVMsg::PostMessage(300, 0, 0);
    CVMsg::DetachMsgObserver(300, &a);
    Drain();
    EXPECT_TRUE(log.empty());
}

TEST_F(CVMsgTest, ObserversMayChangeRegistrationsDuringDelivery) {
    Recorder a(1, log), b(2, log), c(3, log), late(4, log);
    CVMsg::AttachMsgObserver(400, &a);
    CVMsg::AttachMsgObserver(400, &b);
    CVMsg::AttachMsgObserver(400, &c);
    // a removes itself and b, and adds a newcomer: b must not be called
    // after its removal; the walk goes on to c.
    a.hook = [&] {
        CVMsg::DetachMsgObserver(400, &a);
        CVMsg::DetachMsgObserver(400, &b);
        CVMsg::AttachMsgObserver(400, &late);
    };
    // The walk is a snapshot of a, b and c taken before the hook runs: b is skipped as no longer
    // registered, and late, added meanwhile, is not in it.
    EXPECT_EQ(CVMsg::DispatchMessage(400, 7, 0), 1);
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[0].who, 1);
    EXPECT_EQ(log[1].who, 3);
    for (const Call& call : log) EXPECT_NE(call.who, 2);

    log.clear();
    a.hook = nullptr;
    EXPECT_EQ(CVMsg::DispatchMessage(400, 8, 0), 1);
    // The registrations left are c, then late, so message 8 is logged by 3 and 4.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].who, 3);
    EXPECT_EQ(log[1].who, 4);
}

TEST_F(CVMsgTest, PostsFromSeveralThreadsKeepTheirOrder) {
    Recorder a(1, log);
    CVMsg::AttachMsgObserver(500, &a);
    constexpr int kThreads = 4, kEach = 300;
    // One slot a thread, so the posters never write the same element.
    std::vector<int> refused(kThreads, 0);
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t)
        posters.emplace_back([t, &refused] {
            for (int i = 0; i < kEach; ++i)
                if (CVMsg::PostMessage(500, static_cast<unsigned>(t), i) != 1) ++refused[t];
        });
    // Joining before draining works because a post only queues; the 4 x 300 = 1200 messages wait
    // for this thread.
    for (auto& th : posters) th.join();
    EXPECT_TRUE(MainQueue::RunUntil([&] { return log.size() == kThreads * kEach; }, kBoundMs));
    std::vector<int> next(kThreads, 0);
    for (const Call& call : log) {
        EXPECT_TRUE(call.onMain);
        ASSERT_LT(call.param1, static_cast<unsigned>(kThreads));
        // Messages of different threads may interleave, but param2 of one thread must count 0, 1,
        // 2 and so on without a gap.
        EXPECT_EQ(call.param2, next[call.param1]);
        next[call.param1] = call.param2 + 1;
    }
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(refused[t], 0);
}

// The bus is process-wide; these run in a fresh process so that nothing
// has started it yet.
TEST(CVMsgNotStarted, RefusesEverythingBeforeInit) {
    // This style runs the test binary afresh for the child, so a bus started by earlier tests is
    // not inherited.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            struct Null : CVMsgObserver {
                int Update(unsigned, unsigned, int) override { return 0; }
            } o;
            bool refused = CVMsg::PostMessage(17, 0, 0) == 0 && CVMsg::AttachMsgObserver(17, &o) == 0 &&
                           CVMsg::DetachMsgObserver(17, &o) == 0 && CVMsg::DispatchMessage(17, 0, 0) == 0 &&
                           MainQueue::Pending() == 0;
            bool started = CVMsg::Init() == 1 && CVMsg::Init() == 1 && CVMsg::AttachMsgObserver(17, &o) == 1;
            std::exit(refused && started ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
