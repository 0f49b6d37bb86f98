// "我要去" in the whole application (AppHarness) over a scripted engine:
// the page's tabs and swipes, the history its planned routes leave, the
// quick view (history list, alerts, the start it plans from, the guide
// across launches) and the route editor (rows, reorder, reset, merging,
// the departure time, layout, the node-source menu and the clear button).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/base/QBaseNavigationController.h"
#include "app/location/QMapLocationManager.h"
#include "app/routeplan/QNaviRoutePlanManager.h"
#include "app/routeplan/pages/QIWillGoCommon.h"
#include "app/routeplan/pages/QIWillGoQuickNavView.h"
#include "app/routeplan/pages/QIWillGoRouteCustomView.h"
#include "app/routeplan/pages/QIWillGoViewController.h"
#include "app/search/QFavoriteModel.h"
#include "app/search/QNaviSearchHelper.h"
#include "app/search/QPoiHistoryManager.h"
#include "app/search/pages/QCityPickerViewController.h"
#include "app/search/pages/QFavoriteViewController.h"
#include "app/search/pages/QPOIPickerViewController.h"
#include "app/search/pages/QSearchViewController.h"
#include "app/widgets/QIWillGoWidgets.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/location/LocationService.h"
#include "platform/ui/NotificationCenter.h"
#include "platform/ui/Window.h"
#include "testsupport/app/AppHarness.h"
#include "testsupport/applogic/OfflineDataFixture.h"
#include "testsupport/applogic/ScriptedNaviLogic.h"

namespace {

using tamor_platform::LocationFix;
using tamor_test::AppHarness;
using tamor_test::ScriptedNaviLogic;
using Place = std::shared_ptr<QMSearchPoiInfo>;

constexpr int kGoCity = 1 << 16 | 1;

// A place at lon, lat (1e-5 degree, GCJ-02) with a source.
Place P(const std::string& name, int lon, int lat, int source = 4, const std::string& address = "") {
    auto p = std::make_shared<QMSearchPoiInfo>();
    p->strName = name;
    p->strDiscription = address;
    p->guidePoint = std::make_shared<QMSearchPoint>(lon, lat);
    p->viewPoint = std::make_shared<QMSearchPoint>(lon, lat);
    p->sourceType = source;
    return p;
}

class IWillGoTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Province 1 (its data ready below) holds the phone's places.
        logic.AddDistrict(1, 1, 1, 0, "平泰省", {11400000, 3800000}, {11600000, 4000000});
        logic.AddDistrict(2, kGoCity, 1, 1, "平泰市", {11400000, 3800000}, {11600000, 4000000});
        app.setLogicCalls(&logic.Calls());
        std::string why;
        ASSERT_TRUE(app.Launch(&why)) << why;
        tamor_platform::LocationService::OverrideAccess(tamor_platform::LocationAccess::kAuthorised);
        // Province 1's search data is there (reverse geocoding finds places).
        offline.missions.importMission("0", 100);
        offline.missions.importMission("1", 100);
        QNaviSearchHelper::getInstance()->setModel(&offline.model);
        QPoiHistoryManager::deleteHomePoiInfo();
        QPoiHistoryManager::deleteOfficePoiInfo();
        QPoiHistoryManager::deleteAllNormalPoiInfos();
        // The guides are tested on their own.
        qnavi::setIWillGoGuideShown(qnavi::kIWillGoFirstLoadFile);
        qnavi::setIWillGoGuideShown(qnavi::kRouteCustomFirstLoadFile);
    }
    void TearDown() override {
        page.reset();
        while (app.stack().size() > 1) qnavi::QBaseNavigationController::GetInstance()->Pop(false);
        Idle();
        logic.Release();
        QNaviSearchHelper::getInstance()->setModel(nullptr);
        QMapLocationManager::getInstance()->stopUpdate();
        tamor_platform::LocationService::OverrideAccess(std::nullopt);
    }
    void Idle() {
        std::string why;
        ASSERT_TRUE(app.Run("wait-idle\n", &why)) << why;
    }
    // The phone at a position (WGS-84 degrees).
    void StandAt(double lon, double lat) {
        LocationFix fix;
        fix.longitude = lon;
        fix.latitude = lat;
        fix.horizontalAccuracy = 5;
        QMapLocationManager::getInstance()->locationManagerDidUpdateToLocation(&fix);
    }
    // The GCJ-02 point of a WGS-84 position, in 1e-5 degree.
    static std::pair<int, int> Gcj(double lon, double lat) {
        LocationFix fix;
        fix.longitude = lon;
        fix.latitude = lat;
        double x = 0, y = 0;
        EXPECT_TRUE(qnavi::toGcj02(fix, &x, &y));
        return {static_cast<int>(x * 100000), static_cast<int>(y * 100000)};
    }
    QIWillGoViewController& Open(bool custom = false, Place start = nullptr, Place end = nullptr,
                                 std::vector<Place> middle = {}) {
        page = std::make_shared<QIWillGoViewController>();
        page->setIsCustomRoute(custom);
        page->setStartPoint(std::move(start));
        page->setEndPoint(std::move(end));
        page->setMiddlePoints(std::move(middle));
        qnavi::QBaseNavigationController::GetInstance()->Push(page, false);
        Idle();
        return *page;
    }
    int Events(const std::string& line) const {
        const auto& s = app.statistics();
        return static_cast<int>(std::count(s.begin(), s.end(), line));
    }
    static std::vector<std::string> Names(const std::vector<Place>& list) {
        std::vector<std::string> out;
        for (const Place& p : list) out.push_back(p ? p->strName : "null");
        return out;
    }
    static std::vector<std::string> NodeTitles() {
        QNaviRoutePlanManager* m = QNaviRoutePlanManager::getInstance();
        std::vector<std::string> out;
        for (int i = 0; i < m->getCurNodeCount(); ++i) {
            auto n = m->getNodeAtIndex(i);
            out.push_back(n ? n->title : "-");
        }
        return out;
    }
    // The first view under v showing the picture.
    static tamor_platform::View* Find(tamor_platform::View* v, const std::string& image) {
        if (!v) return nullptr;
        if (v->ImageName() == image) return v;
        for (const auto& s : v->subviews())
            if (tamor_platform::View* f = Find(s.get(), image)) return f;
        return nullptr;
    }
    static void Texts(const tamor_platform::View* v, std::vector<std::string>* out) {
        if (!v->hidden() && !v->VisibleText().empty()) out->push_back(v->VisibleText());
        for (const auto& s : v->subviews()) Texts(s.get(), out);
    }
    static std::vector<std::string> History() {
        std::vector<std::string> out;
        if (auto list = QPoiHistoryManager::getNormalPoiInfos())
            for (const auto& p : *list) out.push_back(p->strName);
        return out;
    }

    ScriptedNaviLogic logic;
    AppHarness app;
    tamor_test::OfflineDataFixture offline;
    std::shared_ptr<QIWillGoViewController> page;
};

// ---- the page

TEST_F(IWillGoTest, TabsSelectPagesAndSwipesOnlyMoveThem) {
    QIWillGoViewController& p = Open();
    EXPECT_TRUE(p.quickNavView()->isSelected());
    EXPECT_FALSE(p.customView()->isSelected());
    EXPECT_EQ(p.quickNavTab()->CurrentBackgroundImage()->name(), "btn_tab_left_press");

    p.selectedBtnPressed(false);
    Idle();
    EXPECT_EQ(p.swipeRootView()->contentOffset().x, 320);
    EXPECT_TRUE(p.customView()->isSelected());
    EXPECT_FALSE(p.quickNavView()->isSelected());
    EXPECT_EQ(p.customRouteTab()->CurrentBackgroundImage()->name(), "btn_tab_right_press");
    EXPECT_EQ(Events("event 1119 default"), 1);

    // A swipe back shows page 1 but the route page stays the selected one:
    // shown again, the page returns to it (and logs 1119 once more).
    p.swipeRootView()->SetContentOffset({0, 0}, false);
    p.scrollViewDidEndDecelerating();
    EXPECT_EQ(Events("event 1112 default"), 1);
    EXPECT_EQ(p.quickNavTab()->CurrentBackgroundImage()->name(), "btn_tab_left_press");
    EXPECT_TRUE(p.customView()->isSelected());
    p.ViewWillAppear(false);
    Idle();
    EXPECT_EQ(p.swipeRootView()->contentOffset().x, 320);
    EXPECT_EQ(Events("event 1119 default"), 2);
}

TEST_F(IWillGoTest, ASwipeToTheRouteEditorIsNoSelection) {
    QIWillGoViewController& p = Open();
    p.swipeRootView()->SetContentOffset({320, 0}, false);
    p.scrollViewDidEndDecelerating();
    EXPECT_EQ(Events("event 1119 default"), 1);
    EXPECT_EQ(p.customRouteTab()->CurrentBackgroundImage()->name(), "btn_tab_right_press");
    p.ViewWillAppear(false);
    Idle();
    // No automatic switch: nothing more is logged.
    EXPECT_EQ(Events("event 1119 default"), 1);
    EXPECT_FALSE(p.customView()->isSelected());
}

// The destinations of a planned route are in the history as soon as the
// route page opens (the application may be killed a moment later); a
// history the Documents folder refuses is said.
TEST_F(IWillGoTest, APlannedRouteRecordsItsDestinationsAtOnce) {
    struct Case {
        std::vector<int> sources;          // node sources after the start
        bool refused;                      // the history file's place is taken
        std::vector<std::string> history;  // newest first
        bool toast;                        // the refusal is said
    };
    const Case cases[] = {
        // sources | refused | history | toast
        {{4, 7}, false, {"N1"}, false},
        {{4, 5, 6, 8}, false, {"N3", "N2", "N1"}, false},
        {{4, 5}, true, {}, true},
    };
    const std::string file = QPoiHistoryManager::pathOf(kNormalPoiFileName);
    for (const Case& c : cases) {
        QPoiHistoryManager::deleteAllNormalPoiInfos();
        // A folder in the file's place: the write fails as on a full disk.
        if (c.refused) std::filesystem::create_directory(file);
        QIWillGoViewController& p = Open();
        QNaviRoutePlanManager* m = QNaviRoutePlanManager::getInstance();
        m->clearAllNode();
        m->setNode(qnavi::routeNodeFromPoi(*P("me", 11500000, 3900000, 1)), 0);
        for (size_t i = 0; i < c.sources.size(); ++i)
            m->setNode(qnavi::routeNodeFromPoi(
                           *P("N" + std::to_string(i + 1), 11500000 + 1000 * (int(i) + 1), 3900000, c.sources[i])),
                       static_cast<int>(i) + 1);
        p.routePlanFinished(nullptr);
        EXPECT_EQ(app.top(), "QMapDetailViewController");
        if (c.refused) std::filesystem::remove(file);
        EXPECT_EQ(History(), c.history);
        const auto toasts = app.toasts();
        EXPECT_EQ(std::count(toasts.begin(), toasts.end(), "存储空间已满或无法写入，目的地未能记入历史"),
                  c.toast ? 1 : 0)
            << ::testing::PrintToString(toasts);
        // Home and office are never recorded; the record keeps the point.
        if (!c.history.empty()) {
            auto list = QPoiHistoryManager::getNormalPoiInfos();
            ASSERT_TRUE(list && !list->empty());
            EXPECT_EQ(list->back()->guidePoint->longitude, 11501000);
        }
        qnavi::QBaseNavigationController::GetInstance()->PopToRoot(false);
        page.reset();
        Idle();
    }
}

TEST_F(IWillGoTest, AFailedOrCancelledPlanGivesTheTouchesBack) {
    QIWillGoViewController& p = Open();
    const auto stack = app.stack();
    for (int kind : {0, 1}) {
        p.quickNavView()->SetUserInteractionEnabled(false);
        p.customView()->SetUserInteractionEnabled(false);
        if (kind == 0)
            p.routePlanFailed(nullptr);
        else
            p.routePlanUserCanceled(nullptr);
        EXPECT_TRUE(p.quickNavView()->userInteractionEnabled());
        EXPECT_TRUE(p.customView()->userInteractionEnabled());
        EXPECT_EQ(app.stack(), stack);
        app.Wait(3000);
        EXPECT_TRUE(History().empty());
    }
}

// ---- the quick view

TEST_F(IWillGoTest, TheHistoryListGrowsTheContentAndClearsAtOnce) {
    QIWillGoQuickNavView& q = *Open().quickNavView();
    const double bare = QIWillGoQuickNavView::kGridHeight + 59;
    EXPECT_EQ(q.contentSize().height, bare);
    EXPECT_EQ(q.historyTableView(), nullptr);

    QPoiHistoryManager::addNormalPoiInfos(P("甲", 11500100, 3900100, 4, "甲路1号"));
    app.Wait(1000);
    QPoiHistoryManager::addNormalPoiInfos(P("乙", 11500200, 3900200, 4, ""));
    app.Wait(1000);
    QPoiHistoryManager::addNormalPoiInfos(P("丙", 11500300, 3900300, 4, "丙街"));
    q.updateData();
    Idle();
    EXPECT_EQ(q.contentSize().height, bare + 223);
    ASSERT_NE(q.historyTableView(), nullptr);
    EXPECT_EQ(q.historyTableView()->frame().height(), 223);
    EXPECT_EQ(q.historyTableView()->NumberOfRows(0), 5);
    // Newest first; an entry without a description shows its name twice.
    for (const auto& [row, first, second] : std::vector<std::tuple<int, std::string, std::string>>{
             {1, "丙", "丙街"}, {2, "乙", "乙"}, {3, "甲", "甲路1号"}}) {
        tamor_platform::TableViewCell* cell = q.historyTableView()->CellForRow(tamor_platform::IndexPath{0, row});
        ASSERT_NE(cell, nullptr) << row;
        std::vector<std::string> texts;
        Texts(cell, &texts);
        EXPECT_EQ(texts, (std::vector<std::string>{first, second})) << row;
    }
    q.handleClearAllHistoryClicked();
    EXPECT_TRUE(History().empty());
    EXPECT_EQ(q.historyTableView(), nullptr);
    EXPECT_EQ(q.contentSize().height, bare);
}

TEST_F(IWillGoTest, GoingHomeWithoutAnAddressOnlyAsks) {
    QIWillGoQuickNavView& q = *Open().quickNavView();
    QNaviRoutePlanManager* m = QNaviRoutePlanManager::getInstance();
    m->clearAllNode();
    m->setNode(qnavi::routeNodeFromPoi(*P("A", 11500000, 3900000)), 0);
    m->setNode(qnavi::routeNodeFromPoi(*P("B", 11510000, 3900000)), 1);
    struct Case {
        void (QIWillGoQuickNavView::*press)();
        int tag;
        std::string title;
        int event;
    };
    for (const Case& c : {Case{&QIWillGoQuickNavView::handleGoHomeClicked, 1, "设置家庭地址", 1114},
                          Case{&QIWillGoQuickNavView::handleGoOfficeClicked, 2, "设置公司地址", 1115}}) {
        (q.*c.press)();
        Idle();
        const auto alert = app.alert();
        ASSERT_TRUE(alert) << c.title;
        EXPECT_EQ(alert->tag, c.tag);
        EXPECT_EQ(alert->title, c.title);
        EXPECT_EQ(alert->buttons, (std::vector<std::string>{"取消", "设置"}));
        EXPECT_EQ(NodeTitles(), (std::vector<std::string>{"A", "B"}));
        EXPECT_EQ(Events("event " + std::to_string(c.event) + " default"), 1);
        std::string why;
        ASSERT_TRUE(app.Run("tap-text 取消\n", &why)) << why;
    }
}

TEST_F(IWillGoTest, WithLocationServicesOffNoShortcutPlans) {
    QPoiHistoryManager::setHomePoiInfo(P("家", 11510000, 3910000, 0));
    QIWillGoQuickNavView& q = *Open().quickNavView();
    StandAt(115.0, 39.0);
    tamor_platform::LocationService::OverrideAccess(tamor_platform::LocationAccess::kOff);
    QNaviRoutePlanManager::getInstance()->setNode(qnavi::routeNodeFromPoi(*P("A", 11500000, 3900000)), 0);
    q.handleGoHomeClicked();
    Idle();
    ASSERT_TRUE(app.alert());
    EXPECT_EQ(app.alert()->title, "开启定位服务");
    EXPECT_EQ(NodeTitles(), (std::vector<std::string>{"-", "-"}));
    EXPECT_EQ(app.top(), "QIWillGoViewController");
}

TEST_F(IWillGoTest, TheStartIsTheFoundPlaceOnlyWhileItIsNearTheFix) {
    // A place where the phone stands; the phone then moves 2 km on and the
    // next reverse geocode fails.
    const auto here = Gcj(115.0, 39.0);
    logic.AddPlace(7, "甲大厦", here.first, here.second, kGoCity, 0, "甲路1号");
    QPoiHistoryManager::setHomePoiInfo(P("家", 11520000, 3920000, 0));
    StandAt(115.0, 39.0);
    QIWillGoQuickNavView& q = *Open().quickNavView();
    ASSERT_TRUE(tamor_platform::MainQueue::RunUntil([&] { return q.myLocationPoiInfo() != nullptr; }, 20000));
    q.handleGoHomeClicked();
    EXPECT_EQ(NodeTitles(), (std::vector<std::string>{"甲大厦", "家"}));
    EXPECT_EQ(QNaviRoutePlanManager::getInstance()->getNodeAtIndex(0)->sourceType, 1);
    EXPECT_EQ(QNaviRoutePlanManager::getInstance()->getNodeAtIndex(1)->sourceType, 7);

    logic.failSearches = 1;
    StandAt(115.02, 39.0);
    q.updateData();
    app.Wait(500);
    ASSERT_NE(q.myLocationPoiInfo(), nullptr);
    EXPECT_EQ(q.myLocationPoiInfo()->strName, "甲大厦");  // kept, but too far
    q.handleGoHomeClicked();
    EXPECT_EQ(NodeTitles(), (std::vector<std::string>{"我的位置", "家"}));
    const auto there = Gcj(115.02, 39.0);
    EXPECT_NEAR(QNaviRoutePlanManager::getInstance()->getNodeAtIndex(0)->pos->x * 100000, there.first, 1);
}

TEST_F(IWillGoTest, TheQuickGuideShowsOnceAcrossLaunchesUntilItsFileGoes) {
    std::filesystem::remove(QPoiHistoryManager::pathOf(qnavi::kIWillGoFirstLoadFile));
    for (int launch = 0; launch < 3; ++launch) {
        if (launch == 2) std::filesystem::remove(QPoiHistoryManager::pathOf(qnavi::kIWillGoFirstLoadFile));
        QIWillGoViewController& p = Open();
        const bool expected = launch != 1;
        ASSERT_EQ(p.quickNavView()->firstLoadHelper() != nullptr, expected) << launch;
        if (expected) {
            EXPECT_EQ(p.quickNavView()->firstLoadHelper()->imageView()->image()->name(), "iwillgo_firstloadhelper_1");
            std::string why;
            ASSERT_TRUE(app.Run("tap 160,300\nwait 500\n", &why)) << why;
            EXPECT_EQ(p.quickNavView()->firstLoadHelper(), nullptr);
        }
        EXPECT_TRUE(qnavi::iWillGoGuideShown(qnavi::kIWillGoFirstLoadFile));
        qnavi::QBaseNavigationController::GetInstance()->PopToRoot(false);
        page.reset();
        Idle();
    }
}

// ---- the route editor

TEST_F(IWillGoTest, TheEditorStartsEmptyOrFromTheGivenNodes) {
    QIWillGoRouteCustomView& v = *Open(true).customView();
    EXPECT_EQ(v.rowsNumber(), 2);
    EXPECT_EQ(v.routesEditors().size(), 2u);
    EXPECT_FALSE(v.routePlanButton()->enabled());
    EXPECT_EQ(v.routesEditors()[0]->placeholder, "请输入起点");
    EXPECT_EQ(v.routesEditors()[1]->placeholder, "请输入终点");
    qnavi::QBaseNavigationController::GetInstance()->PopToRoot(false);
    page.reset();
    Idle();

    QIWillGoRouteCustomView& full =
        *Open(true, P("S", 11500000, 3900000), P("D", 11540000, 3900000),
              {P("A", 11510000, 3900000), P("B", 11520000, 3900000), P("C", 11530000, 3900000)})
             .customView();
    EXPECT_EQ(full.rowsNumber(), 5);
    EXPECT_EQ(Names(full.routesInfos()), (std::vector<std::string>{"S", "A", "B", "C", "D"}));
    EXPECT_EQ(full.routesEditors()[2]->placeholder, "请输入途经点2");
    EXPECT_TRUE(full.routePlanButton()->enabled());
    auto* add = dynamic_cast<tamor_platform::Button*>(
        Find(full.customRouteTableView()->CellForRow(tamor_platform::IndexPath{0, 4}), "btn_plus_disable"));
    ASSERT_NE(add, nullptr);
    EXPECT_FALSE(add->enabled());

    full.handleMinusRoute(2);
    EXPECT_EQ(Names(full.routesInfos()), (std::vector<std::string>{"S", "A", "C", "D"}));
    EXPECT_EQ(Events("event 1506 default"), 1);
    // Rows 51 high: the buttons follow the four rows.
    EXPECT_EQ(full.startTimeBtn()->frame().y(), 216);
    EXPECT_EQ(full.clearRoutesButton()->frame().y(), 269);
    EXPECT_EQ(full.routePlanButton()->frame().y(), 269);
    EXPECT_EQ(full.routePlanButton()->frame().x(), 180);
    full.customRouteTableViewReloadData();
    EXPECT_EQ(full.customRouteTableView()->contentSize().height, 409);
}

// The route editor turned sideways and upright again: it stays the page
// shown, at the screen's width each time, and its rows span the table.
// Rows made sideways (the turn reloads them) used to keep a 320-point
// layout, and turned upright they shrank by the difference; the page was
// left half off the screen once upright.
TEST_F(IWillGoTest, TheEditorFollowsTheScreenWhenTurned) {
    QIWillGoViewController& p = Open(true);
    QIWillGoRouteCustomView& v = *p.customView();
    auto widths = [&] {
        // The table lays its rows out anew, as the next frame does.
        app.window()->LayoutIfNeeded();
        std::vector<double> out;
        for (const auto& field : v.routesEditors()) out.push_back(field->frame().width());
        return out;
    };
    const std::vector<double> upright = widths();
    ASSERT_EQ(upright, (std::vector<double>{199, 199}));
    ASSERT_EQ(p.swipeRootView()->contentOffset().x, 320);
    auto& application = tamor_platform::Application::Shared();
    application.SetOrientation(3, true);
    Idle();
    EXPECT_EQ(p.swipeRootView()->contentOffset().x, 480);
    EXPECT_EQ(widths(), (std::vector<double>{359, 359})) << "sideways: as wide as the row";
    application.SetOrientation(1, true);
    Idle();
    EXPECT_EQ(p.swipeRootView()->contentOffset().x, 320);
    EXPECT_EQ(widths(), upright) << "turned upright again";
}

TEST_F(IWillGoTest, DraggingExchangesTheTwoRowsAndResetKeepsTheTime) {
    QIWillGoRouteCustomView& v = *Open(true, P("S", 11500000, 3900000), P("D", 11540000, 3900000),
                                       {P("A", 11510000, 3900000), P("B", 11520000, 3900000)})
                                      .customView();
    v.moveRow(0, 2);
    EXPECT_EQ(Names(v.routesInfos()), (std::vector<std::string>{"B", "A", "S", "D"}));
    EXPECT_EQ(v.routesEditors()[0]->text(), "B");
    EXPECT_EQ(Events("event 1510 default"), 1);

    v.showPicker();
    ASSERT_NE(v.datePicker(), nullptr);
    v.datePicker()->SetTime(8, 5);
    v.dateChanged();
    EXPECT_EQ(v.startTimeBtn()->CurrentTitle(), "出发时间：8点 5分");
    v.handleClearRoutes();
    EXPECT_EQ(v.rowsNumber(), 2);
    EXPECT_EQ(Names(v.routesInfos()), (std::vector<std::string>{"", ""}));
    EXPECT_FALSE(v.routePlanButton()->enabled());
    ASSERT_NE(v.startRouteTime(), nullptr);
    EXPECT_EQ(v.startRouteTime()->unHour, 8);
    EXPECT_EQ(v.startTimeBtn()->CurrentTitle(), "出发时间：8点 5分");
    // A plan afterwards keeps that time with the manager.
    auto time = QNaviRoutePlanManager::getInstance()->getRoutePlanTime();
    ASSERT_NE(time, nullptr);
    EXPECT_TRUE(time->bValid);
    EXPECT_EQ(time->unMin, 5);
}

TEST_F(IWillGoTest, PlanningDropsEmptyWaypointsAndNeighbouringDuplicates) {
    struct Case {
        std::vector<Place> rows;
        std::vector<std::string> planned;
        std::string waypoints;  // 1513's label
    };
    auto S = [] { return P("S", 11500000, 3900000); };
    auto A = [] { return P("A", 11510000, 3900000); };
    auto A2 = [] { return P("A2", 11510000, 3900000); };
    auto D = [] { return P("D", 11540000, 3900000); };
    const Case cases[] = {
        // rows | planned | waypoints
        {{S(), A(), A2(), D()}, {"S", "A", "D"}, "2"},
        {{S(), A(), A2(), A2(), D()}, {"S", "A", "D"}, "3"},
        {{S(), std::make_shared<QMSearchPoiInfo>(), D()}, {"S", "D"}, "1"},
        {{S(), P("S2", 11500000, 3900000)}, {"S", "S2"}, "0"},  // never below two
    };
    for (const Case& c : cases) {
        std::vector<Place> middle(c.rows.begin() + 1, c.rows.end() - 1);
        QIWillGoRouteCustomView& v = *Open(true, c.rows.front(), c.rows.back(), middle).customView();
        v.handleRequestRoutes();
        EXPECT_EQ(NodeTitles(), c.planned) << c.waypoints;
        EXPECT_EQ(Events("event 1513 " + c.waypoints), 1) << c.waypoints;
        qnavi::QBaseNavigationController::GetInstance()->PopToRoot(false);
        page.reset();
        Idle();
    }
}

TEST_F(IWillGoTest, RowsReadAsTheirSource) {
    struct Case {
        int source;
        std::string name, address, text;
    };
    const Case cases[] = {
        // source | name | address | text
        {1, "甲大厦", "", "我的位置(甲大厦)"},
        {1, "", "", "我的位置"},
        {7, "x", "y", "家"},
        {8, "x", "y", "公司"},
        {2, "点", "", "图区选的点(点)"},
        {2, "", "", "图区选的点"},
        {4, "", "乙路", "乙路"},
        {5, "丙", "丙路", "丙"},
    };
    for (const Case& c : cases) {
        QMSearchPoiInfo p;
        p.sourceType = c.source;
        p.strName = c.name;
        p.strDiscription = c.address;
        EXPECT_EQ(QIWillGoRouteCustomView::rowText(p), c.text) << c.source << c.name;
    }
}

TEST_F(IWillGoTest, TheMenuWorksForItsRowAndCancelDeselects) {
    QIWillGoRouteCustomView& v = *Open(true, P("S", 11500000, 3900000), P("D", 11540000, 3900000),
                                       {P("A", 11510000, 3900000), P("B", 11520000, 3900000)})
                                      .customView();
    Idle();
    std::string why;
    ASSERT_TRUE(app.Run("tap-view QPopupMenuButton 3\nwait-idle\n", &why)) << why;
    EXPECT_EQ(v.currentPopupMenuBelongsBtnIndex(), 2);
    EXPECT_FALSE(v.popupView()->hidden());
    EXPECT_FALSE(v.blackOpaqueBg()->hidden());
    auto* button = dynamic_cast<qnavi::QPopupMenuButton*>(
        Find(v.customRouteTableView()->CellForRow(tamor_platform::IndexPath{0, 2}), "btn_menu_hold"));
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->selected());
    EXPECT_EQ(button->CurrentBackgroundImage()->name(), "btn_menu_hold");
    for (const char* t : {"我的位置", "地图点选", "收藏夹", "家", "公司", "取消"}) EXPECT_TRUE(app.showsText(t)) << t;

    ASSERT_TRUE(app.Run("tap-text 取消\nwait-idle\n", &why)) << why;
    EXPECT_TRUE(v.popupView()->hidden());
    EXPECT_FALSE(button->selected());
    EXPECT_EQ(Names(v.routesInfos()), (std::vector<std::string>{"S", "A", "B", "D"}));

    // "家" without an address: the alert, the row unchanged.
    ASSERT_TRUE(app.Run("tap-view QPopupMenuButton 4\nwait-idle\ntap-text 家\nwait-idle\n", &why)) << why;
    ASSERT_TRUE(app.alert());
    EXPECT_EQ(app.alert()->tag, 2);
    EXPECT_EQ(Names(v.routesInfos()).back(), "D");
    ASSERT_TRUE(app.Run("tap-text 取消\n", &why)) << why;
    // With one the destination row reads "家".
    QPoiHistoryManager::setHomePoiInfo(P("某小区", 11550000, 3900000, 0));
    ASSERT_TRUE(app.Run("tap-view QPopupMenuButton 4\nwait-idle\ntap-text 家\nwait-idle\n", &why)) << why;
    EXPECT_EQ(v.routesInfos().back()->sourceType, 7);
    EXPECT_EQ(v.routesEditors().back()->text(), "家");
}

// A finger on the node menu's 取消 (the menu lies on the root page's view,
// over every page) while the page goes back and is freed, then slid up the
// screen and lifted: the lift reaches neither the freed editor nor its
// menu, which went with it.
TEST_F(IWillGoTest, TheMenusCancelHeldWhileThePageGoesDoesNothingWhenLifted) {
    QIWillGoRouteCustomView& v = *Open(true, P("S", 11500000, 3900000), P("D", 11540000, 3900000)).customView();
    Idle();
    std::string why;
    ASSERT_TRUE(app.Run("tap-view QPopupMenuButton 2\nwait-idle\n", &why)) << why;
    ASSERT_FALSE(v.popupView()->hidden());
    tamor_platform::View* cancel = tamor_platform::Screen::Main().FindVisibleText("取消");
    ASSERT_NE(cancel, nullptr);
    ASSERT_TRUE(cancel->IsDescendantOf(v.popupView()));
    tamor_platform::Screen& screen = tamor_platform::Screen::Main();
    const tamor_platform::Point down = screen.ScreenToUpright(cancel->ConvertTo(cancel->bounds().center(), nullptr));
    // Where the finger lifts: well above, over the rows.
    const tamor_platform::Point up = screen.ScreenToUpright(cancel->frame().center());
    ASSERT_LT(up.y, down.y - 100);
    screen.TouchBegan(1, down);
    qnavi::QBaseNavigationController::GetInstance()->Pop(true);
    Idle();
    std::weak_ptr<QIWillGoViewController> gone = page;
    page.reset();
    Idle();
    ASSERT_TRUE(gone.expired());
    screen.TouchMoved(1, up);
    screen.TouchEnded(1, up);
    Idle();
    EXPECT_EQ(app.stack().size(), 1u);
    EXPECT_FALSE(app.showsText("取消"));
}

TEST_F(IWillGoTest, TheDefaultStartFallsBackToTheRawPositionWithoutSearchData) {
    // A fix in no district with data: the reverse geocode answers code 3.
    logic.AddDistrict(2, 9 << 16 | 1, 9, 1, "远市", {11000000, 3000000}, {11100000, 3100000});
    StandAt(110.5, 30.5);
    QIWillGoRouteCustomView& v = *Open(true).customView();
    // The answer comes from the search worker.
    ASSERT_TRUE(tamor_platform::MainQueue::RunUntil([&] { return v.routesInfos().front()->sourceType == 1; }, 20000));
    EXPECT_EQ(v.routesEditors().front()->text(), "我的位置(我的位置)");
}

TEST_F(IWillGoTest, TheClearButtonEmptiesTheRowWithoutSearching) {
    QIWillGoRouteCustomView& v = *Open(true, P("S", 11500000, 3900000), P("D", 11540000, 3900000)).customView();
    EXPECT_TRUE(v.routePlanButton()->enabled());
    // The clear button of the destination field (x = width - 29 + 8).
    const tamor_platform::Rect f = v.routesEditors()[1]->ConvertRectTo(v.routesEditors()[1]->bounds(), nullptr);
    std::string why;
    ASSERT_TRUE(app.Run("tap " + std::to_string(int(f.x() + f.width() - 21)) + "," +
                            std::to_string(int(f.y() + f.height() / 2)) + "\nwait-idle\n",
                        &why))
        << why;
    EXPECT_EQ(v.routesInfos()[1]->strName, "");
    EXPECT_FALSE(v.routePlanButton()->enabled());
    EXPECT_EQ(app.top(), "QIWillGoViewController");
    EXPECT_EQ(Events("event 1524 default"), 1);
    EXPECT_EQ(Events("event 1503 default"), 0);
}

TEST(IWillGoWidgets, TheRowFieldsClearButtonSitsInsideTheFrame) {
    qnavi::QRouteCustomTextField field(tamor_platform::Rect(86, 5, 199, 41));
    const tamor_platform::Rect r = field.ClearButtonRectForBounds(tamor_platform::Rect(0, 0, 199, 41));
    EXPECT_EQ(r.x(), 170);
    EXPECT_EQ(r.y(), 12.5);
    EXPECT_EQ(r.width(), 16);
}

}  // namespace

// The map pick page opened from either view of the page, then the page
// dropped from under it and freed (as the stack does when a new plan or a
// guidance page clears what lies below): the pick page's return button
// must not reach the freed view, and leaves as usual.
TEST_F(IWillGoTest, APickPageOutlivingItsOpenerHandsBackNothing) {
    struct Case {
        const char* view;
        bool custom;
    };
    for (const Case& c : {Case{"快速导航", false}, Case{"路线规划", true}}) {
        SCOPED_TRACE(c.view);
        QIWillGoViewController& p = Open(c.custom);
        if (c.custom)
            p.customView()->handleMapSelectionButtonClicked();
        else
            p.quickNavView()->handleMapSelectClicked();
        Idle();
        const auto nav = qnavi::QBaseNavigationController::GetInstance();
        auto pick = std::dynamic_pointer_cast<QMapPickViewController>(nav->stack().back());
        ASSERT_TRUE(pick);
        ASSERT_NE(pick->pickDelegate(), nullptr);
        nav->SetStack({nav->stack().front(), pick}, false);
        std::weak_ptr<QIWillGoViewController> gone = page;
        page.reset();
        Idle();
        ASSERT_TRUE(gone.expired());
        EXPECT_EQ(pick->pickDelegate(), nullptr);
        pick->handleReturnBtnPress();
        Idle();
        EXPECT_EQ(app.stack().size(), 1u);
    }
}

// Every other page that answers the view that opened it (the favourites
// picker, the search page's result list, the city picker), with the 我要去
// page dropped from under it and freed: a choice on the picker must not
// reach the freed view, and the picker still leaves by its back button.
TEST_F(IWillGoTest, PickersOutlivingTheirOpenerHandBackNothing) {
    QFavoriteItem favourite;
    favourite.poiType = 1;
    favourite.poiName = "球馆";
    favourite.poiLocation = {11502000, 3902000};
    logic.favorites.push_back(QFavoriteModel::objectToStruct(favourite));
    using Nav = qnavi::QBaseNavigationController;
    // Opens the picker from the page's views; makes the choice on it.
    struct Case {
        const char* way;
        bool custom;
        std::function<void(QIWillGoViewController&)> open;
        std::function<void(tamor_platform::ViewController&)> choose;
    };
    const auto chooseFavourite = [](tamor_platform::ViewController& top) {
        auto& fav = dynamic_cast<QFavoriteViewController&>(top);
        ASSERT_EQ(fav.favoriteDataSource().size(), 1u);
        fav.selectRow(0);
    };
    // The search page's result list, made as the search page makes it
    // when its search finds places.
    const auto openResults = [](QPOIPickerDelegate* opener) {
        const auto search = QSearchViewController::shareSearchCtrl();
        search->delegate = opener;
        QPoiPickerProxy::pushResultList(
            {P("球馆", 11502000, 3902000)}, "球馆", nullptr,
            QPoiPickerProxy::make(search->delegate, false, false, QCoordinate::invalid()).get());
    };
    const auto chooseResult = [](tamor_platform::ViewController& top) {
        dynamic_cast<QPOIPickerViewController&>(top).selectRow(0);
    };
    const auto chooseCity = [](tamor_platform::ViewController& top) {
        auto& picker = dynamic_cast<QCityPickerViewController&>(top);
        picker.ViewWillAppear(false);
        picker.tableView()->dataSource->DidSelectRowAt(*picker.tableView(), {0, 0});
    };
    const Case cases[] = {
        {"快速导航 收藏", false, [](QIWillGoViewController& p) { p.quickNavView()->handleFavPickClicked(); },
         chooseFavourite},
        {"路线规划 收藏", true, [](QIWillGoViewController& p) { p.customView()->handleFavPickedButtonClicked(); },
         chooseFavourite},
        {"快速导航 搜索", false, [&](QIWillGoViewController& p) { openResults(p.quickNavView()); }, chooseResult},
        {"路线规划 搜索", true, [&](QIWillGoViewController& p) { openResults(p.customView()); }, chooseResult},
        {"快速导航 城市", false, [](QIWillGoViewController& p) { p.quickNavView()->handleAreaBtnClicked(); },
         chooseCity},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.way);
        c.open(Open(c.custom));
        Idle();
        const auto nav = Nav::GetInstance();
        const std::shared_ptr<tamor_platform::ViewController> picker = nav->stack().back();
        ASSERT_NE(picker.get(), page.get());
        nav->SetStack({nav->stack().front(), picker}, false);
        std::weak_ptr<QIWillGoViewController> gone = page;
        page.reset();
        Idle();
        ASSERT_TRUE(gone.expired());
        c.choose(*picker);
        Idle();
        while (app.stack().size() > 1) nav->Pop(false);
        Idle();
    }
}
