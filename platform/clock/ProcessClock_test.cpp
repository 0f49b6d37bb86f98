/*
 * Checks the process clock through its public functions, with real sleeps where the passing of
 * time itself matters. The clock is shared by the whole process, so the manual cases run inside a
 * ManualClockScope, whose destructor restores the real clock. The first test relies on that
 * restoring, because it asserts that it starts on the real clock.
 */
#include "platform/clock/ProcessClock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <thread>

using tamor_platform::ManualClockScope;
using tamor_platform::ProcessClock;

TEST(ProcessClock, RealClockNeverGoesBack) {
    ASSERT_FALSE(ProcessClock::IsManual());
    uint64_t a = ProcessClock::NowMs();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    uint64_t b = ProcessClock::NowMs();
    // The sleep lasts at least 5 ms; asking for 4 leaves one millisecond of slack.
    EXPECT_GE(b, a + 4);
}

TEST(ProcessClock, ManualClockMovesOnlyWhenStepped) {
    {
        ManualClockScope manual(5000);
        EXPECT_TRUE(ProcessClock::IsManual());
        EXPECT_EQ(ProcessClock::NowMs(), 5000u);
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        EXPECT_EQ(ProcessClock::NowMs(), 5000u);
        ProcessClock::Advance(1000);
        EXPECT_EQ(ProcessClock::NowMs(), 6000u);
        // Set may also move the manual reading backwards, here from 6000 to 123.
        ProcessClock::Set(123);
        EXPECT_EQ(ProcessClock::NowMs(), 123u);
    }
    EXPECT_FALSE(ProcessClock::IsManual());
    // Stepping the real clock does nothing.
    uint64_t before = ProcessClock::NowMs();
    ProcessClock::Set(1);
    EXPECT_GE(ProcessClock::NowMs(), before);
}

TEST(ProcessClock, SwitchingToManualKeepsTheReading) {
    uint64_t real = ProcessClock::NowMs();
    ManualClockScope manual;
    uint64_t now = ProcessClock::NowMs();
    EXPECT_GE(now, real);
    // The second reading must lie within a second of the first, so a switch that restarted from
    // some unrelated value would fail.
    EXPECT_LT(now - real, 1000u);
}

TEST(ProcessClock, PinnedWallClockMovesWithTheManualClock) {
    const int64_t start = 1767603600;  // a Monday morning, 2026-01-05 09:00 UTC
    {
        ManualClockScope manual(5000);
        ProcessClock::PinWallClock(start);
        EXPECT_EQ(ProcessClock::WallSeconds(), start);
        ProcessClock::Advance(90500);
        // 90500 ms are 90 whole seconds; the remaining half second is dropped.
        EXPECT_EQ(ProcessClock::WallSeconds(), start + 90);
    }
    // The real clock brings the real time back.
    const int64_t real = static_cast<int64_t>(std::time(nullptr));
    EXPECT_LE(std::llabs(ProcessClock::WallSeconds() - real), 2);
}
