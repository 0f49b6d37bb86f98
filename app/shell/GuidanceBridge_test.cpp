// Into and out of guidance through the navigation bridge, in the whole
// application over a scripted engine: without a route the common alert and
// no page; with one the guidance page on top; leaving a simulation goes
// back one page, leaving real guidance back to the home page.
#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <string>

#include "app/base/QBaseNavigationController.h"
#include "app/guide/QNaviBridge.h"
#include "app/guide/QNaviViewController.h"
#include "app/location/QNaviLocationManager.h"
#include "app/mapview/QMapView.h"
#include "testsupport/app/AppHarness.h"
#include "testsupport/applogic/ScriptedNaviLogic.h"
#include "testsupport/page/QStandInPage.h"

namespace {

using tamor_test::AppHarness;
using tamor_test::ScriptedNaviLogic;

class GuidanceBridgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        app.setLogicCalls(&logic.Calls());
        std::string why;
        ASSERT_TRUE(app.Launch(&why)) << why;
    }
    // A page of its own that starts guidance, as the route result page does.
    void OpenStarter() {
        qnavi::QBaseNavigationController::GetInstance()->Push(std::make_shared<qnavi::QStandInPage>("起点页"), false);
        app.Wait(1000);
    }

    ScriptedNaviLogic logic;
    AppHarness app;
};

TEST_F(GuidanceBridgeTest, WithoutARouteOnlyTheCommonAlertShows) {
    OpenStarter();
    const auto before = app.stack();
    QNaviBridge::getInstance().starNavi(1);
    app.Wait(1000);
    ASSERT_TRUE(app.alert());
    EXPECT_EQ(app.alert()->message, kQNaviNoRouteText);
    EXPECT_EQ(app.alert()->title, "");
    EXPECT_EQ(app.alert()->buttons, std::vector<std::string>{"确定"});
    EXPECT_EQ(app.stack(), before);
}

TEST_F(GuidanceBridgeTest, GuidanceOpensOnTopAndLeavesByItsType) {
    logic.routes[logic.calcMode] = {navi::_NE_RouteInfoItem_t{}};
    // Columns: guidance type, the pages left after leaving.
    for (int type : {1, 0}) {
        SCOPED_TRACE(type);
        OpenStarter();
        const auto before = app.stack();
        QNaviBridge::getInstance().starNavi(type);
        app.Wait(1000);
        EXPECT_EQ(app.top(), "QNaviViewController");
        QNaviBridge::getInstance().exitNavi();
        app.Wait(1000);
        if (type == 1)
            EXPECT_EQ(app.stack(), before);
        else
            EXPECT_EQ(app.stack(), std::vector<std::string>{before.front()});
    }
}

}  // namespace

namespace {

TEST_F(GuidanceBridgeTest, TheGuidancePageLaysItsPanelsOnceInOrder) {
    logic.routes[logic.calcMode] = {navi::_NE_RouteInfoItem_t{}};
    OpenStarter();
    QNaviBridge::getInstance().starNavi(1);
    app.Wait(1000);
    const auto& page = QNaviViewController::getInstance();
    // Columns: class, host type, reports touches for the auto-hide, has the
    // page's delegate.
    const struct {
        const char* name;
        int type;
        bool delay, delegate;
    } want[] = {
        {"QNaviMapScaleView", 1, false, false},
        {"QNaviZoomInOutView", 1, true, true},
        {"QNaviTurnAroundIconView", 1, false, true},
        {"QNaviNextRoadNameView", 1, false, false},
        {"QNaviRemainDistTimeView", 1, false, false},
        {"QNaviExtendTipsView", 1, false, false},
        {"QNaviRoadConditionView", 1, false, true},
        {"QNaviNetworkView", 1, false, true},
        {"QNaviBottomView", 1, true, true},
        {"QNaviITSControlView", 0, false, true},
        {"QNaviCarButtonView", 1, true, true},
        {"QNaviHUDButtonView", 1, true, true},
        {"QNaviSpeedControlView", 1, true, true},
        {"QNaviMenuView", 1, true, true},
        {"QNaviSummaryView", 1, false, true},
        {"QNaviNoticeTipsView", 1, false, false},
        {"QNaviExpandRoadView", 1, false, true},
        {"QNaviCompassAdapterView", 1, false, false},
        {"QNaviHeadUpDisplayView", 1, false, false},
        {"QNaviMBNoticeTipsView", 1, false, true},
        {"QNaviARView", 1, false, false},
    };
    const auto& panels = page->panels();
    ASSERT_EQ(panels.size(), std::size(want));
    for (size_t i = 0; i < panels.size(); ++i) {
        SCOPED_TRACE(want[i].name);
        EXPECT_STREQ(panels[i]->ClassName(), want[i].name);
        EXPECT_EQ(panels[i]->type(), want[i].type);
        EXPECT_EQ(panels[i]->needDelayExecute(), want[i].delay);
        EXPECT_EQ(panels[i]->delegate() == page->naviDelegate(), want[i].delegate);
        // Later panels lie above earlier ones.
        if (i > 0) EXPECT_EQ(panels[i]->superview(), panels[i - 1]->superview());
    }
    // The full-screen pages answer through delegates of their own.
    EXPECT_EQ(page->headUpDisplayView()->deleagate(), page->naviDelegate());
    EXPECT_EQ(page->arView()->delegateAR(), page->naviDelegate());
    EXPECT_EQ(QMapView::getInstance()->delegate(), page->naviDelegate());
    EXPECT_EQ(QNaviLocationManager::getInstance()->delegate(), page->naviDelegate());
    // A second run builds nothing again.
    QNaviBridge::getInstance().exitNavi();
    app.Wait(3000);
    QNaviBridge::getInstance().starNavi(1);
    app.Wait(1000);
    EXPECT_EQ(page->panels().size(), std::size(want));
    EXPECT_EQ(app.top(), "QNaviViewController");
}

}  // namespace
