// The map pick page and the home and office page in the whole application
// (AppHarness) over a scripted engine: the pin and the place it hands back
// (before the answer, found, not found, two quick taps, confirm twice, no
// position, return), and the address page's five ways, its alerts, its
// history list and the office variant.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/base/QBaseNavigationController.h"
#include "app/location/QMapLocationManager.h"
#include "app/mapview/QMapView.h"
#include "app/routeplan/pages/QHomeOfficeRouteSettingViewController.h"
#include "app/routeplan/pages/QMapPickViewController.h"
#include "app/search/QNaviSearchHelper.h"
#include "app/search/QNaviSearchProxy.h"
#include "app/search/QPoiHistoryManager.h"
#include "app/search/pages/QFavoriteViewController.h"
#include "app/search/pages/QPOIPickerViewController.h"
#include "app/search/pages/QSearchViewController.h"
#include "engine/guidance/util/CoordTransform.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/location/LocationService.h"
#include "testsupport/app/AppHarness.h"
#include "testsupport/applogic/OfflineDataFixture.h"
#include "testsupport/applogic/ScriptedNaviLogic.h"

namespace {

using tamor_platform::MainQueue;
using tamor_test::AppHarness;
using tamor_test::ScriptedNaviLogic;

constexpr int kCity = 1;
// The phone's position (WGS-84).
constexpr double kFixLon = 115.012, kFixLat = 39.013;

// What a receiver was handed, in order ("" for null).
class Receiver : public QMapPickVCProtocol {
public:
    void locationPicked(const std::shared_ptr<QMSearchPoiInfo>& poi) override { got.push_back(poi); }
    std::vector<std::shared_ptr<QMSearchPoiInfo>> got;
};

std::shared_ptr<QMSearchPoiInfo> Poi(const std::string& name, const std::string& address, int lon = 11501000,
                                     int lat = 3901000) {
    auto p = std::make_shared<QMSearchPoiInfo>();
    p->strName = name;
    p->strDiscription = address;
    p->guidePoint = std::make_shared<QMSearchPoint>(lon, lat);
    p->viewPoint = std::make_shared<QMSearchPoint>(lon, lat);
    return p;
}

class PickPagesTest : public ::testing::Test {
protected:
    explicit PickPagesTest(bool located = true) : app(Options(located)) {}
    static AppHarness::Options Options(bool located) {
        AppHarness::Options o;
        if (located) o.location = "fix:115.012,39.013";
        return o;
    }
    void SetUp() override {
        // Province 1 with its offline data, province 30 without.
        logic.AddDistrict(1, 1, 1, 0, "平泰市", {11400000, 3800000}, {11600000, 4000000});
        logic.AddDistrict(1, 30, 30, 0, "远方市", {12000000, 3000000}, {12100000, 3100000});
        offline.missions.importMission("0", 100);
        offline.missions.importMission("1", 100);
        QNaviSearchHelper::getInstance()->setModel(&offline.model);
        // The map: one pixel a 1e-5 degree from this corner.
        logic.originLon = 115.0;
        logic.originLat = 39.02;
        app.setLogicCalls(&logic.Calls());
        QNaviSearchProxy::sharedProxy()->setQueue({});
        QMapLocationManager::releaseInstance();
        std::string why;
        ASSERT_TRUE(app.Launch(&why)) << why;
        tamor_platform::LocationService::OverrideAccess(tamor_platform::LocationAccess::kAuthorised);
    }
    void TearDown() override {
        QNaviSearchHelper::getInstance()->setModel(nullptr);
        logic.Release();
        tamor_platform::LocationService::OverrideAccess(std::nullopt);
    }
    void Run(const std::string& script) {
        std::string why;
        ASSERT_TRUE(app.Run(script, &why)) << why;
    }
    bool Settle(const std::function<bool()>& done) { return MainQueue::RunUntil(done, 20000); }
    void WaitForPosition() {
        for (int i = 0; i < 100 && !QMapLocationManager::getInstance()->lastLocation(); ++i) app.Wait(100);
        ASSERT_TRUE(QMapLocationManager::getInstance()->lastLocation());
    }
    // The pick page, pushed and shown, handing its place to the receiver.
    std::shared_ptr<QMapPickViewController> OpenPick() {
        auto page = std::make_shared<QMapPickViewController>();
        page->setPickDelegate(&receiver);
        qnavi::QBaseNavigationController::GetInstance()->Push(page, false);
        toastsOnOpening = app.toasts();
        Run("wait-idle\n");
        return page;
    }
    std::vector<std::string> toastsOnOpening;
    // Every queued search has reported.
    bool SearchesDone() {
        return Settle([] { return QNaviSearchProxy::sharedProxy()->queue().empty(); });
    }
    static std::pair<double, double> Gcj(double lon, double lat) {
        double x = 0, y = 0;
        navi::NE_CoordTransform("wgs84ll", "gcj02ll", lon, lat, &x, &y);
        return {x, y};
    }
    // The position a tap at the screen point gives (the map view lies
    // under the status bar; two pixels a point).
    std::pair<double, double> TapPosition(int x, int y) const {
        return {logic.originLon + x * 2 / logic.pixelsPerDegree,
                logic.originLat - (y - 20) * 2 / logic.pixelsPerDegree};
    }

    tamor_test::OfflineDataFixture offline;
    ScriptedNaviLogic logic;
    AppHarness app;
    Receiver receiver;
};

// ---- the map pick page

TEST_F(PickPagesTest, ConfirmBeforeTheAnswerHandsBackTheBarePointOnce) {
    WaitForPosition();
    logic.Hold();
    auto page = OpenPick();
    EXPECT_EQ(page->title(), "地图选点");
    const QMapPickBaseOverlay* pin = page->pageDelegate()->overLay().get();
    ASSERT_TRUE(pin);
    const auto [lon, lat] = Gcj(kFixLon, kFixLat);
    EXPECT_DOUBLE_EQ(pin->longitude, lon);
    EXPECT_DOUBLE_EQ(pin->latitude, lat);
    ASSERT_EQ(QMapView::getInstance()->overlays().size(), 1u);
    // The map stands at the position, level 17, no toast.
    EXPECT_EQ(logic.mapStatus._Level, 17);
    EXPECT_TRUE(toastsOnOpening.empty());

    page->handleConformBtn();
    ASSERT_EQ(receiver.got.size(), 1u);
    const auto& place = receiver.got[0];
    ASSERT_TRUE(place);
    EXPECT_EQ(place->strName, "地图点选");
    ASSERT_TRUE(place->guidePoint);
    EXPECT_EQ(place->guidePoint->longitude, static_cast<int>(lon * 100000));
    EXPECT_EQ(place->guidePoint->latitude, static_cast<int>(lat * 100000));
    EXPECT_FALSE(place->viewPoint);
    EXPECT_TRUE(QMapView::getInstance()->overlays().empty());
    // The page stays; a second confirm without a new pin sends nothing,
    // and the late answer changes nothing.
    EXPECT_EQ(app.top(), "QMapPickViewController");
    page->handleConformBtn();
    logic.Release();
    ASSERT_TRUE(SearchesDone());
    page->handleConformBtn();
    EXPECT_EQ(receiver.got.size(), 1u);
    // The return button sends null, also after a confirm, and leaves.
    page->handleReturnBtnPress();
    Run("wait-idle\n");
    ASSERT_EQ(receiver.got.size(), 2u);
    EXPECT_FALSE(receiver.got[1]);
    EXPECT_NE(app.top(), "QMapPickViewController");
}

// Made with the phone held sideways, the page's confirm button sits at the
// bar's right end, and turned upright it still does: it neither covers the
// title nor leaves the bar.
TEST_F(PickPagesTest, TheConfirmButtonSitsAtTheBarsRightEndInEitherOrientation) {
    auto& application = tamor_platform::Application::Shared();
    application.SetOrientation(3, true);
    Run("wait-idle\n");
    auto page = OpenPick();
    auto rightGap = [&] {
        const tamor_platform::Button* b = page->confirmButton();
        return b->superview()->bounds().width() - b->frame().maxX();
    };
    EXPECT_EQ(page->confirmButton()->superview()->bounds().width(), 480);
    EXPECT_EQ(rightGap(), 11);
    application.SetOrientation(1, true);
    Run("wait-idle\n");
    EXPECT_EQ(page->confirmButton()->superview()->bounds().width(), 320);
    EXPECT_EQ(rightGap(), 11);
    EXPECT_EQ(page->confirmButton()->frame().x(), 264);
}

TEST_F(PickPagesTest, TheHandedBackPlaceIsTheLastPinsFoundOrABarePoint) {
    WaitForPosition();
    // Near the second tap's point, with its own view point and texts.
    const auto [lon2, lat2] = TapPosition(120, 320);
    const int pinLon = static_cast<int>(lon2 * 100000), pinLat = static_cast<int>(lat2 * 100000);
    logic.AddPlace(7, "湖畔小馆", pinLon + 30, pinLat - 40, kCity, 0, "平泰市湖滨路1号");
    // Columns: whether the searches fail, the name and address handed back.
    const struct {
        bool fail;
        const char* name;
        const char* address;
    } cases[] = {{false, "湖畔小馆", "平泰市湖滨路1号"}, {true, "地图的点", ""}};
    for (const auto& c : cases) {
        receiver.got.clear();
        logic.failSearches = c.fail ? 5 : 0;
        logic.Hold();
        auto page = OpenPick();
        // Two quick taps: the requests before the last are dropped.
        Run("tap 200,200\nwait 400\n");
        const auto firstOperation = page->pageDelegate()->ReGeoOperation();
        Run("tap 120,320\nwait 400\n");
        ASSERT_NE(page->pageDelegate()->ReGeoOperation(), firstOperation);
        auto model = QNaviSearchProxy::sharedProxy()->findModelByOperation(firstOperation.get());
        ASSERT_TRUE(model);
        EXPECT_EQ(model->originDelegate, nullptr);
        logic.Release();
        ASSERT_TRUE(SearchesDone());
        // The pin's picture stands with its tip on the position.
        ASSERT_EQ(QMapView::getInstance()->overlays().size(), 1u);
        Run("wait-idle\n");
        const auto& pin = page->pageDelegate()->overLay();
        ASSERT_TRUE(pin && pin->pickPositionView());
        const tamor_platform::Rect f = pin->pickPositionView()->frame();
        EXPECT_NEAR(f.x(), 120 - 11, 1);
        EXPECT_NEAR(f.y(), 320 - 20 - 35, 1);
        EXPECT_EQ(pin->pickPositionView()->ImageName(), "location_map_selection");

        page->handleConformBtn();
        ASSERT_EQ(receiver.got.size(), 1u) << c.name;
        const auto& place = receiver.got[0];
        EXPECT_EQ(place->strName, c.name);
        EXPECT_EQ(place->strDiscription, c.address);
        EXPECT_EQ(place->guidePoint->longitude, pinLon) << c.name;
        EXPECT_EQ(place->guidePoint->latitude, pinLat) << c.name;
        // The found place is the engine's (its id, its view point) but for
        // the guide point, which is the pin's rather than the place's own.
        EXPECT_EQ(place->unID, c.fail ? 0u : 7u);
        EXPECT_EQ(!place->viewPoint, c.fail);
        page->handleReturnBtnPress();
        Run("wait-idle\n");
    }
}

class UnlocatedPickPagesTest : public PickPagesTest {
protected:
    UnlocatedPickPagesTest() : PickPagesTest(false) {}
};

TEST_F(UnlocatedPickPagesTest, WithoutAPositionNoPinTheDefaultCentreAndAToast) {
    auto page = OpenPick();
    EXPECT_FALSE(page->pageDelegate()->overLay());
    EXPECT_TRUE(QMapView::getInstance()->overlays().empty());
    EXPECT_DOUBLE_EQ(logic.mapStatus._CenterPt.x, QMapPickViewController::kDefaultCentreX);
    EXPECT_DOUBLE_EQ(logic.mapStatus._CenterPt.y, QMapPickViewController::kDefaultCentreY);
    EXPECT_EQ(logic.mapStatus._Level, 17);
    EXPECT_EQ(toastsOnOpening, std::vector<std::string>{"无法获取当前位置"});
    // Nothing to confirm until a tap places a pin.
    page->handleConformBtn();
    EXPECT_TRUE(receiver.got.empty());
    Run("tap 200,200\nwait 400\n");
    ASSERT_TRUE(SearchesDone());
    page->handleConformBtn();
    ASSERT_EQ(receiver.got.size(), 1u);
    EXPECT_EQ(receiver.got[0]->guidePoint->longitude, static_cast<int>(TapPosition(200, 200).first * 100000));
}

// ---- the home and office page

class AddressPageTest : public PickPagesTest {
protected:
    std::shared_ptr<QHomeOfficeRouteSettingViewController> OpenAddress(bool home) {
        auto page = std::make_shared<QHomeOfficeRouteSettingViewController>();
        page->setIsHomeSetting(home);
        qnavi::QBaseNavigationController::GetInstance()->Push(page, false);
        Run("wait-idle\n");
        return page;
    }
    static std::shared_ptr<QMSearchPoiInfo> Stored(bool home) {
        return home ? QPoiHistoryManager::getHomePoiInfo() : QPoiHistoryManager::getOfficePoiInfo();
    }
};

// Every way ends the same: the field's text, the place stored as home or
// office (the other one untouched), "设置成功", and its "确认" leaves.
TEST_F(AddressPageTest, EachWayStoresThePlaceAndShowsItsText) {
    WaitForPosition();
    const auto [lon, lat] = Gcj(kFixLon, kFixLat);
    logic.AddPlace(3, "站前广场", static_cast<int>(lon * 100000) + 20, static_cast<int>(lat * 100000), kCity, 0,
                   "平泰市站前路2号");
    QPoiHistoryManager::addNormalPoiInfos(Poi("老宅", "平泰市旧街9号", 11501100, 3901100));
    QPoiHistoryManager::addNormalPoiInfos(Poi("书店", "", 11501200, 3901200));
    QFavoriteItemPtr favourite = std::make_shared<QFavoriteItem>();
    favourite->poiType = 1;
    favourite->poiName = "球馆";
    favourite->address = "平泰市体育路5号";
    favourite->poiLocation = {11502000, 3902000};
    // Columns: the way (on the open page), the field's text, the stored name.
    const struct {
        std::function<void(QHomeOfficeRouteSettingViewController&)> way;
        const char* text;
        const char* name;
    } cases[] = {
        // History rows are newest first: row 1 the bookshop, row 2 the old
        // house; the description shows, the name where there is none.
        {[](auto& p) { p.selectHistoryRow(2); }, "平泰市旧街9号", "老宅"},
        {[](auto& p) { p.selectHistoryRow(1); }, "书店", "书店"},
        {[&](auto& p) {
             auto picker = std::make_shared<QPOIPickerViewController>();
             p.POIPickerControllerDidFinishPickingResult(*picker, Poi("车站", "平泰市车站路1号"));
         },
         "车站", "车站"},
        {[&](auto& p) {
             p.handleFavPickedButtonClicked();
             Run("wait-idle\n");
             auto* favourites =
                 dynamic_cast<QFavoriteViewController*>(qnavi::QBaseNavigationController::GetInstance()->top());
             ASSERT_TRUE(favourites);
             EXPECT_EQ(favourites->controllerFrom(), 1);
             p.favoriteViewControllerDidSelectFavorite(*favourites, favourite);
         },
         "球馆", "球馆"},
        {[&](auto& p) {
             p.handleMyLocationButtonClicked();
             ASSERT_TRUE(SearchesDone());
         },
         "我的位置(站前广场)", "站前广场"},
        // The map pick page's place: its description (a bare point has
        // none: its name).
        {[&](auto& p) {
             p.handleMapSelectClicked();
             Run("wait-idle\n");
             auto* pick = dynamic_cast<QMapPickViewController*>(qnavi::QBaseNavigationController::GetInstance()->top());
             ASSERT_TRUE(pick);
             ASSERT_TRUE(SearchesDone());
             pick->handleConformBtn();
         },
         "平泰市站前路2号", "站前广场"},
    };
    for (bool home : {true, false}) {
        for (const auto& c : cases) {
            QPoiHistoryManager::deleteHomePoiInfo();
            QPoiHistoryManager::deleteOfficePoiInfo();
            auto page = OpenAddress(home);
            EXPECT_EQ(page->title(), home ? "设置回家地址" : "设置公司地址");
            c.way(*page);
            Run("wait-idle\n");
            EXPECT_EQ(app.top(), "QHomeOfficeRouteSettingViewController") << c.text;
            EXPECT_EQ(page->textField()->text(), c.text);
            const auto stored = Stored(home);
            ASSERT_TRUE(stored) << c.text;
            EXPECT_EQ(stored->strName, c.name);
            EXPECT_FALSE(Stored(!home)) << c.text;
            ASSERT_TRUE(app.alert()) << c.text;
            EXPECT_EQ(app.alert()->message, "设置成功");
            Run("tap-text 确认\nwait-idle\n");
            EXPECT_NE(app.top(), "QHomeOfficeRouteSettingViewController") << c.text;
        }
    }
    // Tapping the field opens the search page for picking (no navigation
    // button) instead of editing.
    auto searching = OpenAddress(true);
    Run("tap-text 输入目的地\nwait-idle\n");
    EXPECT_EQ(app.top(), "QSearchViewController");
    EXPECT_FALSE(searching->textField()->editing());
    const auto* search = dynamic_cast<QSearchViewController*>(qnavi::QBaseNavigationController::GetInstance()->top());
    ASSERT_TRUE(search);
    EXPECT_EQ(search->delegate.get(), searching.get());
    EXPECT_FALSE(search->showNaviBtnWhenPickingPOI);
    Run("key Escape\nwait-idle\n");
    // Backing out of the pick page stores nothing.
    QPoiHistoryManager::deleteHomePoiInfo();
    auto page = OpenAddress(true);
    page->handleMapSelectClicked();
    Run("wait-idle\n");
    Run("tap-view @navigation_back_btn\nwait-idle\n");
    EXPECT_EQ(app.top(), "QHomeOfficeRouteSettingViewController");
    EXPECT_FALSE(Stored(true));
    EXPECT_FALSE(app.alert());
}

TEST_F(AddressPageTest, ASecondMyLocationTapQueuesOnlyTheSecondRequest) {
    WaitForPosition();
    const auto [lon, lat] = Gcj(kFixLon, kFixLat);
    logic.AddPlace(3, "站前广场", static_cast<int>(lon * 100000), static_cast<int>(lat * 100000), kCity);
    auto page = OpenAddress(true);
    logic.Hold();
    page->handleMyLocationButtonClicked();
    const auto first = page->ReGeoOperation();
    page->handleMyLocationButtonClicked();
    ASSERT_NE(page->ReGeoOperation(), first);
    EXPECT_EQ(QNaviSearchProxy::sharedProxy()->findModelByOperation(first.get())->originDelegate, nullptr);
    EXPECT_EQ(QNaviSearchProxy::sharedProxy()->findModelByOperation(page->ReGeoOperation().get())->originDelegate,
              page.get());
    logic.Release();
    ASSERT_TRUE(SearchesDone());
    EXPECT_EQ(page->textField()->text(), "我的位置(站前广场)");
}

TEST_F(AddressPageTest, NoServicesNoPositionOrNoDataSayWhy) {
    auto page = OpenAddress(true);
    // Services denied: the alert, nothing asked.
    tamor_platform::LocationService::OverrideAccess(tamor_platform::LocationAccess::kDenied);
    page->handleMyLocationButtonClicked();
    ASSERT_TRUE(app.alert());
    EXPECT_EQ(app.alert()->tag, QHomeOfficeRouteSettingViewController::kAlertServicesOff);
    EXPECT_EQ(app.alert()->title, "开启定位服务");
    EXPECT_FALSE(page->ReGeoOperation());
    tamor_platform::LocationService::OverrideAccess(tamor_platform::LocationAccess::kAuthorised);
    Run("tap-text 我知道了\nwait-idle\n");

    // A position in a district without offline data: the alert leads to
    // the data manager's download view.
    tamor_platform::LocationFix far;
    far.longitude = 120.5;
    far.latitude = 30.5;
    page->reverseGeo(far);
    ASSERT_TRUE(SearchesDone());
    Run("wait-idle\n");
    ASSERT_TRUE(app.alert());
    EXPECT_EQ(app.alert()->tag, QHomeOfficeRouteSettingViewController::kAlertDataMissing);
    EXPECT_EQ(app.alert()->message, "缺少远方市地图数据，请进入数据管理下载地图数据。");
    EXPECT_EQ(app.alert()->buttons, (std::vector<std::string>{"取消", "下载"}));
    Run("tap-text 下载\nwait-idle\n");
    EXPECT_EQ(app.top(), "QDataManagerViewController");
    EXPECT_FALSE(Stored(true));
}

TEST_F(UnlocatedPickPagesTest, MyLocationWithoutAPositionIsAToast) {
    auto page = std::make_shared<QHomeOfficeRouteSettingViewController>();
    qnavi::QBaseNavigationController::GetInstance()->Push(page, false);
    Run("wait-idle\n");
    page->handleMyLocationButtonClicked();
    EXPECT_FALSE(page->ReGeoOperation());
    EXPECT_EQ(app.toasts(), std::vector<std::string>{"暂时无法获取您的位置,请稍后重试"});
}

TEST_F(AddressPageTest, TheHistoryListGrowsTheContentAndClearingRemovesIt) {
    // No history: no list, the content the scroll view's own size, no
    // scrolling.
    auto empty = OpenAddress(true);
    EXPECT_FALSE(empty->historyTableView());
    EXPECT_FALSE(empty->scrollview()->scrollEnabled);
    EXPECT_EQ(empty->scrollview()->contentSize().height, empty->scrollview()->bounds().height());
    Run("key Escape\nwait-idle\n");

    for (const char* name : {"甲", "乙", "丙"})
        QPoiHistoryManager::addNormalPoiInfos(Poi(name, std::string(name) + "路"));
    auto page = OpenAddress(true);
    tamor_platform::TableView* list = page->historyTableView();
    ASSERT_TRUE(list);
    // Header, three places, the clear row: 32 + 3 x 52 + 35.
    EXPECT_EQ(list->NumberOfRows(0), 5);
    EXPECT_EQ(list->frame().height(), 223);
    EXPECT_EQ(list->frame().y(), page->gridView()->frame().maxY() + 2);
    EXPECT_EQ(page->scrollview()->contentSize().height, 223 + 90 + 12);
    EXPECT_TRUE(page->scrollview()->scrollEnabled);
    EXPECT_TRUE(app.showsText("历史记录"));
    EXPECT_TRUE(app.showsText("丙路"));
    // The background covers twice the content.
    EXPECT_EQ(page->scrollviewBgImgView()->frame().height(), 2 * (223 + 90 + 12));

    Run("tap-text 清空历史记录\nwait-idle\n");
    EXPECT_FALSE(page->historyTableView());
    EXPECT_FALSE(app.showsText("历史记录"));
    const auto left = QPoiHistoryManager::getNormalPoiInfos();
    EXPECT_TRUE(!left || left->empty());
    EXPECT_FALSE(page->scrollview()->scrollEnabled);
}

}  // namespace
