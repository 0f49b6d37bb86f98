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
#include "app/search/QNaviSearchHelper.h"
#include "app/search/QNaviSearchProxy.h"
#include "app/shell/pages/QMapPickViewController.h"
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

}  // namespace
