// The plain map from the home screen, on the generated region's engine:
// the first-use guide, the map on the user at level 17, the buttons and the
// map modes they show, and a long press that opens the place.
#include "app/search/pages/QMapSearchViewController.h"

#include <gtest/gtest.h>

#include <string>

#include "app/base/QBaseNavigationController.h"
#include "app/common/QLiteStorage.h"
#include "app/location/QMapLocationManager.h"
#include "app/search/QNaviSearchProxy.h"
#include "app/search/pages/QMapPOIViewController.h"
#include "framework/mapcontrol/MapStatus.h"
#include "logic/src/navi_logic_map_if.h"
#include "platform/ui/NotificationCenter.h"
#include "platform/ui/Window.h"
#include "testsupport/app/AppHarness.h"

namespace {

using tamor_platform::View;
using tamor_test::AppHarness;

// The visible views showing a picture of that name, in every window.
int ShownPictures(const View* v, const std::string& name) {
    if (v->hidden() || v->alpha() <= 0) return 0;
    int n = v->ImageName() == name ? 1 : 0;
    for (const auto& s : v->subviews()) n += ShownPictures(s.get(), name);
    return n;
}

int Pictures(const std::string& name) {
    int n = 0;
    for (tamor_platform::Window* w : tamor_platform::Screen::Main().Windows()) n += ShownPictures(w, name);
    return n;
}

float Level(void* map) {
    _tamor_framework::CMapStatus s;
    navi::NL_Map_GetMapStatus(map, &s);
    return s._Level;
}

class MapSearchPageTest : public ::testing::Test {
protected:
    MapSearchPageTest() : app(Standing()) {}
    static AppHarness::Options Standing() {
        AppHarness::Options o;
        o.location = "fix:115.012,39.013";
        return o;
    }
    void Open() {
        // The guide's flag of an earlier application in this process.
        QCommonLiteStorage::getInstance()->getStorage().removeValueForKey("Map_Search_First_Show");
        // Operations an earlier application left queued would hold ours, and
        // a location manager an earlier test made reads another source.
        QNaviSearchProxy::sharedProxy()->setQueue({});
        QMapLocationManager::releaseInstance();
        std::string why;
        ASSERT_TRUE(app.Launch(&why)) << why;
        // The phone's position is known before the page opens.
        for (int i = 0; i < 100 && !QMapLocationManager::getInstance()->lastLocation(); ++i) app.Wait(100);
        ASSERT_TRUE(QMapLocationManager::getInstance()->lastLocation());
        ASSERT_TRUE(app.Run("tap-text 查地图\nwait-idle\n", &why)) << why;
        ASSERT_EQ(app.top(), "QMapSearchViewController");
    }
    void Run(const std::string& script) {
        std::string why;
        ASSERT_TRUE(app.Run(script, &why)) << why;
    }
    AppHarness app;
};

TEST_F(MapSearchPageTest, GuideOnceThenTheButtonsFollowTheMapModes) {
    Open();
    EXPECT_TRUE(app.toasts().empty());
    EXPECT_EQ(Pictures("map_search_guide_new"), 1);
    EXPECT_EQ(Level(app.mapHandle()), 17);
    EXPECT_TRUE(app.showsText("100米"));
    EXPECT_EQ(Pictures("qnavi_icon_location_fixed"), 1);
    // A tap takes the guide away.
    Run("tap 160,300\nwait 500\n");
    EXPECT_EQ(Pictures("map_search_guide_new"), 0);
    // The scale follows once the zoom's animation has ended (a loaded
    // machine draws its frames late).
    Run("tap-view @qnavi_icon_zoomin\nwait-text 50米 20000\nwait-idle\n");
    EXPECT_TRUE(app.showsText("50米"));
    // A drag leaves following; the location button follows again.
    Run("drag 160,300 60,300 300\nwait-idle\n");
    EXPECT_EQ(Pictures("qnavi_icon_location_unfixed"), 1);
    Run("tap-view QMapLocationButtonView\nwait-idle\n");
    EXPECT_EQ(Pictures("qnavi_icon_location_fixed"), 1);
    // Back home and to the map again: no guide any more.
    Run("key Escape\nwait-idle\ntap-text 查地图\nwait-idle\n");
    EXPECT_EQ(app.top(), "QMapSearchViewController");
    EXPECT_EQ(Pictures("map_search_guide_new"), 0);
    EXPECT_TRUE(QCommonLiteStorage::getInstance()->getStorage().boolValueForKey("Map_Search_First_Show", false));
    const auto& stats = app.statistics();
    EXPECT_NE(std::find(stats.begin(), stats.end(), "event 1481 map_search"), stats.end());
    EXPECT_NE(std::find(stats.begin(), stats.end(), "event 1486 map_search_ok"), stats.end());
}

// (The long press and the tapped item that make the place record are
// tested over a scripted engine with the page's delegate; here the page
// opens what they post.)
TEST_F(MapSearchPageTest, APostedPlaceOpensThePoiPageAndTheBarOpensTheOtherPages) {
    Open();
    Run("tap 160,300\nwait 500\n");
    QFavoriteItem nameless;
    nameless.poiLocation = {11501000, 3901000};
    tamor_platform::NotificationCenter::Default().Post(kQMapSearchNotificationUseGeoPoi, &nameless);
    Run("wait-idle\n");
    EXPECT_EQ(app.top(), "QMapSearchViewController");
    QFavoriteItem place = nameless;
    place.poiName = "云朵咖啡";
    tamor_platform::NotificationCenter::Default().Post(kQMapSearchNotificationUseGeoPoi, &place);
    Run("wait-page QMapPOIViewController 10000\n");
    auto* poi = dynamic_cast<QMapPOIViewController*>(qnavi::QBaseNavigationController::GetInstance()->top());
    ASSERT_NE(poi, nullptr);
    ASSERT_EQ(poi->list().size(), 1u);
    EXPECT_EQ(poi->list()[0]->poiName, "云朵咖啡");
    EXPECT_EQ(poi->list()[0]->poiLocation.unLongitude, 11501000u);
    EXPECT_EQ(poi->controllerFrom(), 1);
    Run("key Escape\nwait-idle\n");
    EXPECT_EQ(app.top(), "QMapSearchViewController");
    // The search field opens the keyword search and takes no text itself.
    auto* page = dynamic_cast<QMapSearchViewController*>(qnavi::QBaseNavigationController::GetInstance()->top());
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(page->searchField()->BeginEditing());
    Run("wait-idle\n");
    EXPECT_EQ(app.top(), "QSearchViewController");
    Run("key Escape\nwait-idle\n");
    page->routeButton()->SendActions(tamor_platform::kTouchUpInside);
    Run("wait-idle\n");
    EXPECT_EQ(app.top(), "QIWillGoViewController");
    const auto& stats = app.statistics();
    for (const char* e : {"event 1491 default", "event 1492 default"})
        EXPECT_NE(std::find(stats.begin(), stats.end(), e), stats.end()) << e;
}

}  // namespace
