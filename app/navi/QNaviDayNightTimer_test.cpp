/*
 * Drives QNaviDayNightTimer with a clock, a position and sun times held in fixture fields, over a
 * store in a temporary folder. A test sets the fields, calls updateDayNightStyle or runs the main
 * run loop, then checks the written style, the notifications counted or the arguments the sun
 * times were asked with. The sources read the fields at call time, so the time can move between
 * two calls on the same timer. The last test leaves the sun times source empty and so runs on the
 * real calculator.
 */
#include "app/navi/QNaviDayNightTimer.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/base/QNaviBaseView.h"
#include "app/common/QNaviLiteStorage.h"
#include "app/common/QNaviTool.h"
#include "platform/clock/ProcessClock.h"
#include "platform/ui/NotificationCenter.h"
#include "platform/ui/RunLoop.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/TempDir.h"

namespace {

using tamor_platform::PlistValue;

// Seconds since 1970 of a time of day in China (UTC+8) on 2024-06-01.
std::time_t ChinaTime(int hour, int minute) {
    const std::time_t midnightUtc = 1717200000;  // 2024-06-01 00:00:00 UTC
    // China is eight hours ahead, so its midnight comes 8 * 3600 s before the UTC one: 04:00 gives
    // 1717185600, which is 20:00 UTC on May 31st.
    return midnightUtc - 8 * 3600 + hour * 3600 + minute * 60;
}

class DayNightTimerTest : public ::testing::Test {
protected:
    void SetUp() override {
        store = std::make_unique<QNaviLiteStorage>(dir.path());
        QNaviDayNightTimer::Sources s;
        s.now = [this] { return now; };
        s.location = [this] { return fix; };
        s.sunTimes = [this](double lat, double lon, int y, int m, int d) {
            // Latitude comes first here, while Position holds longitude first; the expected
            // vectors follow this order.
            asked.push_back({lat, lon, double(y), double(m), double(d)});
            return sun;
        };
        timer = std::make_unique<QNaviDayNightTimer>(store.get(), s);
        token = tamor_platform::NotificationCenter::Default().AddObserver(qnavi::kNotificationQNaviUpdateSubviews,
                                                                          [this](const std::string&) { ++posts; });
    }
    // The notification centre outlives the fixture and the observer captures this, so it has to be
    // removed before the fixture goes.
    void TearDown() override { tamor_platform::NotificationCenter::Default().RemoveObserver(token); }
    QMutableDictionary& global() { return store->getGlobalLiteStorage(); }
    bool Night() { return global().boolValueForKey(kNaviDayNightMode, false); }

    // The timer keeps a raw pointer to the store. Members are destroyed in reverse order, so the
    // timer goes first, then the store, then the folder.
    tamor_test::TempDir dir;
    std::unique_ptr<QNaviLiteStorage> store;
    std::unique_ptr<QNaviDayNightTimer> timer;
    std::time_t now = ChinaTime(12, 0);
    std::optional<QNaviDayNightTimer::Position> fix;
    tagSunTime sun{5, 10, 18, 40};
    std::vector<std::vector<double>> asked;
    int posts = 0;
    tamor_platform::NotificationCenter::Token token = 0;
};

TEST_F(DayNightTimerTest, NightFromSunsetUpToSunrise) {
    // China time, night; sunrise 05:10, sunset 18:40
    const struct {
        int hour, minute;
        bool night;
    } cases[] = {
        {18, 39, false}, {18, 40, true}, {18, 41, true}, {23, 59, true},
        {0, 0, true},    {5, 10, true},  {5, 11, false}, {12, 0, false},  // noon: a 12-hour clock would read 0:00
        {13, 5, false},                                                   // 1:05 PM: a 12-hour clock would read 1:05
    };
    for (const auto& c : cases) {
        now = ChinaTime(c.hour, c.minute);
        timer->updateDayNightStyle();
        EXPECT_EQ(Night(), c.night) << c.hour << ":" << c.minute;
        EXPECT_EQ(QNaviDayNightTimer::isNight(sun, c.hour, c.minute), c.night);
    }
}

TEST_F(DayNightTimerTest, WritesSavesAndPostsOnlyOnAChange) {
    now = ChinaTime(19, 0);
    timer->updateDayNightStyle();
    EXPECT_TRUE(Night());
    EXPECT_EQ(posts, 1);
    // Saved: a new store over the same folder reads it.
    EXPECT_TRUE(QNaviLiteStorage(dir.path()).getGlobalLiteStorage().boolValueForKey(kNaviDayNightMode, false));
    timer->updateDayNightStyle();
    EXPECT_EQ(posts, 1);
    now = ChinaTime(7, 0);
    timer->updateDayNightStyle();
    EXPECT_FALSE(Night());
    EXPECT_EQ(posts, 2);
}

TEST_F(DayNightTimerTest, OnlyTheAutomaticSettingComputes) {
    // 22:00 would be night under the automatic setting, so a style key that stays absent shows
    // that the setting stopped the work. 7 stands for values outside the documented three.
    now = ChinaTime(22, 0);
    for (int setting : {1, 2, 7}) {
        global().setValue(PlistValue::Integer(setting), kQNaviConfigDayNight);
        timer->updateDayNightStyle();
        EXPECT_FALSE(global().hasValueForKey(kNaviDayNightMode)) << setting;
    }
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(posts, 0);
}

TEST_F(DayNightTimerTest, SunTimesAtTheLastFixElseTheCapitalOnTheChineseDate) {
    // 20:00 UTC on May 31st is already June 1st in China.
    now = ChinaTime(4, 0);
    timer->updateDayNightStyle();
    fix = QNaviDayNightTimer::Position{121.5, 31.2};
    timer->updateDayNightStyle();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0], (std::vector<double>{40.0, 116.0, 2024, 6, 1}));
    EXPECT_EQ(asked[1], (std::vector<double>{31.2, 121.5, 2024, 6, 1}));
}

TEST_F(DayNightTimerTest, TheTimerDecidesAtOnceAndEveryMinuteUntilStopped) {
    // Two clocks are at work: this one fires the run loop's timers, while the field now gives the
    // time of day the style is worked out from.
    tamor_platform::ManualClockScope clock(1000);
    now = ChinaTime(18, 38);
    timer->startDayNightTimer();
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_FALSE(Night());
    // The clock moves on with the run loop: 18:40 is night.
    now = ChinaTime(18, 40);
    tamor_platform::RunLoop::Main().RunFor(59000);
    EXPECT_FALSE(Night());
    tamor_platform::RunLoop::Main().RunFor(1000);
    EXPECT_TRUE(Night());
    EXPECT_EQ(asked.size(), 2u);
    // Started again: one timer, not two.
    timer->startDayNightTimer();
    tamor_platform::RunLoop::Main().RunFor(60000);
    // Start, first tick, restart and one more tick make 4. An old timer still running beside the
    // new one would have made it 5.
    EXPECT_EQ(asked.size(), 4u);
    timer->stopDayNightTimer();
    EXPECT_FALSE(timer->timerRunning());
    tamor_platform::RunLoop::Main().RunFor(120000);
    EXPECT_EQ(asked.size(), 4u);
}

TEST_F(DayNightTimerTest, ATwelveHourClockStillGivesNightAfterSunset) {
    // The system's time format does not matter: the time of day is read as
    // 24-hour time.
    tamor_test::ScopedEnv lcTime("LC_TIME", "en_US.UTF-8");
    // LC_ALL takes precedence over LC_TIME, so it has to be unset for the 12-hour locale to apply.
    tamor_test::ScopedEnv lcAll("LC_ALL", nullptr);
    ASSERT_FALSE(QNaviTool::getSystemHourFormatterStyle())
        << "en_US.UTF-8 gives no 12-hour clock: is the locale generated? (scripts/setup generates it)";
    // On a 12-hour clock 19:30 would read 7:30, which is daytime for these sun times, so a wrong
    // reading fails the test.
    now = ChinaTime(19, 30);
    timer->updateDayNightStyle();
    EXPECT_TRUE(Night());
}

TEST(DayNightTimerSun, TheSharedCalculatorDecides) {
    // With the real calculator: noon in China is day at the capital and
    // midnight is night, whatever the date.
    tamor_test::TempDir dir;
    QNaviLiteStorage store(dir.path());
    // The store outlives the rounds. The first noon equals the default of false; midnight has to
    // write true, and the second noon has to write false again.
    for (const auto& c : {std::pair<int, bool>{12, false}, {0, true}, {12, false}}) {
        QNaviDayNightTimer::Sources s;
        s.now = [&] { return ChinaTime(c.first, 0); };
        s.location = [] { return std::optional<QNaviDayNightTimer::Position>(); };
        QNaviDayNightTimer timer(&store, s);
        timer.updateDayNightStyle();
        EXPECT_EQ(store.getGlobalLiteStorage().boolValueForKey(kNaviDayNightMode, false), c.second) << c.first;
    }
}

}  // namespace
