// The map pages' shared model and delegate: entering a page, redraw
// requests, events of the map search page, gesture gating, the traffic
// switch with its checks and alerts, and the network indicator.
#include "app/commonmap/QCommonMapModel.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/common/QLiteStorage.h"
#include "app/common/QNaviLiteStorage.h"
#include "app/common/QNaviStatisticsManager.h"
#include "app/common/RecordingStat_test.h"
#include "app/commonmap/QCommonMapViewControllerDelegate.h"
#include "app/commonmap/QMapSearchModel.h"
#include "app/commonmap/QMapSearchViewControllerDelegate.h"
#include "app/location/QMapLocationManager.h"
#include "app/mapview/QMapView.h"
#include "app/search/QNaviSearchHelper.h"
#include "app/settings/QSettingManager.h"
#include "app/widgets/NaviTKAlertCenter.h"
#include "app/widgets/QAlertViewManager.h"
#include "logic/src/navi_logic_msg.h"
#include "platform/clock/ProcessClock.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/plist/PlistValue.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/TempDir.h"
#include "testsupport/applogic/OfflineDataFixture.h"
#include "testsupport/applogic/ScriptedNaviLogic.h"
#include "vi/vos/vsi/VMsg.h"

namespace {

using tamor_platform::AlertView;
using tamor_platform::MainQueue;
using tamor_platform::NotificationCenter;
using tamor_platform::PlistValue;

using Stat = tamor_test::LabelledRecordingStat;

// The package's district file: province 1 with city 131 (traffic) and
// city 132 (none).
const std::string& Package() {
    // The directory is made once and kept for the whole process. The initializer of the second
    // static writes the file on the first call, so the path is not handed out before the file is
    // there.
    static tamor_test::TempDir dir;
    static const bool written = [] {
        std::ofstream(dir.file("NaviDistrict.cfg"))
            << R"({"v": 3, "wl": [{"pi": 1, "pn": "北京市", "py": "beijing", "pl": [)"
            << R"({"ci": 131, "cn": "北京", "rc": 1}, {"ci": 132, "cn": "密云", "rc": 0}]}]})";
        return true;
    }();
    (void)written;
    // The flag exists for its initializer alone; the cast keeps the compiler from warning that it
    // is unused.
    return dir.path();
}

// The global storage is one object for the whole process, so these keys are removed before and
// after each test. A first-enable flag left behind would silence a notice that the next test waits
// for.
const char* const kKeys[] = {"q_navi_show_traffic", "q_navi_config_first_enable_realmode",
                             "q_navi_config_first_enable_historymode", "q_navi_network_view_hidden"};

class CommonMapTest : public ::testing::Test {
protected:
    // Members are made in the order they are declared, so the package variable is set before logic
    // and offline are built, and it is still set while they are destroyed.
    CommonMapTest() : package_("TAMOR_APP_PACKAGE", Package().c_str()) {}
    void SetUp() override {
        QNaviMobStat::setDefaultStat(&stat);
        // The model drops redraw requests unless the application is active, so without the launch
        // the refresh list would stay empty.
        tamor_platform::Application::Shared().Launch();
        for (const char* k : kKeys) Global().removeValueForKey(k);
        QNaviSearchHelper::getInstance()->setModel(&offline.model);
        tamor_test::SetNetworkReachable(true);
        // The map centre stands in city 131 of province 1.
        logic.AddDistrict(1, 1, 1, 131, "北京", {11000000, 3900000}, {11800000, 4100000});
        logic.mapStatus._CenterPt.x = 12958162.0;
        logic.mapStatus._CenterPt.y = 4825907.0;
        logic.mapStatus._Level = 12;
        // The notification's object is valid during the call only, so the observer turns it into
        // text at once instead of keeping the pointer.
        NotificationCenter::Default().AddObserver(
            this, qnavi::kNotificationQNaviUpdateSubviews, nullptr,
            [this](const tamor_platform::Notification& n) { refreshes.push_back(Names(n.object)); });
        // Toasts collect in a shared centre; the reset lets a test compare the whole list with
        // what it caused itself.
        qnavi::NaviTKAlertCenter::defaultCenter()->reset();
    }
    // The observers go first because their callbacks capture this fixture. The recording stat is
    // taken out of the global slot before the member dies, and queued work is run while logic and
    // offline still exist.
    void TearDown() override {
        NotificationCenter::Default().RemoveObserversOf(this);
        qnavi::QAlertViewManager::getInstance()->dismiss();
        qnavi::NaviTKAlertCenter::defaultCenter()->reset();
        QNaviSearchHelper::getInstance()->setModel(nullptr);
        for (const char* k : kKeys) Global().removeValueForKey(k);
        QNaviMobStat::setDefaultStat(nullptr);
        MainQueue::RunPending();
        tamor_platform::View::FinishAnimations();
    }
    static QMutableDictionary& Global() { return QNaviLiteStorage::getInstance()->getGlobalLiteStorage(); }
    // Keeps the forms of a request apart: no object gives "all", a single string gives the bare
    // name, and an array of A and B gives "[A,B]". A test can thus tell which refreshUIViews
    // overload was used.
    static std::string Names(const void* object) {
        if (!object) return "all";
        const auto* v = static_cast<const PlistValue*>(object);
        if (v->isString()) return v->stringValue();
        std::string out;
        for (const PlistValue& n : v->arrayValue()) out += (out.empty() ? "" : ",") + n.stringValue();
        return "[" + out + "]";
    }
    static std::vector<std::string> Toasts() {
        std::vector<std::string> out;
        for (const auto& e : qnavi::NaviTKAlertCenter::defaultCenter()->alerts()) out.push_back(e.message);
        return out;
    }
    static AlertView* Alert() { return AlertView::Current(); }
    // Answers the alert on screen with the button.
    static void Answer(int index) {
        // A failed ASSERT leaves this helper only, and the calling test goes on. The return still
        // comes before the null alert would be used.
        ASSERT_NE(Alert(), nullptr);
        // Dismissing delivers the button index. The queue is run afterwards because the answer to
        // the no-network alert puts its second check there instead of making it inside the click.
        Alert()->Dismiss(index, false);
        MainQueue::RunPending();
    }
    // Tests that skip this run without offline data, which is what leads to the missing-data alert
    // (tag 103) and to places named after their district.
    void DataReady() {
        offline.missions.importMission("0", 100);
        offline.missions.importMission("1", 100);
    }

    // The process clock moves when a test advances it, so the five-second hide can be checked
    // without waiting for it.
    tamor_platform::ManualClockScope clock{100000};
    tamor_test::ScopedEnv package_;
    tamor_test::ScriptedNaviLogic logic;
    tamor_test::OfflineDataFixture offline;
    Stat stat;
    std::vector<std::string> refreshes;
};

TEST_F(CommonMapTest, EnteringAPageResetsTheMapAndHidesTheRouteLayers) {
    // Values other than 0 on all four fields, so that each reset can be seen.
    logic.mapStatus._Rotation = 30;
    logic.mapStatus._Overlooking = -20;
    logic.mapStatus._ptOffset.x = 5;
    logic.mapStatus._ptOffset.y = -7;
    QCommonMapModel model;
    model.onHandleBeforeEnterPage();
    EXPECT_EQ(logic.mapStatus._Rotation, 0);
    EXPECT_EQ(logic.mapStatus._Overlooking, 0);
    EXPECT_EQ(logic.mapStatus._ptOffset.x, 0);
    EXPECT_EQ(logic.mapStatus._ptOffset.y, 0);
    // Level and centre must survive: the status is read, changed in four fields and written back
    // whole, so a status built from scratch would move the map.
    EXPECT_EQ(logic.mapStatus._Level, 12);
    EXPECT_EQ(logic.mapStatus._CenterPt.x, 12958162.0);
    EXPECT_EQ(logic.LogOf("mapShowLayer"),
              (std::vector<std::string>{"mapShowLayer 15 0", "mapShowLayer 10 0", "mapShowLayer 8 0",
                                        "mapShowLayer 13 0", "mapShowLayer 4 0", "mapShowLayer 3 0"}));
    // The name has no brackets, which shows that the page entry uses the single-name overload.
    EXPECT_EQ(refreshes, std::vector<std::string>{"QNaviCompassAdapterView"});
}

TEST_F(CommonMapTest, RedrawRequestsOnlyWhileActiveAndDrawing) {
    QCommonMapModel model;
    model.refreshUIViews(std::vector<std::string>{"QNaviMapScaleView", "QNaviZoomInOutView"});
    EXPECT_EQ(refreshes, std::vector<std::string>{"[QNaviMapScaleView,QNaviZoomInOutView]"});
    refreshes.clear();
    // The two conditions are tried one at a time: first the application is inactive with the view
    // in front, then the view is in background with the application active. Both are shared
    // objects, so each is put back before the expectation can fail.
    tamor_platform::Application::Shared().EnterBackground();
    model.refreshUIViews(std::string("QNaviMapScaleView"));
    tamor_platform::Application::Shared().EnterForeground();
    QMapView::getInstance()->setIsBackground(true);
    model.refreshUIViews(std::string("QNaviMapScaleView"));
    QMapView::getInstance()->setIsBackground(false);
    EXPECT_TRUE(refreshes.empty());
}

TEST_F(CommonMapTest, MapSearchEventsOnlyOnTheMapSearchPage) {
    QCommonMapModel plain;
    QMapSearchModel search;
    // Making the search model without a position fix logs an event of its own (1486), which must
    // not count here.
    stat.events.clear();
    for (QCommonMapModel* m : {static_cast<QCommonMapModel*>(&plain), static_cast<QCommonMapModel*>(&search)}) {
        m->onHandleZoomInButtonClicked();
        m->onHandleZoomOutButtonClicked();
        m->onHandleDoubleTap();
        m->onHandleLongPress({1, 1});
        m->onHandleCompassClicked();
    }
    // Both models ran all five hooks, yet one set of events is there. The zoom counts of 2 below
    // show that the plain page does the same work and merely logs nothing.
    EXPECT_EQ(stat.events, (std::vector<std::string>{"1481 map_search", "1482 map_search", "1483 map_search",
                                                     "1485 map_search", "1490 map_search"}));
    EXPECT_EQ(logic.Count("mapZoomIn"), 2);
    EXPECT_EQ(logic.Count("mapZoomOut"), 2);
}

// A model that records its hooks and may refuse events.
class Recorder : public QCommonMapModel {
public:
    bool respond = true;
    std::vector<std::string> hooks;
    // The one switch for the gate: the delegate's handlers ask it before they pass an event on.
    bool checkNeedToResponse() override { return respond; }
    void onHandleZoomInButtonClicked() override { hooks.push_back("zoomIn"); }
    void onHandleLongPress(tamor_platform::Point) override { hooks.push_back("longPress"); }
    void onHandleBeginTouch() override { hooks.push_back("begin"); }
    void onHandleMoveTouch() override { hooks.push_back("move"); }
    void onHandleEndTouch() override { hooks.push_back("end"); }
    void onHandleCompassClicked() override { hooks.push_back("compass"); }
    void onHandleRotate(float) override { hooks.push_back("rotate"); }
};

TEST_F(CommonMapTest, EventsReachTheModelOnlyWhenItResponds) {
    Recorder model;
    QCommonMapViewControllerDelegate delegate(&model);
    // The same four events are sent twice, once with the gate open and once closed, so the
    // difference comes from the model's answer alone.
    auto all = [&] {
        delegate.onZoomInButtonClicked();
        delegate.tapDetectingViewGotLongPress(nullptr, {10, 10});
        delegate.onClickCompass();
        delegate.tapDetectingViewRotate(nullptr, 0);
    };
    all();
    EXPECT_EQ(model.hooks, (std::vector<std::string>{"zoomIn", "longPress", "compass", "rotate"}));
    model.hooks.clear();
    model.respond = false;
    all();
    EXPECT_TRUE(model.hooks.empty());
    // Each frame asks the scale and the zoom buttons to redraw, unchecked.
    refreshes.clear();
    // The model still refuses here, and the request arrives all the same. Recorder leaves
    // refreshUIViews alone, so the post goes through the shared code to the fixture's observer.
    delegate.runDraw();
    EXPECT_EQ(refreshes, std::vector<std::string>{"[QNaviMapScaleView,QNaviZoomInOutView]"});
}

TEST_F(CommonMapTest, TrafficOnSwitchesOffAtOnce) {
    QCommonMapModel model;
    QCommonMapViewControllerDelegate delegate(&model);
    // The stored flag decides the direction of the click, so setting it is enough to make the next
    // one a switch-off.
    Global().setValue(PlistValue::Boolean(true), "q_navi_show_traffic");
    // No network and no city data: no check is made on the way off.
    tamor_test::SetNetworkReachable(false);
    logic.districts.clear();
    stat.events.clear();
    delegate.onTrafficButtonClicked();
    EXPECT_FALSE(Global().boolValueForKey("q_navi_show_traffic", true));
    EXPECT_EQ(logic.LogOf("mapShowTrafficMap"), std::vector<std::string>{"mapShowTrafficMap 0"});
    // 2247 stands for the way off and 2245 follows in either direction; switching on gives 2246
    // and 2245.
    EXPECT_EQ(stat.events, (std::vector<std::string>{"2247 default", "2245 default"}));
    EXPECT_EQ(Alert(), nullptr);
    EXPECT_TRUE(Toasts().empty());
    EXPECT_EQ(refreshes, std::vector<std::string>{"[QNaviRoadConditionView]"});
}

TEST_F(CommonMapTest, UnsupportedCityOrUnreadableMapRefuses) {
    QCommonMapModel model;
    QCommonMapViewControllerDelegate delegate(&model);
    // Columns: traffic kind, the city under the centre, toast.
    const struct {
        int kind, city;
        const char* toast;
    } cases[] = {{0, 132, "抱歉，当前城市暂未开通实时路况"},
                 {1, 132, "抱歉，当前城市暂未开通历史路况"},
                 {0, -1, "抱歉，当前城市暂未开通实时路况"}};
    for (const auto& c : cases) {
        // Each row starts with no districts and no toasts; otherwise the city of the row before
        // would still be found, and its toast would make the list too long.
        logic.districts.clear();
        if (c.city >= 0) logic.AddDistrict(1, 1, 1, c.city, "密云", {11000000, 3900000}, {11800000, 4100000});
        QSettingManager::sharedManager()->setTrafficMode(c.kind);
        qnavi::NaviTKAlertCenter::defaultCenter()->reset();
        delegate.onTrafficButtonClicked();
        EXPECT_EQ(Toasts(), std::vector<std::string>{c.toast}) << c.kind << " " << c.city;
        EXPECT_EQ(Alert(), nullptr);
    }
    qnavi::NaviTKAlertCenter::defaultCenter()->reset();
    // Now the map status itself cannot be read. This has a toast of its own, and the traffic flag
    // must stay off as in the rows above.
    logic.hasMap = false;
    delegate.onTrafficButtonClicked();
    EXPECT_EQ(Toasts(), std::vector<std::string>{"地图状态获取失败"});
    EXPECT_FALSE(Global().boolValueForKey("q_navi_show_traffic", false));
}

TEST_F(CommonMapTest, RealTimeWithoutNetworkOffersHistoricalTraffic) {
    QCommonMapModel model;
    QCommonMapViewControllerDelegate delegate(&model);
    // SetUp does not set the traffic mode, so each test that depends on it chooses it first.
    QSettingManager::sharedManager()->setTrafficMode(0);
    tamor_test::SetNetworkReachable(false);
    delegate.onTrafficButtonClicked();
    ASSERT_NE(Alert(), nullptr);
    EXPECT_EQ(Alert()->tag(), 100);
    EXPECT_EQ(Alert()->message, "是否切换到历史路况？");
    EXPECT_EQ(Alert()->buttons, (std::vector<std::string>{"否", "是"}));
    // "是": historical traffic, checked again: its data is missing here.
    Answer(1);
    EXPECT_EQ(QSettingManager::sharedManager()->trafficMode(), 1);
    ASSERT_NE(Alert(), nullptr);
    EXPECT_EQ(Alert()->tag(), 103);
    EXPECT_EQ(Alert()->buttons, (std::vector<std::string>{"取消", "下载"}));
    // Declining the download ends the chain: traffic stays off, though the switch to historical
    // mode has been made.
    Answer(0);
    EXPECT_FALSE(Global().boolValueForKey("q_navi_show_traffic", false));
}

TEST_F(CommonMapTest, HistoricalNoticeHasOneButtonAndComesOnce) {
    // With the data in place the check gets past the missing-data alert (103) and reaches the
    // notice (102).
    DataReady();
    QCommonMapModel model;
    QCommonMapViewControllerDelegate delegate(&model);
    QSettingManager::sharedManager()->setTrafficMode(1);
    delegate.onTrafficButtonClicked();
    ASSERT_NE(Alert(), nullptr);
    EXPECT_EQ(Alert()->tag(), 102);
    EXPECT_EQ(Alert()->buttons, std::vector<std::string>{"知道了,不再提醒"});
    // Cleared after the click and before the answer, so the events compared below are those of the
    // switch itself.
    stat.events.clear();
    Answer(0);
    EXPECT_TRUE(Global().boolValueForKey("q_navi_show_traffic", false));
    EXPECT_FALSE(Global().boolValueForKey("q_navi_config_first_enable_historymode", true));
    EXPECT_EQ(Toasts(), std::vector<std::string>{"已开启历史路况"});
    EXPECT_EQ(stat.events, (std::vector<std::string>{"2246 default", "2245 default"}));
    // Off, then on again without the notice.
    delegate.onTrafficButtonClicked();
    delegate.onTrafficButtonClicked();
    EXPECT_EQ(Alert(), nullptr);
    EXPECT_TRUE(Global().boolValueForKey("q_navi_show_traffic", false));
}

TEST_F(CommonMapTest, RealTimeNoticeCancelledKeepsTrafficOff) {
    QCommonMapModel model;
    QCommonMapViewControllerDelegate delegate(&model);
    QSettingManager::sharedManager()->setTrafficMode(0);
    // Two rounds, because a refusal leaves the first-enable flag untouched: the notice has to come
    // back at the next click, and not count as seen.
    for (int round = 0; round < 2; ++round) {
        delegate.onTrafficButtonClicked();
        ASSERT_NE(Alert(), nullptr);
        EXPECT_EQ(Alert()->tag(), 101);
        Answer(0);
        EXPECT_FALSE(Global().boolValueForKey("q_navi_show_traffic", false));
    }
    // The same notice accepted: traffic goes on and the flag becomes false, so this is the last
    // time it is shown.
    delegate.onTrafficButtonClicked();
    Answer(1);
    EXPECT_TRUE(Global().boolValueForKey("q_navi_show_traffic", false));
    EXPECT_FALSE(Global().boolValueForKey("q_navi_config_first_enable_realmode", true));
}

TEST_F(CommonMapTest, NetworkIndicatorHidesFiveSecondsAfterTheFirstRequest) {
    QCommonMapModel model;
    QCommonMapViewControllerDelegate delegate(&model);
    // Stands in for the map engine's message. The parameter lives on this stack frame, which is
    // enough because the handler reads the id during the post.
    auto request = [](unsigned id) {
        _tamor_vi::_MsgParam_t m{id, 0, 0};
        NotificationCenter::Default().Post(navi::kNotificationMapRequest, &m);
    };
    stat.events.clear();
    request(4197);
    // "0" means shown and "1" hidden; both are stored as strings, not as booleans.
    EXPECT_EQ(Global().stringValueForKey("q_navi_network_view_hidden", "", 2), "0");
    tamor_platform::ProcessClock::Advance(3000);
    MainQueue::RunPending();
    // This request comes at 3 s and schedules a hide of its own for 8 s. It does not move the
    // first one, which stays due at 5 s.
    request(4197);
    request(4198);  // an end changes nothing
    // The clock now stands at 5 s, so the first hide runs although the latest request is just 2 s
    // old.
    tamor_platform::ProcessClock::Advance(2000);
    MainQueue::RunPending();
    EXPECT_EQ(Global().stringValueForKey("q_navi_network_view_hidden", "", 2), "1");
    EXPECT_EQ(stat.events, (std::vector<std::string>{"2206 default", "2206 default"}));
    // Two starts and one hide make three refreshes. The end message adds none, and the second hide
    // is not due yet.
    EXPECT_EQ(std::count(refreshes.begin(), refreshes.end(), "[QNaviNetworkView]"), 3);
}

// ---- the map search page's model and delegate

class MapSearchTest : public CommonMapTest {
protected:
    void SetUp() override {
        CommonMapTest::SetUp();
        // The location manager is shared by the process, so it is stopped before and after each
        // test to keep a position from one test out of the next.
        QMapLocationManager::getInstance()->stopUpdate();
        NotificationCenter::Default().AddObserver(this, kQMapSearchNotificationUseGeoPoi, nullptr,
                                                  [this](const tamor_platform::Notification& n) {
                                                      // The item is copied, since the pointer in the
                                                      // notification need not outlive the call.
                                                      places.push_back(*static_cast<const QFavoriteItem*>(n.object));
                                                  });
        // Screen points map to degrees from here (x2 for the retina screen).
        logic.originLon = 116.3;
        logic.originLat = 39.95;
    }
    void TearDown() override {
        QMapLocationManager::getInstance()->stopUpdate();
        CommonMapTest::TearDown();
    }
    // Calls the manager's update callback directly, so a position arrives at the moment the test
    // picks, without any location hardware.
    static void Fix(double lon, double lat) {
        tamor_platform::LocationFix fix;
        fix.longitude = lon;
        fix.latitude = lat;
        QMapLocationManager::getInstance()->locationManagerDidUpdateToLocation(&fix);
    }
    static int ButtonStatus() {
        // The default of -1 lies outside the statuses 0 to 2, so a status that was never stored
        // cannot pass for browsing.
        return QCommonLiteStorage::getInstance()->getStorage().intValueForKey("q_map_location_button_status", -1);
    }
    // Runs the main queue until n places were posted (or 10 s passed).
    bool WaitForPlaces(size_t n) {
        // Returns true for n or more, so a test that must rule out extra places checks the exact
        // size afterwards.
        return MainQueue::RunUntil([&] { return places.size() >= n; }, 10000);
    }
    std::vector<QFavoriteItem> places;
};

TEST_F(MapSearchTest, MadeWithoutAFixBrowsesAfterOneToast) {
    stat.events.clear();
    // The constructor itself tries to follow the position. Without a fix it falls back to
    // browsing, and this one attempt is the source of the single toast and the failure event.
    QMapSearchModel model;
    EXPECT_EQ(model.status(), QMapStatusBrowsing);
    EXPECT_EQ(ButtonStatus(), 0);
    EXPECT_EQ(Toasts(), std::vector<std::string>{"无法获取当前位置"});
    EXPECT_EQ(stat.events, std::vector<std::string>{"1486 map_search_fail"});
    // A later fix moves nothing until the button is tapped.
    Fix(116.39, 39.91);
    EXPECT_EQ(logic.mapStatus._CenterPt.x, 12958162.0);
    // Level 12 and rotation 40 are there to be changed: following raises the level to 17 and turns
    // the map north.
    logic.mapStatus._Level = 12;
    logic.mapStatus._Rotation = 40;
    model.onMapLocationButtonViewClicked();
    EXPECT_EQ(model.status(), QMapStatusFollowing);
    EXPECT_EQ(ButtonStatus(), 1);
    EXPECT_EQ(logic.mapStatus._Level, 17);
    EXPECT_EQ(logic.mapStatus._Rotation, 0);
    EXPECT_NE(logic.mapStatus._CenterPt.x, 12958162.0);
    EXPECT_EQ(stat.events.back(), "1486 map_search_ok");
    // A level above 17 stays.
    logic.mapStatus._Level = 18.5f;
    model.setStatus(QMapStatusFollowing);
    EXPECT_EQ(logic.mapStatus._Level, 18.5f);
}

TEST_F(MapSearchTest, LocationButtonTogglesFollowingAndLeavesTheCompassAlone) {
    // The fix has to come before the model is made, because the constructor chooses between
    // following and browsing.
    Fix(116.39, 39.91);
    QMapSearchModel model;
    EXPECT_EQ(model.status(), QMapStatusFollowing);
    EXPECT_TRUE(Toasts().empty());
    // Columns: before, after a tap, the stored button status after.
    const struct {
        int before, after, button;
    } cases[] = {{QMapStatusFollowing, QMapStatusBrowsing, 0},
                 {QMapStatusBrowsing, QMapStatusFollowing, 1},
                 {QMapStatusCompassing, QMapStatusCompassing, 2}};
    for (const auto& c : cases) {
        // The status is set for each row, so no row depends on where the tap of the one before
        // left the model.
        model.setStatus(c.before);
        model.onMapLocationButtonViewClicked();
        EXPECT_EQ(model.status(), c.after) << c.before;
        EXPECT_EQ(ButtonStatus(), c.button) << c.before;
    }
    // The dictionary is keyed by the status number written as text.
    EXPECT_EQ(model.statusDict().at("2"), "QMapStatusCompassing");
}

TEST_F(MapSearchTest, DragFlingAndRotationLeaveFollowingPinchAndDoubleTapDoNot) {
    Fix(116.39, 39.91);
    QMapSearchModel model;
    QMapSearchViewControllerDelegate delegate(&model);
    // Pinch goes through the delegate and double tap straight to the model; neither may end
    // following, since both change the scale and do not drag the map away.
    delegate.tapDetectingViewScale(nullptr, 1.5f);
    model.onHandleDoubleTap();
    EXPECT_EQ(model.status(), QMapStatusFollowing);
    const std::function<void()> leaving[] = {[&] { model.onHandleMoveTouch(); }, [&] { model.onHandleFlying(); },
                                             [&] { model.onHandleRotate(10); }};
    for (const auto& leave : leaving) {
        // Each gesture ends following, so it is switched on again before the next; otherwise the
        // later ones would pass without doing anything.
        model.setStatus(QMapStatusFollowing);
        leave();
        EXPECT_EQ(model.status(), QMapStatusBrowsing);
        EXPECT_EQ(ButtonStatus(), 0);
    }
}

TEST_F(MapSearchTest, TappedItemsBecomePlacesWhenTheyHaveAPosition) {
    QMapSearchModel model;
    QMapSearchViewControllerDelegate delegate(&model);
    navi::_NE_Map_Item_t raw;
    raw.index = 42;
    raw.type = 3;
    // The name holds one backslash between its two words, and the place opened below must have it
    // removed.
    const std::u16string title = tamor_platform::Utf8To16("云朵\\咖啡");
    raw.text = _tamor_vi::CVString(reinterpret_cast<const unsigned short*>(title.c_str()));
    raw.x = 116.40001;
    raw.y = 39.9;
    auto item = std::make_shared<QPickItem>(&raw);
    stat.events.clear();
    EXPECT_EQ(delegate.dealWithItem(item, {0, 0}), 1);
    ASSERT_EQ(places.size(), 1u);
    EXPECT_EQ(places[0].poiName, "云朵咖啡");
    EXPECT_EQ(places[0].poiID, 42u);
    EXPECT_EQ(places[0].poiType, 1);
    // Positions are kept as whole numbers of degrees times 100000, so 116.40001 becomes 11640001
    // and its last digit must not get lost.
    EXPECT_EQ(places[0].poiLocation.unLongitude, 11640001u);
    EXPECT_EQ(places[0].poiLocation.unLatitude, 3990000u);
    // At 0 nothing opens, but the tap is counted.
    raw.x = 0;
    item = std::make_shared<QPickItem>(&raw);
    EXPECT_EQ(delegate.dealWithItem(item, {0, 0}), 1);
    EXPECT_EQ(places.size(), 1u);
    EXPECT_EQ(stat.events, (std::vector<std::string>{"1484 map_search", "1484 map_search"}));
}

TEST_F(MapSearchTest, LongPressFindsThePlaceAndASecondPressReplacesTheFirst) {
    // Search data must be there, or the district would name the place and the two added below
    // would not be asked for.
    DataReady();
    // The long-pressed points (x2 pixels / 100000 from the origin).
    logic.AddPlace(7, "", 11630320, 3994480, 1);          // at (160, 260): nameless
    logic.AddPlace(8, "西单商场", 11630100, 3994000, 1);  // at (50, 500)
    QMapSearchModel model;
    QMapSearchViewControllerDelegate delegate(&model);
    // Keeps the first search from finishing. Waiting until it is held proves that it had begun
    // before the second press came, so the result shows replacement and not just a quick first
    // answer.
    logic.Hold();
    delegate.tapDetectingViewGotLongPress(nullptr, {160, 260});
    ASSERT_TRUE(logic.WaitForHeld(10000));
    delegate.tapDetectingViewGotLongPress(nullptr, {50, 500});
    logic.Release();
    ASSERT_TRUE(WaitForPlaces(1));
    // The condition is never true, so this simply runs the queue for 200 ms. A late result of the
    // first press would turn up here and break the count of one.
    MainQueue::RunUntil([] { return false; }, 200);
    ASSERT_EQ(places.size(), 1u);
    EXPECT_EQ(places[0].poiName, "西单商场");
    EXPECT_EQ(places[0].poiID, 8u);
    EXPECT_EQ(delegate.ReverseGeoPoint().iLongitude, 11630100);
    // A nameless place opens as "无名路".
    delegate.tapDetectingViewGotLongPress(nullptr, {160, 260});
    // The list keeps the earlier place, so the new one is the second.
    ASSERT_TRUE(WaitForPlaces(2));
    EXPECT_EQ(places[1].poiName, "无名路");
    EXPECT_EQ(places[1].poiLocation.unLongitude, 11630320u);
}

TEST_F(MapSearchTest, WithoutSearchDataTheDistrictNamesThePlace) {
    QMapSearchModel model;
    QMapSearchViewControllerDelegate delegate(&model);
    // DataReady was not called, so the name comes from the district that SetUp added around the
    // point.
    delegate.tapDetectingViewGotLongPress(nullptr, {160, 260});
    ASSERT_TRUE(WaitForPlaces(1));
    EXPECT_EQ(places[0].poiName, "北京");
    EXPECT_EQ(places[0].otherName, "北京");
    // A place named by its district has no id of its own. The field is unsigned, so it is cast
    // back before it is compared with -1.
    EXPECT_EQ(static_cast<int>(places[0].poiID), -1);
    EXPECT_TRUE(places[0].address.empty());
    EXPECT_EQ(places[0].poiLocation.unLongitude, 11630320u);
    EXPECT_EQ(places[0].poiLocation.unLatitude, 3994480u);
    // Outside every district nothing opens.
    delegate.tapDetectingViewGotLongPress(nullptr, {160, -90000});
    // Nothing is expected, so there is no event to wait for; 300 ms gives an unwanted place the
    // time to appear.
    MainQueue::RunUntil([] { return false; }, 300);
    EXPECT_EQ(places.size(), 1u);
}

}  // namespace
