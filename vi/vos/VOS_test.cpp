/*
 * Checks that VOSInit makes string conversion and message posting usable, for a single caller and
 * for eight racing threads. Each body runs in a child process and folds its results into the exit
 * code, which the parent compares with 0.
 */
#include "vi/vos/VOS.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/dispatch/MainQueue.h"
#include "vi/vos/vbase/VString.h"
#include "vi/vos/vsi/VMsg.h"

namespace {

using namespace _tamor_vi;

// Start-up is once per process: each case runs in a fresh one.
class VOSInitTest : public ::testing::Test {
protected:
    // The threadsafe style re-executes the test binary for the child instead of only forking, so
    // statics such as the start-up count begin at zero.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(VOSInitTest, StartsTablesAndBusOnce) {
    // The post before VOSInit must be refused, which proves the later success comes from start-up.
    EXPECT_EXIT(
        {
            bool busBefore = CVMsg::PostMessage(17, 0, 0) == 0;
            bool first = VOSInit() == 1;
            // GBK needs the tables: U+4F60 from C4 E3.
            CVString s("\xC4\xE3");
            bool tables = s.GetLength() == 1 && s[0] == 0x4F60;
            bool bus = CVMsg::PostMessage(17, 0, 0) == 1;
            bool again = VOSInit() == 1 && VOSInit() == 1;
            tamor_platform::MainQueue::RunPending();
            std::exit(busBefore && first && tables && bus && again ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(VOSInitTest, ConcurrentFirstCallsAllFindTheLibraryReady) {
    // One thread raises the count to 1 and loads; the others wait on the start lock, so an early
    // return would show up in notReady.
    EXPECT_EXIT(
        {
            std::atomic<int> notReady{0};
            std::vector<std::thread> threads;
            for (int i = 0; i < 8; ++i)
                threads.emplace_back([&] {
                    // Ready means usable at once by the caller.
                    if (VOSInit() != 1 || CVMsg::PostMessage(17, 0, 0) != 1 || CVString("\xC4\xE3").GetLength() != 1)
                        ++notReady;
                });
            for (auto& t : threads) t.join();
            tamor_platform::MainQueue::RunPending();
            std::exit(notReady == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
