// The guidance model: the transition table and the order of its dispatch,
// the start (reset), the car's place on screen, the user's zoom level, the
// overview fit, the refresh protocol and the notice tip.
#include "app/guide/QNaviModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/guide/GuideFixture_test.h"

namespace {

using guide_test::GuideTest;
using tamor_platform::Application;
using tamor_platform::PlistValue;

class ModelTest : public GuideTest {};

bool Has(const std::vector<std::string>& v, const std::string& s) {
    return std::find(v.begin(), v.end(), s) != v.end();
}

TEST_F(ModelTest, TransitionsRunTheirActionOrOnlyChangeTheNumber) {
    // from, to, a key the action writes ("" for a pair without method)
    const struct {
        int from, to;
        const char* writes;
    } cases[] = {
        {0, 1, ""},
        {2, 4, ""},
        {3, 4, ""},
        {4, 2, ""},
        {5, 2, ""},
        {6, 2, ""},
        {1, 0, ""},
        {3, 2, ""},
        {3, 3, kQNaviLastStatus},  // the overview is fitted again
        {5, 5, kQNaviLastStatus},
        {6, 6, kQNaviStatusBeforeViewAll},
        {2, 2, kQNaviTurnHidden},
        {1, 1, kQNaviMbNoticeText},
        {1, 2, kQNaviMbNoticeHidden},
        {4, 4, ""},  // browsing again: the engine is told, the store is not
        {6, 0, kQNaviNoticeText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + "->" + std::to_string(c.to));
        QNaviModel::releaseInstance();
        qnavi::QAlertViewManager::getInstance()->dismiss();
        QNaviAlertViewManager::releaseInstance();
        model = QNaviModel::getInstance();
        Start(c.from);
        model->setStatus(c.to);
        EXPECT_EQ(model->status(), c.to);
        if (*c.writes)
            EXPECT_TRUE(Has(writes, c.writes)) << ::testing::PrintToString(writes);
        else
            EXPECT_TRUE(writes.empty()) << ::testing::PrintToString(writes);
    }
    EXPECT_EQ(QNaviModel::transition("FSM_Status2D_StatusMap") != nullptr, true);
    EXPECT_EQ(QNaviModel::transition("FSM_StatusExit_StatusCalc"), nullptr);
}

TEST_F(ModelTest, ANestedChangeIsOverwrittenByTheOuterOne) {
    Start(5);
    std::vector<std::pair<int, int>> seen;
    model->statusObserver = [&](int from, int to) { seen.emplace_back(from, to); };
    // Following in 3D applies the camera; a change made from there ends
    // before the outer one stores its own.
    model->cameraObserver = [&](const _tamor_framework::CMapStatus&) {
        model->cameraObserver = nullptr;
        model->setStatus(4);
    };
    model->setStatus(6);
    EXPECT_EQ(model->status(), 6);
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{5, 4}, {5, 6}}));
}

TEST_F(ModelTest, ResetGoesToReadyWithItsPanelsWhateverCameBefore) {
    for (int type : {1, 0}) {
        SCOPED_TRACE(type);
        QNaviModel::releaseInstance();
        model = QNaviModel::getInstance();
        Start(6);
        model->setRecalculate(true);
        model->reset(type);
        EXPECT_EQ(model->status(), 2);
        EXPECT_FALSE(model->recalculate());
        EXPECT_EQ(Str(kQNaviCallBackToMap), "0");
        EXPECT_EQ(Int(kQNaviSpeedControlType, 0), 2);
        for (const char* k : {kQNaviTurnHidden, kQNaviSummaryHidden, kQNaviMbNoticeHidden, kQNaviExpandHidden,
                              kQNaviHudViewHidden, kQNaviMenuHidden})
            EXPECT_EQ(Str(k), "1") << k;
        for (const char* k : {kQNaviBottomViewHidden, kQNaviZoomHidden, kQNaviItsHidden, kQNaviRoadConditionHidden})
            EXPECT_EQ(Str(k), "0") << k;
        // Simulation: the speed buttons; real guidance: the car and HUD buttons.
        EXPECT_EQ(Str(kQNaviSpeedControlHidden), type == 1 ? "0" : "1");
        EXPECT_EQ(Str(kQNaviCarButtonHidden), type == 1 ? "1" : "0");
        EXPECT_EQ(Str(kQNaviHudButtonHidden), type == 1 ? "1" : "0");
        EXPECT_EQ(refreshes.back(), "*");
    }
}

TEST_F(ModelTest, TheCarSitsWhereTheJunctionViewAndOrientationLeaveRoom) {
    // 320 x 480 at scale 2; orientation, map view height, junction shown,
    // north up, x offset, y offset of the map status
    const struct {
        int orientation;
        double mapHeight;
        bool junction, northUp;
        int x, y;
    } cases[] = {
        {1, 480, false, true, 0, 0},     {1, 480, false, false, 0, -240},  // a quarter of the map height
        {1, 480, true, true, 0, -226},   {1, 480, true, false, 0, -279},  {3, 320, false, true, 0, 0},
        {3, 320, false, false, 0, -160}, {4, 320, true, true, 240, 0},    {4, 320, true, false, 240, -72},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.orientation) + " " + std::to_string(c.junction) + " " +
                     std::to_string(c.northUp));
        Application::Shared().SetOrientation(c.orientation, true);
        QMapView::getInstance()->SetFrame(tamor_platform::Rect(0, 0, 480, c.mapHeight));
        G().setValue(PlistValue(std::string(c.junction ? "0" : "1")), kQNaviExpandHidden);
        model->setCarRotateMode(c.northUp);
        EXPECT_EQ(logic.mapStatus._ptOffset.x, c.x);
        EXPECT_EQ(logic.mapStatus._ptOffset.y, c.y);
        EXPECT_FLOAT_EQ(logic.mapStatus._Overlooking, c.northUp ? 0 : -45);
    }
    Application::Shared().SetOrientation(1, true);
    // Not on top: the camera stays.
    Cover();
    logic.ClearLog();
    model->setCarRotateMode(true);
    EXPECT_TRUE(logic.Log().empty());
}

TEST_F(ModelTest, TheUsersLevelIsKeptWithinFifteenAndTwentyWhenRestored) {
    // stored level, applied by the rotate mode, restored
    const struct { float stored, applied, restored; } cases[] = {{12, 15, 15}, {22, 22, 20}, {17.5f, 17.5f, 17.5f}};
    for (const auto& c : cases) {
        G().setValue(PlistValue::Real(c.stored), kQNaviUserMapLevel);
        model->setCarRotateMode(true);
        EXPECT_FLOAT_EQ(logic.mapStatus._Level, c.applied) << c.stored;
        model->restoreUserMapLevel();
        EXPECT_FLOAT_EQ(logic.mapStatus._Level, c.restored) << c.stored;
    }
    G().removeValueForKey(kQNaviUserMapLevel);
    model->restoreUserMapLevel();
    EXPECT_FLOAT_EQ(logic.mapStatus._Level, 18);
    logic.mapStatus._Level = 16.25f;
    model->saveUserMapLevel();
    EXPECT_FLOAT_EQ(G().floatValueForKey(kQNaviUserMapLevel, 0), 16.25f);
}

TEST_F(ModelTest, TheOverviewFitsTheRouteWithRoomForTheJunctionView) {
    logic.routes[1] = {};
    logic.routeBound = {1000, 2000, 1600, 1400};  // left, top, right, bottom
    logic.levelByBound = 14;
    // junction shown, bound asked for, centre y
    const struct {
        bool junction;
        const char* asked;
        double centreY;
    } cases[] = {
        {false, "mapGetLevelByBound 900 2100 1700 1300", 1700},
        // k = 480 / (480 - 374) - 1; each side grows by trunc(k x 600) / 2
        {true, "mapGetLevelByBound 900 3158 1700 242", 1700},
    };
    for (const auto& c : cases) {
        G().setValue(PlistValue(std::string(c.junction ? "0" : "1")), kQNaviExpandHidden);
        logic.ClearLog();
        model->enterViewAll();
        EXPECT_EQ(logic.LogOf("mapGetLevelByBound"), std::vector<std::string>{c.asked});
        EXPECT_EQ(logic.Count("mapAnimateToMapStatus"), 1);
        EXPECT_FLOAT_EQ(logic.mapStatus._Level, 14);
        EXPECT_DOUBLE_EQ(logic.mapStatus._CenterPt.x, 1300);
        EXPECT_DOUBLE_EQ(logic.mapStatus._CenterPt.y, c.centreY);
        EXPECT_FLOAT_EQ(logic.mapStatus._Rotation, 0.01f);
        EXPECT_EQ(logic.LogOf("guidanceSetViewAllStatus"), std::vector<std::string>{"guidanceSetViewAllStatus 1"});
    }
    // A level of 0 or -1: no fit.
    for (float level : {0.0f, -1.0f}) {
        logic.levelByBound = level;
        logic.ClearLog();
        model->enterViewAll();
        EXPECT_EQ(logic.Count("mapAnimateToMapStatus"), 0);
    }
}

TEST_F(ModelTest, RefreshesReachThePanelsOnlyWhenTheyCanBeSeen) {
    model->refreshAll();
    model->refreshList({"QNaviBottomView", "QNaviHeadUpDisplayView"});
    EXPECT_EQ(refreshes, (std::vector<std::string>{"*", "[QNaviBottomView,QNaviHeadUpDisplayView]"}));

    refreshes.clear();
    Application::Shared().EnterBackground();
    model->refreshAll();
    Application::Shared().EnterForeground();
    EXPECT_TRUE(refreshes.empty());

    // The head-up display covers the map: only it redraws, when named.
    QMapView::getInstance()->setIsBackground(true);
    G().setValue(PlistValue(std::string("0")), kQNaviHudViewHidden);
    model->refreshAll();
    model->refreshList({"QNaviBottomView", "QNaviHeadUpDisplayView"});
    model->refreshOne("QNaviBottomView");
    EXPECT_EQ(refreshes, (std::vector<std::string>{"QNaviHeadUpDisplayView", "QNaviHeadUpDisplayView"}));
    // The camera page likewise.
    refreshes.clear();
    G().setValue(PlistValue(std::string("1")), kQNaviHudViewHidden);
    G().setValue(PlistValue(std::string("0")), kQNaviArViewHidden);
    model->refreshAll();
    model->refreshOne("QNaviHeadUpDisplayView");
    EXPECT_EQ(refreshes, std::vector<std::string>{"QNaviARView"});
    // Another page on top: nothing.
    refreshes.clear();
    Cover();
    model->refreshAll();
    EXPECT_TRUE(refreshes.empty());
}

TEST_F(ModelTest, TheNoticeTipFollowsItsRules) {
    // shown text ("" none), hidden, request text, show, text after, hidden after
    const struct {
        const char* shown;
        bool hidden;
        const char* text;
        bool show;
        const char* textAfter;
        bool hiddenAfter;
    } cases[] = {
        {"", true, kQNaviGpsAcquiringText, true, kQNaviGpsAcquiringText, false},
        {kQNaviGpsAcquiringText, false, kQNaviGpsWeakText, true, kQNaviGpsAcquiringText, false},
        {kQNaviGpsAcquiringText, false, kQNaviGpsWeakText, false, kQNaviGpsAcquiringText, false},
        {kQNaviGpsAcquiringText, false, kQNaviGpsAcquiringText, false, kQNaviGpsAcquiringText, true},
        {kQNaviGpsAcquiringText, false, "", false, kQNaviGpsAcquiringText, true},
        {kQNaviGpsWeakText, false, kQNaviGpsAcquiringText, true, kQNaviGpsAcquiringText, false},
        {kQNaviArrivedText, false, kQNaviGpsAcquiringText, true, kQNaviArrivedText, false},
        {kQNaviArrivedText, false, "", false, kQNaviArrivedText, false},
        // The arrival line taken down by a later start no longer holds tips back.
        {kQNaviArrivedText, true, kQNaviGpsAcquiringText, true, kQNaviGpsAcquiringText, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.shown) + " / " + c.text + " " + (c.show ? "show" : "hide"));
        G().setValue(PlistValue(std::string(c.shown)), kQNaviNoticeText);
        G().setValue(PlistValue::Boolean(c.hidden), kQNaviNoticeHidden);
        refreshes.clear();
        model->onHandleGPSTips(c.text, c.show);
        EXPECT_EQ(Str(kQNaviNoticeText), c.textAfter);
        EXPECT_EQ(Bool(kQNaviNoticeHidden, false), c.hiddenAfter);
        if (!c.hiddenAfter && std::string(c.textAfter) == kQNaviGpsAcquiringText && c.show)
            EXPECT_EQ(Str(kQNaviNoticeLoading), "1");
    }
}

}  // namespace
