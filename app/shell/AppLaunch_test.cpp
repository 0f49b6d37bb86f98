// The whole application launched on the tiny region's data (the real
// engine): where the map page opened from the home screen starts, and the
// data written by the generator counting as downloaded.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "app/base/QBaseNavigationController.h"
#include "app/location/QMapLocationManager.h"
#include "app/mapview/QMapStartView.h"
#include "app/offline/DownloadManager.h"
#include "app/offline/OfflineResModel.h"
#include "app/shell/pages/QMapPOIViewController.h"
#include "engine/guidance/util/CoordTransform.h"
#include "framework/mapcontrol/MapStatus.h"
#include "logic/src/navi_logic_map_if.h"
#include "testsupport/app/AppHarness.h"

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

TEST(AppLaunch, TheMapPageFromHomeStartsAtTheRegionWithoutAPosition) {
    AppHarness app;
    std::string why;
    ASSERT_TRUE(app.Launch(&why)) << why;
    EXPECT_EQ(app.top(), "QHomeViewController");
    ASSERT_TRUE(app.Run("tap-text 查地图\nwait-idle\n", &why)) << why;
    EXPECT_EQ(app.top(), "QMapSearchViewController");
    double x = 0, y = 0;
    ASSERT_TRUE(QMapRegionCenter(app.docs() + "/cfg/h/", &x, &y, &why)) << why;
    const MapView v = Shown(app.mapHandle());
    EXPECT_NEAR(v.x, x, 1);
    EXPECT_NEAR(v.y, y, 1);
    EXPECT_EQ(v.level, 15);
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
    EXPECT_EQ(v.level, 15);
}

// The POI map page names its places and shows the chosen one, at level 17
// when its opener asks for the scale.
TEST(AppLaunch, ThePoiMapPageShowsTheChosenPlace) {
    AppHarness app;
    std::string why;
    ASSERT_TRUE(app.Launch(&why)) << why;
    auto page = std::make_shared<QMapPOIViewController>();
    page->setControllerFrom(2);
    page->setNeedChangeScale(true);
    page->initPoiArray({{"甲店", 11501000, 3901000}, {"乙店", 11502000, 3902500}});
    page->initSelectedPoiIndex(1);
    qnavi::QBaseNavigationController::GetInstance()->Push(page, false);
    ASSERT_TRUE(app.Run("wait-idle\n", &why)) << why;
    EXPECT_EQ(app.top(), "QMapPOIViewController");
    EXPECT_TRUE(app.showsText("甲店、乙店"));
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
