#include "app/settings/QSettingManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/base/QNaviBaseView.h"
#include "app/common/QLiteStorage.h"
#include "app/common/QNaviLiteStorage.h"
#include "app/navi/QNaviDayNightTimer.h"
#include "platform/ui/NotificationCenter.h"
#include "platform/ui/Window.h"
#include "testsupport/TempDir.h"

namespace {

using tamor_platform::PlistValue;

// A recorded engine: every call with its handle and argument, and what the
// global store held under the over-speed key at the time of the call.
struct EngineCall {
    std::string name;
    void* handle;
    int arg;
    std::string overSpeedStored;
};
std::vector<EngineCall> g_engine;
QNaviLiteStorage* g_navi = nullptr;
int g_guidance, g_map;

std::string StoredOverSpeed() {
    if (!g_navi) return "";
    const PlistValue v = g_navi->getGlobalLiteStorage().valueForKey(kQNaviConfigShowOverSpeed);
    return v.isNull() ? "none" : (v.booleanValue() ? "true" : "false");
}

const SettingLogicCalls kFake = {
    [] { return static_cast<void*>(&g_guidance); },
    [] { return static_cast<void*>(&g_map); },
    [](void* h, int on) {
        g_engine.push_back({"overSpeed", h, on, StoredOverSpeed()});
        return 0;
    },
    [](void* h, int on) {
        g_engine.push_back({"straight", h, on, StoredOverSpeed()});
        return 0;
    },
    [](void* h, int mode) {
        // The logic layer hands the engine mode + 1.
        g_engine.push_back({"netMode", h, mode + 1, StoredOverSpeed()});
        return 0;
    },
    [](void* h, int its) {
        g_engine.push_back({"its", h, its, StoredOverSpeed()});
    },
};

class SettingManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_engine.clear();
        setSettingLogicCalls(&kFake);
        Restart();
    }
    void TearDown() override {
        setSettingLogicCalls(nullptr);
        g_navi = nullptr;
    }
    // A new process over the same files.
    void Restart() {
        manager.reset();
        timer.reset();
        common = std::make_unique<QCommonLiteStorage>(dir.path());
        navi = std::make_unique<QNaviLiteStorage>(dir.path());
        g_navi = navi.get();
        QNaviDayNightTimer::Sources sources;
        sources.now = [this] { return now; };
        sources.location = [] { return std::optional<QNaviDayNightTimer::Position>(); };
        sources.sunTimes = [](double, double, int, int, int) { return tagSunTime{5, 10, 18, 40}; };
        timer = std::make_unique<QNaviDayNightTimer>(navi.get(), sources);
        manager = std::make_unique<QSettingManager>(common.get(), navi.get(), timer.get());
    }
    QMutableDictionary& global() { return navi->getGlobalLiteStorage(); }

    tamor_test::TempDir dir;
    std::unique_ptr<QCommonLiteStorage> common;
    std::unique_ptr<QNaviLiteStorage> navi;
    std::unique_ptr<QNaviDayNightTimer> timer;
    std::unique_ptr<QSettingManager> manager;
    std::time_t now = 1700000000;  // 2023-11-15 06:13:20 in China: day
};

TEST_F(SettingManagerTest, DefaultsOnEmptyStores) {
    EXPECT_TRUE(manager->showAnnounces());
    EXPECT_TRUE(manager->keepScreenUnlock());
    EXPECT_TRUE(manager->canLandscape());
    EXPECT_TRUE(manager->overSpeedWarning());
    EXPECT_FALSE(manager->straightWarning());
    EXPECT_EQ(manager->dayNightType(), 0);
    EXPECT_EQ(manager->calcNetMode(), 0);
    EXPECT_EQ(manager->trafficMode(), 1);
}

TEST_F(SettingManagerTest, StoredKindsAsTheTypedGettersRead) {
    // A null value gives the default; a string without digits reads 0; a
    // kind without a number in it gives the default.
    global().setValue(PlistValue(), kQNaviConfigTrafficMode);
    global().setValue("abc", kQNaviConfigCalcNetMode);
    global().setValue(PlistValue::Array{}, kQNaviConfigDayNight);
    global().setValue("0", kQNaviConfigShowOverSpeed);
    common->getStorage().setValue(PlistValue::Integer(0), kQNaviConfigOrientation);
    EXPECT_EQ(manager->trafficMode(), 1);
    EXPECT_EQ(manager->calcNetMode(), 0);
    EXPECT_EQ(manager->dayNightType(), 0);
    EXPECT_FALSE(manager->overSpeedWarning());
    EXPECT_FALSE(manager->canLandscape());
}

TEST_F(SettingManagerTest, TrafficModeSwitchesTheMapsItsMode) {
    // traffic mode, ITS mode handed to the map
    const int cases[][2] = {{0, 1}, {1, 0}, {5, 0}};
    for (const auto& c : cases) {
        g_engine.clear();
        manager->setTrafficMode(c[0]);
        ASSERT_EQ(g_engine.size(), 1u);
        EXPECT_EQ(g_engine[0].name, "its");
        EXPECT_EQ(g_engine[0].handle, &g_map);
        EXPECT_EQ(g_engine[0].arg, c[1]) << c[0];
        EXPECT_EQ(manager->trafficMode(), c[0]);
    }
}

TEST_F(SettingManagerTest, NetModeReachesTheEngineAsModePlusOne) {
    for (int m : {1, 0}) {
        g_engine.clear();
        manager->setCalcNetMode(m);
        EXPECT_EQ(manager->calcNetMode(), m);
        ASSERT_EQ(g_engine.size(), 1u);
        EXPECT_EQ(g_engine[0].handle, &g_guidance);
        EXPECT_EQ(g_engine[0].arg, m + 1);
    }
}

TEST_F(SettingManagerTest, EverySettingIsKeptAsItIsSet) {
    // Each setter alone, then a new process over the files with no other
    // save between (the application killed in the foreground): the value
    // set is the value read.
    manager->setCalcNetMode(1);
    Restart();
    EXPECT_EQ(manager->calcNetMode(), 1);
    manager->setTrafficMode(0);
    Restart();
    EXPECT_EQ(manager->trafficMode(), 0);
    manager->setStraightWarning(true);
    Restart();
    EXPECT_TRUE(manager->straightWarning());
    manager->setOverSpeedWarning(false);
    Restart();
    EXPECT_FALSE(manager->overSpeedWarning());
    manager->setDayNightType(2);
    Restart();
    EXPECT_EQ(manager->dayNightType(), 2);
    // And every one of them kept together.
    EXPECT_EQ(manager->calcNetMode(), 1);
    EXPECT_EQ(manager->trafficMode(), 0);
    EXPECT_TRUE(manager->straightWarning());
}

TEST_F(SettingManagerTest, OverSpeedReachesTheEngineBeforeTheStore) {
    manager->setOverSpeedWarning(false);
    ASSERT_EQ(g_engine.size(), 1u);
    EXPECT_EQ(g_engine[0].name, "overSpeed");
    EXPECT_EQ(g_engine[0].arg, 0);
    EXPECT_EQ(g_engine[0].overSpeedStored, "none");
    EXPECT_FALSE(manager->overSpeedWarning());

    // Go-straight is stored first, then handed over.
    g_engine.clear();
    std::vector<std::string> lines;
    manager->trace = [&](const std::string& l) { lines.push_back(l); };
    manager->setStraightWarning(true);
    ASSERT_EQ(g_engine.size(), 1u);
    EXPECT_EQ(g_engine[0].arg, 1);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "global[\"q_navi_config_show_straight\"] = true");
    EXPECT_EQ(lines[1].rfind("NL_Guidance_SetStraightWarning(guidance, 1)", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2], "save global store");
}

TEST_F(SettingManagerTest, KeepScreenUnlockSwitchesTheIdleTimerAndSurvivesARestart) {
    auto& app = tamor_platform::Application::Shared();
    app.idleTimerDisabled = true;
    manager->setKeepScreenUnlock(false);
    EXPECT_FALSE(app.idleTimerDisabled);
    manager->setShowAnnounces(false);
    manager->setCanLandscape(false);
    Restart();
    EXPECT_FALSE(manager->keepScreenUnlock());
    EXPECT_FALSE(manager->showAnnounces());
    EXPECT_FALSE(manager->canLandscape());
    manager->setKeepScreenUnlock(true);
    EXPECT_TRUE(app.idleTimerDisabled);
}

TEST_F(SettingManagerTest, DayNightTypeSetsTheStyleAndTellsTheViews) {
    int posts = 0;
    auto& centre = tamor_platform::NotificationCenter::Default();
    const auto token =
        centre.AddObserver(qnavi::kNotificationQNaviUpdateSubviews, [&](const std::string&) { ++posts; });

    manager->setDayNightType(2);
    EXPECT_TRUE(global().boolValueForKey(kNaviDayNightMode, false));
    EXPECT_EQ(posts, 1);
    manager->setDayNightType(1);
    EXPECT_FALSE(global().boolValueForKey(kNaviDayNightMode, true));
    EXPECT_EQ(posts, 2);

    // Automatic: the timer decides; at 06:13 in China after a 05:10
    // sunrise it is day, already in force, so only the setter posts.
    manager->setDayNightType(0);
    EXPECT_FALSE(global().boolValueForKey(kNaviDayNightMode, true));
    EXPECT_EQ(posts, 3);
    // At 20:00 it is night: the timer writes it and posts as well.
    now = 1700000000 - 6 * 3600 - 13 * 60 - 20 + 20 * 3600;
    manager->setDayNightType(0);
    EXPECT_TRUE(global().boolValueForKey(kNaviDayNightMode, false));
    EXPECT_EQ(posts, 5);

    // Out of range: stored, the style stays; the views are still told.
    manager->setDayNightType(7);
    EXPECT_EQ(manager->dayNightType(), 7);
    EXPECT_TRUE(global().boolValueForKey(kNaviDayNightMode, false));
    EXPECT_EQ(posts, 6);
    Restart();
    EXPECT_EQ(manager->dayNightType(), 7);  // the setter saved it
    centre.RemoveObserver(token);
}

TEST_F(SettingManagerTest, DayNightStyleInForceIsKeptWithTheChoice) {
    // Each choice, then a new process over the files with no other save
    // between (killed in the foreground): the choice and the style the
    // guidance views follow agree. Columns: choice, China time (hour), night
    // style in force after the restart (sunrise 05:10, sunset 18:40).
    const int cases[][3] = {{2, 6, 1}, {1, 6, 0}, {2, 6, 1}, {0, 6, 0}, {2, 6, 1}, {0, 20, 1}, {1, 20, 0}};
    const std::time_t midnight = 1700000000 - 6 * 3600 - 13 * 60 - 20;
    for (const auto& c : cases) {
        now = midnight + c[1] * 3600;
        Restart();
        manager->setDayNightType(c[0]);
        Restart();
        EXPECT_EQ(manager->dayNightType(), c[0]);
        EXPECT_EQ(global().boolValueForKey(kNaviDayNightMode, false), c[2] == 1) << c[0] << " at " << c[1];
    }
}

TEST_F(SettingManagerTest, LaunchMendsAStyleLeftApartFromTheChoice) {
    // What an earlier build left after a kill: the choice saved, the style
    // in force not. Columns: choice, stored style, style after the launch.
    const int cases[][3] = {{2, 0, 1}, {1, 1, 0}, {2, 1, 1}, {1, 0, 0}, {0, 1, 1}, {7, 0, 0}};
    for (const auto& c : cases) {
        global().setValue(PlistValue::Integer(c[0]), kQNaviConfigDayNight);
        global().setValue(PlistValue::Boolean(c[1] == 1), kNaviDayNightMode);
        ASSERT_TRUE(navi->saveGlobalLiteStorage());
        Restart();
        manager->applyDayNightType();
        EXPECT_EQ(global().boolValueForKey(kNaviDayNightMode, false), c[2] == 1) << c[0] << " " << c[1];
        Restart();
        EXPECT_EQ(global().boolValueForKey(kNaviDayNightMode, false), c[2] == 1) << c[0] << " " << c[1] << " kept";
    }
}

TEST_F(SettingManagerTest, TraceListsTheEffectsInOrder) {
    std::vector<std::string> lines;
    manager->trace = [&](const std::string& l) { lines.push_back(l); };
    manager->setKeepScreenUnlock(true);
    const std::vector<std::string> want = {
        "common[\"q_navi_config_screen_light\"] = true",
        "idle timer disabled = true",
        "save common store",
    };
    EXPECT_EQ(lines, want);
}

TEST(SettingLogicCallsDefault, NullHandlesDoNothing) {
    // Before the engine exists the handles are null; the calls refuse.
    const SettingLogicCalls& d = defaultSettingLogicCalls();
    EXPECT_EQ(d.setOverSpeedWarning(nullptr, 1), -1);
    EXPECT_EQ(d.setStraightWarning(nullptr, 1), -1);
    EXPECT_EQ(d.setNetMode(nullptr, 1), -1);
    d.switchITSMode(nullptr, 1);
}

}  // namespace
