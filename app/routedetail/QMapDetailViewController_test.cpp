// The route result page in the whole application (AppHarness, manual
// clock) over a scripted engine: the banner's pages, the count-down and
// what stops it, the guidance start with its lock and location check, the
// page without its bottom bar, the list's states by the pull bar, a row and
// a drag, the map fitted to a step, the preference picker's options and the
// reload after a re-plan.
#include "app/routedetail/QMapDetailViewController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/base/QBaseNavigationController.h"
#include "app/common/QLiteStorage.h"
#include "app/routeplan/QNaviRoutePlanManager.h"
#include "app/search/QCityPickerModel.h"
#include "engine/guidance/util/CoordTransform.h"
#include "platform/location/LocationService.h"
#include "testsupport/app/AppHarness.h"
#include "testsupport/applogic/ScriptedNaviLogic.h"

namespace {

using tamor_platform::LocationAccess;
using tamor_platform::LocationService;
using tamor_test::AppHarness;
using tamor_test::ScriptedNaviLogic;

// GCJ-02 degrees of a step's manoeuvre point.
struct At {
    double lon, lat;
};

navi::_NE_RouteInfoItem_t Step(int kind, const std::string& road, int metres, At at) {
    navi::_NE_RouteInfoItem_t item{};
    item.kind = kind;
    tamor_test::PutUnits(item.roadName, 32, road);
    item.length = metres;
    item.duration = metres / 10;
    item.pos = {at.lon, at.lat};
    return item;
}

std::shared_ptr<QNaviRoutePlanNode> Node(const std::string& title, At at) {
    auto node = std::make_shared<QNaviRoutePlanNode>();
    node->title = title;
    node->pos = std::make_shared<QNaviPoint>(at.lon, at.lat);
    node->sourceType = kQNaviNodePoi;
    return node;
}

class RouteDetailPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        LocationService::OverrideAccess(LocationAccess::kAuthorised);
        logic.mapStatus._Level = 15;
        logic.calcMode = 1;
        // Six steps heading north, then west at the fourth.
        logic.routes[1] = {Step(23, "起点路", 200, {115.000, 39.000}),
                           Step(3, "一路", 300, {115.000, 39.002}),
                           Step(7, "二路", 400, {115.002, 39.004}),
                           Step(1, "三路", 500, {115.004, 39.006}),
                           Step(7, "很长很长的四号路", 600, {115.001, 39.008}),
                           Step(24, "终点路", 0, {115.000, 39.010})};
        logic.routeBound = {11500000, 3901000, 11500400, 3900000};
        app.setLogicCalls(&logic.Calls());
        std::string why;
        ASSERT_TRUE(app.Launch(&why)) << why;
        // No first-use guide over the pages under test.
        QCommonLiteStorage::getInstance()->getStorage().setValue(std::string("1"), kQMapDetailFirstShowKey);
        QNaviRoutePlanManager* plan = QNaviRoutePlanManager::getInstance();
        plan->clearAllNode();
        plan->setNode(Node("西站", {115.000, 39.000}), 0);
        plan->setNode(Node("东湖公园", {115.000, 39.010}), 1);
    }
    void TearDown() override { LocationService::OverrideAccess(std::nullopt); }

    std::shared_ptr<QMapDetailViewController> Open(bool bottomBar = true) {
        auto page = std::make_shared<QMapDetailViewController>(bottomBar);
        qnavi::QBaseNavigationController::GetInstance()->Push(page, true);
        app.Wait(400);
        return page;
    }
    void Run(const std::string& script) {
        std::string why;
        ASSERT_TRUE(app.Run(script, &why)) << why;
    }
    int Events(int id) const {
        const std::string line = "event " + std::to_string(id) + " default";
        const auto& s = app.statistics();
        return static_cast<int>(std::count(s.begin(), s.end(), line));
    }
    int Pages(const std::string& name) const {
        const auto s = app.stack();
        return static_cast<int>(std::count(s.begin(), s.end(), name));
    }
    // The last rectangle the map was fitted to.
    QMapDetailRect LastBound() const {
        const auto lines = logic.LogOf("mapGetLevelByBound");
        QMapDetailRect r;
        if (lines.empty()) return r;
        std::istringstream in(lines.back().substr(std::string("mapGetLevelByBound ").size()));
        in >> r.left >> r.top >> r.right >> r.bottom;
        return r;
    }
    static void Mercator(const navi::_NE_RouteInfoItem_t& item, int* x, int* y) {
        double mx = 0, my = 0;
        ASSERT_EQ(navi::NE_CoordTransform("gcj02ll", "wz09mc", item.pos.x, item.pos.y, &mx, &my), 0);
        *x = static_cast<int>(mx);
        *y = static_cast<int>(my);
    }

    // Where a northing shows, in points from the map view's top: the map
    // centred where it was put, at the scale that fits the last rectangle
    // asked for into the whole view (the scripted map gives any level).
    using Band = QMapDetailBand;
    Band PageBand(const QMapDetailViewController& page) const {
        const tamor_platform::Size screen = qnavi::QNaviBaseView::portraitScreen();
        return Band{screen.width, screen.height - 20, 44, screen.height - 20 - 44 - page.mapHeight()};
    }
    double ScreenY(double northing, const Band& band) const {
        const QMapDetailRect r = LastBound();
        const double scale = std::max((r.right - static_cast<double>(r.left)) / band.width,
                                      (r.top - static_cast<double>(r.bottom)) / band.height);
        return band.height / 2 - (northing - logic.mapStatus._CenterPt.y) / scale;
    }

    ScriptedNaviLogic logic;
    AppHarness app;
};

TEST_F(RouteDetailPageTest, AOneItemRouteHasTheOverviewAndTheStartPage) {
    logic.routes[1] = {Step(23, "起点路", 200, {115.000, 39.000})};
    auto page = Open();
    EXPECT_EQ(page->routeCount(), 1);
    EXPECT_EQ(page->bannerView()->viewCount(), 2);
    auto first = std::dynamic_pointer_cast<QRouteSegView>(page->segViewForIndex(1));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->form(), QRouteSegView::Form::Start);
    EXPECT_EQ(first->detailLabel()->VisibleText(), "从西站出发进入起点路，向前行驶200米");
    EXPECT_FALSE(page->segViewForIndex(2));
    EXPECT_TRUE(app.showsText("西站"));
    EXPECT_TRUE(app.showsText("东湖公园"));
    // What the panels cover, for the map buttons: status bar, bar, banner
    // and bottom bar.
    EXPECT_EQ(qnavi::QNaviBaseView::commonInt(kQMapDetailHeightKey, 0), 20 + 44 + 66 + 45);
    EXPECT_EQ(page->mapHeight(), 480 - (20 + 44 + 66 + 45));
}

TEST_F(RouteDetailPageTest, TheFirstUseGuideLeavesWithThePage) {
    QCommonLiteStorage::getInstance()->getStorage().setValue(std::string("0"), kQMapDetailFirstShowKey);
    auto page = Open();
    auto guides = [] {
        int n = 0;
        for (const auto& v : tamor_platform::Screen::Main().keyWindow()->subviews())
            if (v->tag() == kQMapDetailGuideTag) ++n;
        return n;
    };
    EXPECT_EQ(guides(), 1);
    qnavi::QBaseNavigationController::GetInstance()->Pop(true);
    app.Wait(600);
    EXPECT_EQ(guides(), 0);
}

TEST_F(RouteDetailPageTest, TheCountDownStartsGuidanceAfterTenTicks) {
    auto page = Open();
    EXPECT_TRUE(app.showsText("导航(9)"));
    EXPECT_EQ(page->title(), "路线概览");
    app.Wait(8900);
    EXPECT_TRUE(app.showsText("导航(0)"));
    EXPECT_EQ(app.top(), "QMapDetailViewController");
    EXPECT_EQ(Events(1626), 0);
    app.Wait(1000);
    EXPECT_EQ(Events(1633), 1);
    EXPECT_EQ(Events(1626), 1);
    EXPECT_EQ(Events(1635), 1);  // with the recommended route
    app.Wait(1000);
    EXPECT_EQ(app.top(), "QNaviViewController");
}

TEST_F(RouteDetailPageTest, TouchesOfThePageStopTheCountDown) {
    // Columns: what the user does, what is on screen afterwards.
    const struct {
        const char* script;
        const char* shows;
    } cases[] = {
        {"tap 160,200\n", "导航"},                       // the map
        {"tap-text 推荐路线\nwait-idle\n", "距离最短"},  // the picker button
        {"tap-view @bottom_bar_pull\nwait-idle\n", "导航"},
        {"tap 160,415\nwait-idle\n", "导航"},  // the banner's page
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        auto page = Open();
        ASSERT_TRUE(page->counting());
        Run(c.script);
        EXPECT_FALSE(page->counting());
        EXPECT_EQ(page->startNaviBtn()->CurrentTitle(), "导航");
        EXPECT_TRUE(app.showsText(c.shows));
        app.Wait(11000);
        EXPECT_EQ(Pages("QNaviViewController"), 0);
        if (page->routeTypePicker()) page->routeTypePicker()->dismiss();
        Run("key Escape\nwait-idle\n");
    }
}

TEST_F(RouteDetailPageTest, WithoutTheBottomBarNoCountDownNoButtonsButTheListWorks) {
    auto page = Open(false);
    EXPECT_FALSE(page->counting());
    EXPECT_FALSE(page->startNaviBtn());
    EXPECT_FALSE(app.showsText("模拟导航"));
    EXPECT_FALSE(app.showsText("导航(9)"));
    page->pressPanningBtn();
    app.Wait(400);
    EXPECT_EQ(page->detailListType(), kQDetailListOpen);
    EXPECT_TRUE(page->panningBar()->selected());
    page->pressPanningBtn();
    app.Wait(400);
    EXPECT_EQ(page->detailListType(), kQDetailListCollapsed);
    // Without the bar the banner sits at the screen's foot.
    EXPECT_EQ(page->detailList()->frame().y() + page->bannerHeight(), page->view()->bounds().height());
    app.Wait(11000);
    EXPECT_EQ(Pages("QNaviViewController"), 0);
}

TEST_F(RouteDetailPageTest, LocationServicesOffGiveTheAlertAndNoCountDown) {
    LocationService::OverrideAccess(LocationAccess::kOff);
    auto page = Open();
    EXPECT_FALSE(page->counting());
    EXPECT_TRUE(app.showsText("导航"));
    Run("tap 300,457\n");
    ASSERT_TRUE(app.alert());
    EXPECT_EQ(app.alert()->title, "开启定位服务");
    EXPECT_EQ(app.alert()->message, "定位服务未开启,请到系统设置中打开定位服务。");
    EXPECT_EQ(app.alert()->buttons, std::vector<std::string>{"我知道了"});
    EXPECT_EQ(app.alert()->tag, 0);
    EXPECT_EQ(Events(1626), 0);
    app.Wait(1000);
    EXPECT_EQ(Pages("QNaviViewController"), 0);
}

TEST_F(RouteDetailPageTest, TwoTapsWithinASecondStartOnce) {
    auto page = Open();
    page->stopTimer();
    // The two taps: the second falls within the lock.
    Run("tap 300,457\n");
    EXPECT_FALSE(page->startNaviBtn()->enabled());
    EXPECT_FALSE(page->simulateNaviBtn()->enabled());
    Run("wait 300\ntap 300,457\nwait 1000\n");
    EXPECT_EQ(Events(1626), 1);
    EXPECT_EQ(Events(1635), 1);
    EXPECT_EQ(Pages("QNaviViewController"), 1);
    // The lock gives the buttons back as they were.
    EXPECT_TRUE(page->startNaviBtn()->enabled());
    EXPECT_TRUE(page->simulateNaviBtn()->enabled());
}

TEST_F(RouteDetailPageTest, ARowShowsItsPageWithTheMapFittedToItsStep) {
    auto page = Open();
    page->pressPanningBtn();
    app.Wait(400);
    ASSERT_EQ(page->detailListType(), kQDetailListOpen);
    logic.ClearLog();
    page->selectRow(3);
    app.Wait(1000);
    EXPECT_EQ(page->detailListType(), kQDetailListCollapsed);
    EXPECT_EQ(page->bannerView()->currentIndex(), 4);
    EXPECT_EQ(page->lastIndex(), 4);
    EXPECT_TRUE(app.showsText("直行进入三路，向前行驶500米"));
    EXPECT_GE(logic.Count("guidanceSetFocusStatus 1"), 1);
    EXPECT_GE(logic.Count("mapSetFocus 13 10 1"), 1);  // item 3 + 6 steps + 1
    // The box holds the points of items 3 and 4, widened and heightened.
    int x3 = 0, y3 = 0, x4 = 0, y4 = 0;
    Mercator(logic.routes[1][3], &x3, &y3);
    Mercator(logic.routes[1][4], &x4, &y4);
    const QMapDetailRect r = LastBound();
    EXPECT_LT(r.left, std::min(x3, x4));
    EXPECT_GT(r.right, std::max(x3, x4));
    EXPECT_GT(r.top, std::max(y3, y4));
    EXPECT_LT(r.bottom, std::min(y3, y4));
    EXPECT_NEAR(logic.mapStatus._CenterPt.x, (r.left + r.right) / 2.0, 1);
    EXPECT_NEAR(logic.mapStatus._CenterPt.y, (r.top + r.bottom) / 2.0, 1);
    // Both points show between the bar and the banner, not under either.
    const Band band = PageBand(*page);
    for (int y : {y3, y4}) {
        EXPECT_GE(ScreenY(y, band), band.top) << y;
        EXPECT_LE(ScreenY(y, band), band.height - band.bottom) << y;
    }
    // The last step: the map on its point at level 19.
    page->selectRow(5);
    int x5 = 0, y5 = 0;
    Mercator(logic.routes[1][5], &x5, &y5);
    EXPECT_EQ(logic.mapStatus._Level, 19);
    EXPECT_NEAR(logic.mapStatus._CenterPt.x, x5, 1);
    EXPECT_NEAR(logic.mapStatus._CenterPt.y, y5, 1);
    EXPECT_TRUE(app.showsText("目的地：东湖公园"));
    // The overview page fits the whole route again, in the middle of what
    // the banner and the bottom bar leave of the map.
    logic.ClearLog();
    page->bannerView()->setCurrentIndex(0);
    const Band whole = PageBand(*page);
    const double north = ScreenY(logic.routeBound.top, whole), south = ScreenY(logic.routeBound.bottom, whole);
    EXPECT_GE(north, whole.top);
    EXPECT_LE(south, whole.height - whole.bottom);
    EXPECT_NEAR((north + south) / 2, whole.top + (whole.height - whole.top - whole.bottom) / 2, 1);
    EXPECT_EQ(logic.LogOf("guidanceSetFocusStatus").back(), "guidanceSetFocusStatus 0");
    EXPECT_EQ(logic.LogOf("mapSetFocus").back(), "mapSetFocus 13 -1 1");
    EXPECT_TRUE(page->isViewall());
}

TEST(RouteDetailStepRect, CornersAreOrderedBeforeTheBoxGrows) {
    // A plain computation of the box for corners already in order: left, top
    // from the first point, right, bottom from the second.
    auto plain = [](int l, int t, int r, int b, int k) {
        l -= (r - l) / 6;
        r += (r - l) / 6;
        t += (t - b) / k;
        b -= (t - b) / k;
        return QMapDetailRect{l, t, r, b};
    };
    // Columns: first point, second point, landscape.
    const struct {
        int x1, y1, x2, y2;
        bool landscape;
    } cases[] = {
        {1000, 9000, 7000, 3000, false},                                   // south-east: already in order
        {1000, 9000, 7000, 3000, true},  {7000, 3000, 1000, 9000, false},  // north-west
        {7000, 9000, 1000, 3000, false},                                   // south-west
        {1000, 3000, 7000, 9000, true},                                    // north-east
        {5000, 5000, 5000, 8000, false},                                   // due north
    };
    for (const auto& c : cases) {
        const QMapDetailRect r = QMapDetailStepRect(c.x1, c.y1, c.x2, c.y2, c.landscape);
        const QMapDetailRect p = plain(std::min(c.x1, c.x2), std::max(c.y1, c.y2), std::max(c.x1, c.x2),
                                       std::min(c.y1, c.y2), c.landscape ? 4 : 6);
        EXPECT_EQ(r.left, p.left) << c.x1 << "," << c.y1;
        EXPECT_EQ(r.top, p.top) << c.x1 << "," << c.y1;
        EXPECT_EQ(r.right, p.right) << c.x1 << "," << c.y1;
        EXPECT_EQ(r.bottom, p.bottom) << c.x1 << "," << c.y1;
        EXPECT_LE(r.left, std::min(c.x1, c.x2));
        EXPECT_GE(r.right, std::max(c.x1, c.x2));
        EXPECT_GE(r.top, std::max(c.y1, c.y2));
        EXPECT_LE(r.bottom, std::min(c.y1, c.y2));
    }
    // The south-east case by hand: 1000 wider by 1000 on each side, 6000
    // high by 1000 above and 1166 below.
    const QMapDetailRect se = QMapDetailStepRect(1000, 9000, 7000, 3000, false);
    EXPECT_EQ(se.left, 0);
    EXPECT_EQ(se.right, 8166);
    EXPECT_EQ(se.top, 10000);
    EXPECT_EQ(se.bottom, 1834);
}

// The rectangle fitted into the band: drawn at the scale that fits the
// bound handed to the map into the whole view, centred where the fit says,
// it lies inside the band, fills it in one direction and sits in its middle.
TEST(RouteDetailFit, TheRectangleShowsWholeInTheMiddleOfTheBand) {
    const QMapDetailBand portrait{320, 460, 44, 111}, landscape{480, 300, 44, 111}, open{320, 460, 0, 0};
    // Columns: rectangle (left, top, right, bottom), band.
    const struct {
        QMapDetailRect r;
        QMapDetailBand band;
    } cases[] = {
        {{0, 60000, 10000, 0}, portrait},         // tall: the band's height decides
        {{0, 1000, 90000, 0}, portrait},          // wide: the width decides
        {{-5000, 5000, 5000, -5000}, landscape},  // square in a low band
        {{100, 9000, 9000, 100}, open},           // nothing over the map
    };
    for (const auto& c : cases) {
        const QMapDetailFit fit = QMapDetailFitInBand(c.r, c.band);
        const QMapDetailRect& b = fit.bound;
        const double scale = std::max((b.right - static_cast<double>(b.left)) / c.band.width,
                                      (b.top - static_cast<double>(b.bottom)) / c.band.height);
        auto x = [&](double e) { return c.band.width / 2 + (e - fit.centerX) / scale; };
        auto y = [&](double n) { return c.band.height / 2 - (n - fit.centerY) / scale; };
        const double shownTop = c.band.top, shownBottom = c.band.height - c.band.bottom;
        EXPECT_GE(y(c.r.top), shownTop - 0.5) << c.r.top;
        EXPECT_LE(y(c.r.bottom), shownBottom + 0.5) << c.r.top;
        EXPECT_GE(x(c.r.left), -0.5) << c.r.top;
        EXPECT_LE(x(c.r.right), c.band.width + 0.5) << c.r.top;
        EXPECT_NEAR((y(c.r.top) + y(c.r.bottom)) / 2, (shownTop + shownBottom) / 2, 0.5) << c.r.top;
        EXPECT_NEAR((x(c.r.left) + x(c.r.right)) / 2, c.band.width / 2, 0.5) << c.r.top;
        const bool fillsHeight = y(c.r.bottom) - y(c.r.top) > shownBottom - shownTop - 1;
        const bool fillsWidth = x(c.r.right) - x(c.r.left) > c.band.width - 1;
        EXPECT_TRUE(fillsHeight || fillsWidth) << c.r.top;
    }
    // Nothing to show in (the bars meet) or an empty rectangle: the
    // rectangle itself, centred on its middle.
    for (const QMapDetailBand band : {QMapDetailBand{320, 100, 60, 40}, portrait}) {
        const QMapDetailRect r =
            band.height == 100 ? QMapDetailRect{0, 800, 1000, 0} : QMapDetailRect{500, 700, 500, 700};
        const QMapDetailFit fit = QMapDetailFitInBand(r, band);
        EXPECT_EQ(fit.bound.left, r.left);
        EXPECT_EQ(fit.bound.top, r.top);
        EXPECT_EQ(fit.centerX, (r.left + r.right) / 2.0);
        EXPECT_EQ(fit.centerY, (r.top + r.bottom) / 2.0);
    }
}

TEST_F(RouteDetailPageTest, AWestwardStepGetsABoxThatHoldsIt) {
    auto page = Open();
    logic.ClearLog();
    // Item 3 to item 4 heads north-west.
    page->bannerView()->setCurrentIndex(4);
    int x3 = 0, y3 = 0, x4 = 0, y4 = 0;
    Mercator(logic.routes[1][3], &x3, &y3);
    Mercator(logic.routes[1][4], &x4, &y4);
    ASSERT_LT(x4, x3);
    const QMapDetailRect r = LastBound();
    EXPECT_LT(r.left, r.right);
    EXPECT_GT(r.top, r.bottom);
    EXPECT_LE(r.left, x4);
    EXPECT_GE(r.right, x3);
}

TEST_F(RouteDetailPageTest, ADragOpensAboveItsStartAndCollapsesBelowToTheRememberedPage) {
    auto page = Open();
    Run("tap-view @map_bottom_bar_right_arrow\nwait-idle\ntap-view @map_bottom_bar_right_arrow\nwait-idle\n");
    ASSERT_EQ(page->bannerView()->currentIndex(), 2);
    const tamor_platform::Rect banner = page->bannerView()->ConvertRectTo(page->bannerView()->bounds(), nullptr);
    const int x = 160, y = static_cast<int>(banner.y() + banner.height() / 2);
    // Up and let go above the start: open, with the remembered row selected.
    Run("drag " + std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(x) + "," +
        std::to_string(y - 150) + " 400\nwait-idle\n");
    EXPECT_EQ(page->detailListType(), kQDetailListOpen);
    EXPECT_EQ(page->tableView()->selectedRow(), 1);
    EXPECT_EQ(page->lastIndex(), 2);
    EXPECT_FALSE(page->counting());
    // Down from the pull bar and let go below the start: collapsed on page 2.
    const tamor_platform::Rect bar = page->panningBar()->ConvertRectTo(page->panningBar()->bounds(), nullptr);
    const int top = static_cast<int>(bar.y() + bar.height() / 2);
    Run("drag 160," + std::to_string(top) + " 160," + std::to_string(top + 200) + " 400\nwait-idle\n");
    EXPECT_EQ(page->detailListType(), kQDetailListCollapsed);
    EXPECT_EQ(page->bannerView()->currentIndex(), 2);
    EXPECT_TRUE(app.showsText("右转进入一路，向前行驶300米"));
    EXPECT_TRUE(page->blackMaskView()->hidden());
}

TEST_F(RouteDetailPageTest, TurningTheScreenResizesTheListAndMovesTheArrow) {
    auto page = Open();
    Run("orient 3\nwait-idle\n");
    // The list spans the landscape screen's height less the status bar
    // twice and the bottom bar; the preference arrow sits further right.
    EXPECT_EQ(page->detailList()->frame().height(), 320 - 40 - 45);
    EXPECT_EQ(page->routeTypePickerBtn()->imageInsets.left, 120);
    // The banner shown again puts the list above the bottom bar.
    EXPECT_EQ(page->detailList()->frame().y(), 320 - 20 - 45 - 66);
    EXPECT_EQ(page->bottomBar()->frame().y(), 320 - 20 - 45);
    Run("orient 1\nwait-idle\n");
    EXPECT_EQ(page->detailList()->frame().height(), 480 - 40 - 45);
    EXPECT_EQ(page->routeTypePickerBtn()->imageInsets.left, 70);
    EXPECT_EQ(page->bannerView()->currentIndex(), 0);
}

TEST_F(RouteDetailPageTest, OpenedSidewaysThePageFillsTheScreenAndShowsTheRoute) {
    Run("orient 3\nwait-idle\n");
    auto page = Open();
    tamor_platform::View* v = page->view().get();
    auto in = [v](tamor_platform::View* x) { return x->ConvertRectTo(x->bounds(), v); };
    // Each orientation's screen (480 x 320 sideways, 320 x 480 upright, the
    // status bar's 20 points off the top): the bottom bar across the
    // bottom, its three keys side by side over its width, the collapsed
    // list above it with the banner across.
    for (const char* turn : {"", "orient 1\nwait-idle\n", "orient 4\nwait-idle\n"}) {
        Run(turn);
        const bool sideways = *turn != 'o' || turn[7] == '4';
        const double W = sideways ? 480 : 320, H = (sideways ? 320 : 480) - 20;
        SCOPED_TRACE(sideways ? "sideways" : "upright");
        EXPECT_EQ(v->bounds().size, (tamor_platform::Size{W, H}));
        // Frames converted through the turned screen carry rounding of the
        // turn's sines and cosines: equal to a hundredth of a point.
        const tamor_platform::Rect bar = in(page->bottomBar());
        EXPECT_NEAR(bar.x(), 0, 0.01);
        EXPECT_NEAR(bar.y(), H - 45, 0.01);
        EXPECT_NEAR(bar.width(), W, 0.01);
        EXPECT_NEAR(bar.height(), 45, 0.01);
        const tamor_platform::Rect pick = in(page->routeTypePickerBtn()), sim = in(page->simulateNaviBtn()),
                                   go = in(page->startNaviBtn());
        EXPECT_NEAR(pick.x(), 0, 0.01);
        EXPECT_NEAR(sim.x(), pick.maxX(), 1);
        EXPECT_NEAR(go.x(), sim.maxX(), 1);
        EXPECT_GE(go.maxX(), W);
        EXPECT_LE(go.maxX(), W + 3);
        for (const auto& key : {pick, sim, go}) EXPECT_NEAR(key.y(), H - 45, 0.01);
        const tamor_platform::Rect list = in(page->detailList());
        EXPECT_NEAR(list.y(), H - 45 - 66, 0.01);
        EXPECT_NEAR(list.width(), W, 0.01);
        EXPECT_NEAR(in(page->bannerView()).width(), W, 0.01);
        EXPECT_NEAR(in(page->bannerView()).maxY(), H - 45, 0.01);
    }
    // Sideways, the whole route lies between the page's bar and the
    // banner.
    logic.ClearLog();
    page->bannerView()->setCurrentIndex(0);
    const Band whole{480, 300, 44, 300 - 44 - page->mapHeight()};
    const double north = ScreenY(logic.routeBound.top, whole), south = ScreenY(logic.routeBound.bottom, whole);
    EXPECT_GE(north, whole.top);
    EXPECT_LE(south, whole.height - whole.bottom);
    Run("orient 1\nwait-idle\n");
}

TEST_F(RouteDetailPageTest, AvoidingCongestionIsOfferedOnlyInOneCityWithTrafficData) {
    const int city = 131;
    logic.AddDistrict(3, 1, 1, city, "北京", {11490000, 3890000}, {11510000, 3910000});
    logic.AddDistrict(3, 1, 1, 150, "石家庄", {11510000, 3890000}, {11530000, 3910000});
    QCityPickerModel* cities = QCityPickerModel::getInstance();
    ASSERT_TRUE(cities);
    ProvinceObject province;
    CityObject beijing;
    beijing.setCID(city);
    beijing.setHasOffRoad(true);
    province.pCities().push_back(beijing);
    cities->provinceArray().push_back(province);
    // Columns: the destination's position, whether the option is offered.
    const struct {
        At destination;
        bool offered;
    } cases[] = {{{115.000, 39.010}, true}, {{115.200, 39.010}, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offered);
        QNaviRoutePlanManager::getInstance()->setNode(Node("东湖公园", c.destination), 1);
        auto page = Open();
        Run("tap-text 推荐路线\nwait-idle\n");
        const std::vector<std::string> offered =
            c.offered ? std::vector<std::string>{"推荐路线", "距离最短", "花费最少", "躲避拥堵"}
                      : std::vector<std::string>{"推荐路线", "距离最短", "花费最少"};
        EXPECT_EQ(page->routeTypeOptions(), offered);
        EXPECT_EQ(app.showsText("躲避拥堵"), c.offered);
        // Decided once: a change of the nodes leaves the list.
        page->routeTypePicker()->dismiss();
        QNaviRoutePlanManager::getInstance()->setNode(Node("东湖公园", {115.300, 39.010}), 1);
        Run("wait-idle\ntap-text 推荐路线\nwait-idle\n");
        EXPECT_EQ(page->routeTypeOptions(), offered);
        page->routeTypePicker()->dismiss();
        Run("wait-idle\nkey Escape\nwait-idle\n");
    }
    cities->provinceArray().pop_back();
}

TEST_F(RouteDetailPageTest, FailedAndCancelledPlansReloadFromTheHeldRoute) {
    auto page = Open();
    page->pressPanningBtn();
    app.Wait(400);
    ASSERT_EQ(page->detailListType(), kQDetailListOpen);
    // Columns: the outcome, the steps the engine holds afterwards.
    const struct {
        bool cancelled;
        size_t steps;
    } cases[] = {{false, 3}, {true, 2}};
    for (const auto& c : cases) {
        logic.routes[1].resize(c.steps);
        if (c.cancelled)
            page->routePlanUserCanceled(nullptr);
        else
            page->routePlanFailed(nullptr);
        app.Wait(400);
        EXPECT_EQ(page->routeCount(), static_cast<int>(c.steps));
        EXPECT_EQ(page->detailListType(), kQDetailListCollapsed);
        EXPECT_EQ(page->bannerView()->currentIndex(), 0);
        EXPECT_EQ(page->tableView()->NumberOfRows(0), static_cast<int>(c.steps));
        // No new count-down but by a finished plan.
        EXPECT_FALSE(page->counting());
    }
    page->routePlanFinished(nullptr);
    EXPECT_TRUE(page->counting());
}

}  // namespace
