// Into and out of guidance through the navigation bridge, in the whole
// application over a scripted engine: without a route the common alert and
// no page; with one the guidance page on top; leaving a simulation goes
// back one page, leaving real guidance back to the home page.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/base/QBaseNavigationController.h"
#include "app/guide/QNaviBridge.h"
#include "app/shell/pages/QStandInPage.h"
#include "testsupport/app/AppHarness.h"
#include "testsupport/applogic/ScriptedNaviLogic.h"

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
