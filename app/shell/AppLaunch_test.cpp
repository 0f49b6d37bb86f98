// The whole application launched on the tiny region's data (the real
// engine): where the map page opened from the home screen starts, and the
// data written by the generator counting as downloaded.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "app/base/QBaseNavigationController.h"
#include "app/location/QMapLocationManager.h"
#include "app/logiccalls/NaviLogicCalls.h"
#include "app/mapview/QMapStartView.h"
#include "app/offline/DownloadManager.h"
#include "app/offline/OfflineResModel.h"
#include "app/search/pages/QMapPOIViewController.h"
#include "app/widgets/NaviTKAlertCenter.h"
#include "app/widgets/QAlertViewManager.h"
#include "app/widgets/QNaviProgressOverlay.h"
#include "engine/guidance/util/CoordTransform.h"
#include "framework/mapcontrol/MapStatus.h"
#include "logic/src/navi_logic_map_if.h"
#include "testsupport/app/AppHarness.h"
#include "testsupport/page/QStandInPage.h"

namespace {

using tamor_test::AppHarness;

// The map's centre (map units) and level.
struct MapView {
    double x = 0, y = 0;
    float level = 0;
};
MapView Shown(void* map) {
    _tamor_framework::CMapStatus s;
    EXPECT_EQ(navi::NL_Map_GetMapStatus(map, &s), 1);
    return MapView{s._CenterPt.x, s._CenterPt.y, s._Level};
}

// What the harness reads back, over a home page of the test's own (no
// engine, no data).
TEST(AppLaunch, TheHarnessReadsStackTextsAlertToastsOverlaysAndStatistics) {
    AppHarness::Options bare;
    bare.data = false;
    AppHarness app(bare);
    app.setHomePageFactory([] { return std::make_shared<qnavi::QStandInPage>("首页"); });
    std::string why;
    ASSERT_TRUE(app.Launch(&why)) << why;
    EXPECT_EQ(app.stack(), std::vector<std::string>{"QStandInPage"});
    EXPECT_TRUE(app.showsText("首页"));
    EXPECT_FALSE(app.alert());
    qnavi::NaviTKAlertCenter::defaultCenter()->postAlertWithMessage("已添加到收藏夹");
    EXPECT_EQ(app.toasts(), std::vector<std::string>{"已添加到收藏夹"});
    auto overlay = qnavi::QNaviProgressOverlay::showHUDAddedTo(app.window(), "正在搜索", false);
    EXPECT_EQ(app.overlays(), std::vector<std::string>{"正在搜索"});
    overlay->Hide(false);
    EXPECT_TRUE(app.overlays().empty());
    const std::string later = "稍后";
    qnavi::QAlertViewManager::getInstance()->showAlertViewWithTag(7, "标题", "消息", nullptr, "确定", &later);
    ASSERT_TRUE(app.alert());
    EXPECT_EQ(app.alert()->tag, 7);
    EXPECT_EQ(app.alert()->message, "消息");
    EXPECT_EQ(app.alert()->buttons, (std::vector<std::string>{"确定", "稍后"}));
    EXPECT_TRUE(app.showsText("消息"));
    ASSERT_TRUE(app.Run("background\nforeground\n", &why)) << why;
    const auto& stats = app.statistics();
    EXPECT_NE(std::find(stats.begin(), stats.end(), "page+ QStandInPage"), stats.end());
}

// A table of logic-layer calls of the test's own is in place for the
// application's life only.
TEST(AppLaunch, TheHarnessPutsALogicTableInPlaceForTheApplicationsLife) {
    NaviLogicCalls table = defaultNaviLogicCalls();
    table.utilLLToMC = [](const double[2], int mc[2]) {
        mc[0] = mc[1] = 7;
        return 42;
    };
    const double ll[2] = {115.0, 39.0};
    int mc[2] = {0, 0};
    {
        AppHarness::Options bare;
        bare.data = false;
        AppHarness app(bare);
        app.setHomePageFactory([] { return std::make_shared<qnavi::QStandInPage>("首页"); });
        app.setLogicCalls(&table);
        std::string why;
        ASSERT_TRUE(app.Launch(&why)) << why;
        EXPECT_EQ(naviLogicCalls().utilLLToMC(ll, mc), 42);
    }
    EXPECT_EQ(naviLogicCalls().utilLLToMC(ll, mc), 0);
    EXPECT_NE(mc[0], 7);
}

TEST(AppLaunch, TheMapPageFromHomeWithoutAPositionBrowsesAtLevel17) {
    AppHarness app;
    std::string why;
    ASSERT_TRUE(app.Launch(&why)) << why;
    EXPECT_EQ(app.top(), "QHomeViewController");
    ASSERT_TRUE(app.Run("tap-text 查地图\nwait-idle\n", &why)) << why;
    EXPECT_EQ(app.top(), "QMapSearchViewController");
    EXPECT_EQ(Shown(app.mapHandle()).level, 17);
    EXPECT_TRUE(app.showsText("100米"));
    // The home screen's map entry was counted.
    const auto& stats = app.statistics();
    EXPECT_NE(std::find(stats.begin(), stats.end(), "event 1004 default"), stats.end());
    // Following the user failed: the map is browsed.
    EXPECT_NE(std::find(stats.begin(), stats.end(), "event 1486 map_search_fail"), stats.end());
}

// The phone stands still at a point (the location source "fix:"): the map
// page opened from home starts there.
TEST(AppLaunch, TheMapPageFromHomeStartsAtTheCurrentPosition) {
    const double lon = 115.012, lat = 39.013;  // WGS-84
    AppHarness::Options standing;
    standing.location = "fix:115.012,39.013";
    AppHarness app(standing);
    std::string why;
    ASSERT_TRUE(app.Launch(&why)) << why;
    ASSERT_TRUE(app.Run("wait 1500\ntap-text 查地图\nwait-idle\n", &why)) << why;
    EXPECT_EQ(app.top(), "QMapSearchViewController");
    ASSERT_TRUE(QMapLocationManager::getInstance()->lastLocation());
    // The fix straight into map units, against the map's two steps.
    double mx = 0, my = 0;
    ASSERT_EQ(navi::NE_CoordTransform("wgs84ll", "wz09mc", lon, lat, &mx, &my), 0);
    const MapView v = Shown(app.mapHandle());
    EXPECT_NEAR(v.x, mx, 2);
    EXPECT_NEAR(v.y, my, 2);
    EXPECT_EQ(v.level, 17);
}

// The POI map page shows the chosen place of its list in its panel and at
// the map's centre, at level 17 when its opener asks for the scale.
TEST(AppLaunch, ThePoiMapPageShowsTheChosenPlace) {
    AppHarness app;
    std::string why;
    ASSERT_TRUE(app.Launch(&why)) << why;
    auto page = std::make_shared<QMapPOIViewController>();
    page->setControllerFrom(2);
    page->setNeedChangeScale(true);
    auto place = [](const char* name, uint32_t lon, uint32_t lat) {
        auto p = std::make_shared<QFavoriteItem>();
        p->poiName = name;
        p->poiType = 1;
        p->poiLocation = {lon, lat};
        return p;
    };
    page->initPoiArray({place("甲店", 11501000, 3901000), place("乙店", 11502000, 3902500)});
    page->initSelectedPoiIndex(1);
    qnavi::QBaseNavigationController::GetInstance()->Push(page, false);
    ASSERT_TRUE(app.Run("wait-idle\n", &why)) << why;
    EXPECT_EQ(app.top(), "QMapPOIViewController");
    EXPECT_EQ(page->headerView()->poiNameLabel()->text(), "乙店");
    EXPECT_EQ(page->title(), "乙店");
    double mx = 0, my = 0;
    ASSERT_EQ(navi::NE_CoordTransform("gcj02ll", "wz09mc", 115.02, 39.025, &mx, &my), 0);
    const MapView v = Shown(app.mapHandle());
    EXPECT_NEAR(v.x, mx, 2);
    EXPECT_NEAR(v.y, my, 2);
    EXPECT_EQ(v.level, 17);
}

// The generator's data counts as downloaded: offline, the home screen
// does not ask for a download, and the offline model holds the region's
// provinces and the country-wide package finished.
TEST(AppLaunch, TheGeneratedDataCountsAsDownloaded) {
    AppHarness::Options offline;
    offline.network = "none";
    AppHarness app(offline);
    std::string why;
    ASSERT_TRUE(app.Launch(&why)) << why;
    EXPECT_EQ(app.top(), "QHomeViewController");
    EXPECT_FALSE(app.alert()) << app.alert()->message;
    EXPECT_FALSE(app.showsText("您未下载任何地图数据"));
    EXPECT_TRUE(OfflineResModel::getInstance()->isDataReady());
    // The stamp lists the provinces the generator wrote: 0 and the tiny
    // region's three.
    for (const char* id : {"0", "1", "2", "3"}) {
        const auto mission = DownloadManager::sharedInstance()->getValue(id);
        ASSERT_TRUE(mission) << id;
        EXPECT_TRUE(mission->isFinish()) << id;
    }
    EXPECT_FALSE(DownloadManager::sharedInstance()->getValue("4"));
}

}  // namespace
