/*
 * Checks the centre's delivery and removal rules, with a fresh center in each test so that
 * observers do not carry over. Threads are joined before the locals their handlers capture go
 * away. Posts made on the test's own thread have run their handlers when Post returns, so their
 * results are read at once.
 */
#include "platform/ui/NotificationCenter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using tamor_platform::NotificationCenter;

TEST(NotificationCenter, PostReachesTheObserversOfItsNameInOrderOnThePostingThread) {
    NotificationCenter center;
    std::vector<std::string> calls;
    std::thread::id where;
    center.AddObserver("a", [&](const std::string& n) { calls.push_back("1:" + n); });
    const auto t2 = center.AddObserver("a", [&](const std::string& n) {
        calls.push_back("2:" + n);
        where = std::this_thread::get_id();
    });
    center.AddObserver("b", [&](const std::string& n) { calls.push_back("3:" + n); });
    std::thread poster([&] { center.Post("a"); });
    // Read before the join, after which the thread object no longer has the id.
    const auto posterId = poster.get_id();
    poster.join();
    EXPECT_EQ(calls, (std::vector<std::string>{"1:a", "2:a"}));
    EXPECT_EQ(where, posterId);
    EXPECT_EQ(center.ObserverCount("a"), 2u);

    center.RemoveObserver(t2);
    center.RemoveObserver(t2);  // unknown by now: ignored
    calls.clear();
    center.Post("a");
    center.Post("nobody");
    EXPECT_EQ(calls, (std::vector<std::string>{"1:a"}));
}

TEST(NotificationCenter, ObserversMayPostAddAndRemoveThemselves) {
    NotificationCenter center;
    int first = 0, second = 0;
    NotificationCenter::Token self = 0;
    // The handler captures self by reference, since the token exists only once AddObserver has
    // returned.
    self = center.AddObserver("n", [&](const std::string&) {
        ++first;
        center.RemoveObserver(self);  // does not wait for its own call
        center.AddObserver("m", [&](const std::string&) { ++second; });
        center.Post("m");
    });
    center.Post("n");
    center.Post("n");
    // The first post removes the observer and runs the one for "m" once; the second finds nobody
    // under "n".
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
}

TEST(NotificationCenter, RemoveWaitsForACallRunningOnAnotherThread) {
    NotificationCenter center;
    std::atomic<bool> inside{false}, finished{false};
    const auto token = center.AddObserver("slow", [&](const std::string&) {
        inside = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        finished = true;
    });
    std::thread poster([&] { center.Post("slow"); });
    while (!inside) std::this_thread::yield();
    // The loop above has seen the handler start, so this removal cannot come first and make Post
    // skip the call, which would leave finished false.
    center.RemoveObserver(token);
    EXPECT_TRUE(finished);  // the call had ended before Remove returned
    poster.join();
}

TEST(NotificationCenter, ManyThreadsPostAtOnce) {
    NotificationCenter center;
    std::atomic<int> count{0};
    center.AddObserver("n", [&](const std::string&) { ++count; });
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i) center.Post("n");
        });
    for (auto& t : threads) t.join();
    // 8 threads times 500 posts; count is atomic because handlers run on several threads at once.
    EXPECT_EQ(count, 4000);
}

}  // namespace
