#include "app/routeplan/QNaviRoutePlanProxy.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/common/QLiteStorage.h"
#include "app/common/QNaviLiteStorage.h"
#include "app/common/QNaviStatisticsManager.h"
#include "app/common/RecordingStat_test.h"
#include "app/offline/OfflineResModel.h"
#include "app/routeplan/QNaviRoutePlanManager.h"
#include "app/search/QNaviSearchHelper.h"
#include "app/settings/QSettingManager.h"
#include "app/widgets/NaviTKAlertCenter.h"
#include "app/widgets/QAlertViewManager.h"
#include "app/widgets/QNaviProgressOverlay.h"
#include "engine/guidance/route_plan/RPConfig.h"
#include "logic/src/navi_logic_msg.h"
#include "platform/clock/ProcessClock.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/ui/NotificationCenter.h"
#include "platform/ui/RunLoop.h"
#include "platform/ui/Window.h"
#include "testsupport/applogic/OfflineDataFixture.h"
#include "testsupport/applogic/ScriptedNaviLogic.h"
#include "vi/vos/vsi/VMsg.h"

namespace {

using tamor_platform::AlertView;
using tamor_platform::MainQueue;
using tamor_platform::NotificationCenter;
using tamor_platform::PlistValue;
using tamor_platform::ProcessClock;
using tamor_platform::Screen;
using tamor_platform::View;
using tamor_platform::Window;

constexpr int kProxyBeijing = 1, kProxyHebei = 3, kProxyShanxi = 4;

void PostEngineMessage(unsigned id) {
    const _tamor_vi::_MsgParam_t value{id, 0, 0};
    NotificationCenter::Default().Post(navi::kNotificationUpdateUI, &value);
}

struct Page : QNaviRoutePlanDelegate {
    std::vector<std::string> calls;
    void routePlanFinished(const QNaviRoutePlanUserInfo& u) override { calls.push_back("finished " + Tag(u)); }
    void routePlanFailed(const QNaviRoutePlanUserInfo& u) override { calls.push_back("failed " + Tag(u)); }
    void routePlanUserCanceled(const QNaviRoutePlanUserInfo& u) override { calls.push_back("canceled " + Tag(u)); }
    static std::string Tag(const QNaviRoutePlanUserInfo& u) {
        if (!u) return "-";
        auto it = u->find("page");
        return it == u->end() ? "-" : it->second.stringValue();
    }
};

using Stat = tamor_test::LabelledRecordingStat;

class RoutePlanProxyTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = std::make_shared<Window>(Screen::Main().Bounds());
        window->MakeKeyAndVisible();
        tamor_test::SetNetworkReachable(true);
        QNaviSearchHelper::getInstance()->setModel(&model);
        missions.importMission("0", 100);
        missions.importMission("1", 100);
        logic.AddDistrict(3, kProxyBeijing, kProxyBeijing, 131, "北京", {11600000, 3950000}, {11700000, 4050000});
        logic.AddDistrict(2, kProxyHebei, kProxyHebei, 0, "河北", {11300000, 3600000}, {11500000, 3900000});
        logic.AddDistrict(2, kProxyShanxi, kProxyShanxi, 0, "山西", {11100000, 3600000}, {11300000, 3900000});
        proxy.setOfflineModel(&model);
        proxy.setStatistics(&stats);
        for (const char* key : {kQCalcRouteHasShowAlert, kQCalcRouteAvoidJamAlert}) Common().removeValueForKey(key);
        SetMode(0);
        // A route service to plan through online (no request reaches it:
        // the engine is scripted).
        navi::CRPConfig::SetDefaultRouteHost("127.0.0.1:9");
        Manager()->clearAllNode();
        Nodes({{116.40, 39.90}, {116.45, 39.92}});
    }
    void TearDown() override {
        qnavi::QAlertViewManager::getInstance()->dismiss();
        while (AlertView* a = AlertView::Current()) a->Dismiss(-1, false);
        qnavi::NaviTKAlertCenter::defaultCenter()->reset();
        QNaviRoutePlanProxy::setDataManagerPageOpener(nullptr);
        QNaviSearchHelper::getInstance()->setModel(nullptr);
        QNaviRoutePlanManager::releaseInstance();
        navi::CRPConfig::SetDefaultRouteHost(navi::CRPConfig::kDefaultRouteHost);
        View::FinishAnimations();
        tamor_platform::RunLoop::Main().RunOnce();
        Screen::Main().RemoveWindow(window.get());
        MainQueue::RunPending();
    }
    static QMutableDictionary& Common() { return QCommonLiteStorage::getInstance()->getStorage(); }
    static QNaviRoutePlanManager* Manager() { return QNaviRoutePlanManager::getInstance(); }
    static void SetMode(int m) {
        QNaviLiteStorage::getInstance()->getGlobalLiteStorage().setValue(PlistValue::Integer(m),
                                                                         kQNaviConfigCalcNetMode);
    }
    static void Nodes(const std::vector<std::pair<double, double>>& at) {
        QNaviRoutePlanManager* m = Manager();
        m->clearAllNode();
        for (size_t i = 0; i < at.size(); ++i) {
            auto n = std::make_shared<QNaviRoutePlanNode>();
            n->pos = std::make_shared<QNaviPoint>(at[i].first, at[i].second);
            n->title = "点" + std::to_string(i);
            m->setNode(n, static_cast<int>(i));
        }
    }
    void Request(int mode = 2, const std::string& tag = "p") {
        auto info = std::make_shared<PlistValue::Dictionary>();
        (*info)["page"] = PlistValue(tag);
        proxy.startRoutePlan(mode, &page, info);
    }
    static void Advance(uint64_t ms) { ProcessClock::Advance(ms); }
    // The texts of the progress overlays on the window.
    // (Fades in and out run to their end first.)
    std::vector<std::string> Overlays() const {
        View::FinishAnimations();
        tamor_platform::RunLoop::Main().RunOnce();
        std::vector<std::string> out;
        for (const auto& v : window->subviews())
            if (auto* hud = dynamic_cast<qnavi::QNaviProgressOverlay*>(v.get()))
                if (hud->alpha() > 0) out.push_back(hud->text);
        return out;
    }
    static std::vector<std::string> Toasts() {
        std::vector<std::string> out;
        for (const auto& e : qnavi::NaviTKAlertCenter::defaultCenter()->alerts()) out.push_back(e.message);
        return out;
    }
    static AlertView* Alert() { return AlertView::Current(); }
    void Finish() {
        View::FinishAnimations();
        tamor_platform::RunLoop::Main().RunOnce();
    }

    tamor_platform::ManualClockScope clock{100000};
    std::shared_ptr<Window> window;
    tamor_test::ScriptedNaviLogic logic;
    tamor_test::OfflineDataFixture offline;
    DownloadManager& missions = offline.missions;
    OfflineResModel& model = offline.model;
    Stat stat;
    QNaviStatisticsManager stats{&stat, QNaviStatisticsSettings{}};
    QNaviRoutePlanProxy proxy;
    Page page;
};

TEST_F(RoutePlanProxyTest, OfflinePlanRunsToTheEngineAnswer) {
    Request(2, "list");
    EXPECT_EQ(logic.Count("guidanceCalcNaviRoute 2"), 1);
    EXPECT_EQ(logic.LogOf("guidanceSetNetMode"), std::vector<std::string>{"guidanceSetNetMode 0"});
    EXPECT_EQ(Overlays(), std::vector<std::string>{"离线规划中..."});
    EXPECT_FALSE(proxy.overlay()->cancelButton().hidden());
    EXPECT_EQ(stat.events, std::vector<std::string>{"2198 离线优先"});
    PostEngineMessage(4099);
    Finish();
    EXPECT_TRUE(Overlays().empty());
    EXPECT_EQ(page.calls, std::vector<std::string>{"finished list"});
    EXPECT_EQ(stat.events.back(), "2199 default");
    EXPECT_EQ(proxy.delegate(), &page);  // stays set after an outcome
    // Another engine message is not the answer.
    PostEngineMessage(4100);
    EXPECT_EQ(page.calls.size(), 1u);
}

TEST_F(RoutePlanProxyTest, EngineAnswers) {
    // columns: result word, re-route flag → delegate call, toast
    struct Row {
        uint32_t status;
        int reroute;
        const char* call;
        const char* toast;
    } rows[] = {
        {0, 0, "finished p", ""},
        {0x80000003u, 0, "failed p", "算路失败"},
        {0, 1, "", ""},  // a re-route: the guidance page's
        {0x80000003u, 1, "", ""},
    };
    for (const Row& r : rows) {
        page.calls.clear();
        qnavi::NaviTKAlertCenter::defaultCenter()->reset();
        Advance(2000);
        Request();
        logic.routePlanResult.status = r.status;
        logic.routePlanResult.async = r.reroute;
        PostEngineMessage(4099);
        EXPECT_EQ(page.calls, *r.call ? std::vector<std::string>{r.call} : std::vector<std::string>{}) << r.status;
        EXPECT_EQ(Toasts(), *r.toast ? std::vector<std::string>{r.toast} : std::vector<std::string>{}) << r.status;
    }
}

TEST_F(RoutePlanProxyTest, HoldOffBetweenRequests) {
    Request(2, "first");
    EXPECT_EQ(logic.Count("guidanceCalcNaviRoute"), 1);
    Advance(500);
    Request(2, "second");  // dropped: the first request's page stays
    EXPECT_EQ(logic.Count("guidanceCalcNaviRoute"), 1);
    EXPECT_EQ(Page::Tag(proxy.userInfo()), "first");
    Advance(1000);
    logic.ClearLog();
    Request(2, "third");
    EXPECT_EQ(logic.Count("guidanceCancelCalcRoute 1"), 1);  // the first calculation
    EXPECT_EQ(logic.Count("guidanceCalcNaviRoute"), 1);
    EXPECT_EQ(Page::Tag(proxy.userInfo()), "third");
}

TEST_F(RoutePlanProxyTest, CancelHoldsOffFifteenSecondsUnlessTheEngineAnswers) {
    for (bool answered : {false, true}) {
        Advance(20000);
        page.calls.clear();
        Request();
        ASSERT_TRUE(proxy.overlay());
        proxy.overlay()->pressCancelBtn();
        EXPECT_EQ(page.calls, std::vector<std::string>{"canceled p"});
        EXPECT_FALSE(proxy.delegate());
        EXPECT_EQ(proxy.twoRoutePlanInterval(), 15.0);
        Finish();
        EXPECT_TRUE(Overlays().empty());
        if (answered) PostEngineMessage(4099);
        logic.ClearLog();
        Advance(1500);
        Request();
        EXPECT_EQ(logic.Count("guidanceCalcNaviRoute"), answered ? 1 : 0) << answered;
        if (answered) continue;
        Advance(12000);  // 13.5 s
        Request();
        EXPECT_EQ(logic.Count("guidanceCalcNaviRoute"), 0);
        Advance(1600);  // 15.1 s
        Request();
        EXPECT_EQ(logic.Count("guidanceCalcNaviRoute"), 1);
    }
}

TEST_F(RoutePlanProxyTest, OnlyTheProxysOwnOverlayCancels) {
    Request();
    auto other = qnavi::QNaviProgressOverlay::showClosableHUD(window.get(), "搜索中", false);
    other->pressCancelBtn();
    EXPECT_TRUE(page.calls.empty());
    EXPECT_EQ(proxy.twoRoutePlanInterval(), 1.0);
    other->Hide(false);
    // After the outcome the proxy's own overlay no longer cancels either.
    PostEngineMessage(4099);
    page.calls.clear();
    proxy.overlay()->pressCancelBtn();
    EXPECT_TRUE(page.calls.empty());
}

TEST_F(RoutePlanProxyTest, AnAnswerWithNoRequestOnlyHidesAndCounts) {
    auto hud = qnavi::QNaviProgressOverlay::showClosableHUD(window.get(), "离线规划中...", false);
    PostEngineMessage(4099);
    Finish();
    EXPECT_TRUE(Overlays().empty());
    EXPECT_EQ(stat.events, std::vector<std::string>{"2199 default"});
    EXPECT_TRUE(Toasts().empty());
}

TEST_F(RoutePlanProxyTest, OfflineFirstWithDataMissing) {
    // Nothing ready at all: the country-wide base.
    OfflineResModel empty{nullptr};
    proxy.setOfflineModel(&empty);
    Request();
    ASSERT_TRUE(Alert());
    EXPECT_EQ(Alert()->tag(), kQNaviRoutePlanAlertLackData);
    EXPECT_EQ(Alert()->title, "缺少地图数据");
    EXPECT_EQ(Alert()->message, "起终点缺少全国基础地图数据，请进入下载数据或者联网规划。");
    EXPECT_EQ(Alert()->buttons, (std::vector<std::string>{"取消", "联网规划", "下载离线数据"}));
    EXPECT_EQ(logic.Count("guidanceCalcNaviRoute"), 0);
    // "取消": cancelled.
    Alert()->Dismiss(0, false);
    EXPECT_EQ(page.calls, std::vector<std::string>{"canceled p"});

    // Two provinces without data, in node order.
    proxy.setOfflineModel(&model);
    Common().removeValueForKey(kQCalcRouteHasShowAlert);
    Nodes({{116.40, 39.90}, {112.0, 37.0}, {114.2, 37.5}, {112.5, 37.5}});
    Advance(2000);
    Request();
    ASSERT_TRUE(Alert());
    EXPECT_EQ(Alert()->message, "起终点缺少山西、河北地图数据，请进入下载数据或者联网规划。");
    // "下载离线数据": the data page, no delegate call.
    int opened = 0;
    QNaviRoutePlanProxy::setDataManagerPageOpener([&opened] { ++opened; });
    page.calls.clear();
    Alert()->Dismiss(2, false);
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(page.calls.empty());
}

TEST_F(RoutePlanProxyTest, GoingOnlineFromMissingData) {
    Nodes({{116.40, 39.90}, {112.0, 37.0}});
    Request();
    ASSERT_TRUE(Alert());
    // "联网规划": stored, and planned online at once.
    Alert()->Dismiss(1, false);
    EXPECT_TRUE(Common().boolValueForKey(kQCalcRouteHasShowAlert, false));
    EXPECT_EQ(logic.LogOf("guidanceSetNetMode"), std::vector<std::string>{"guidanceSetNetMode 1"});
    EXPECT_EQ(Overlays(), std::vector<std::string>{"联网规划中..."});
    EXPECT_EQ(stat.events, std::vector<std::string>{"2198 离线优先不够数据切换到在线"});
    Finish();

    // The stored choice with five nodes: the waypoint notice only.
    Nodes({{116.40, 39.90}, {112.0, 37.0}, {112.5, 37.5}, {113.0, 37.5}, {116.45, 39.92}});
    Advance(2000);
    page.calls.clear();
    logic.ClearLog();
    Request();
    ASSERT_TRUE(Alert());
    EXPECT_EQ(Alert()->tag(), kQNaviRoutePlanAlertInfo);
    EXPECT_EQ(Alert()->message, "抱歉，联网规划暂时支持添加一个途经点");
    EXPECT_EQ(Alert()->buttons, std::vector<std::string>{"我知道了"});
    EXPECT_FALSE(Alert()->delegate);
    EXPECT_EQ(logic.Count("guidanceCalcNaviRoute"), 0);
    EXPECT_TRUE(page.calls.empty());

    // Missing data the engine reports after a plan still asks.
    Nodes({{116.40, 39.90}, {116.45, 39.92}});
    Advance(2000);
    Request();
    logic.routePlanResult.status = 0x80000010u;
    logic.routePlanResult.missingDistricts[kProxyShanxi] = 1;
    PostEngineMessage(4099);
    ASSERT_TRUE(Alert());
    EXPECT_EQ(Alert()->message, "起终点缺少山西地图数据，请进入下载数据或者联网规划。");
}

TEST_F(RoutePlanProxyTest, AvoidCongestionOfflineFirst) {
    Request(32);
    ASSERT_TRUE(Alert());
    EXPECT_EQ(Alert()->tag(), kQNaviRoutePlanAlertAvoidJam);
    EXPECT_EQ(Alert()->title, "注意");
    EXPECT_EQ(Alert()->buttons, (std::vector<std::string>{"取消", "确定"}));
    Alert()->Dismiss(1, false);
    EXPECT_TRUE(Common().boolValueForKey(kQCalcRouteAvoidJamAlert, false));
    EXPECT_EQ(logic.Count("guidanceCalcNaviRoute 32"), 1);
    PostEngineMessage(4099);
    // With the stored choice: online at once.
    Advance(2000);
    logic.ClearLog();
    Request(32);
    EXPECT_FALSE(Alert());
    EXPECT_EQ(logic.LogOf("guidanceSetNetMode"), std::vector<std::string>{"guidanceSetNetMode 1"});
    EXPECT_EQ(Overlays(), std::vector<std::string>{"联网规划中..."});
    ASSERT_TRUE(proxy.overlay()->netImageView());
}

TEST_F(RoutePlanProxyTest, OnlineFirstWithoutNetwork) {
    SetMode(1);
    tamor_test::SetNetworkReachable(false);
    // 躲避拥堵: the toast only.
    Request(32);
    EXPECT_EQ(Toasts(), std::vector<std::string>{"躲避拥堵算路需要使用网络，请连接网络后重试"});
    EXPECT_EQ(logic.Count("guidanceCalcNaviRoute"), 0);
    EXPECT_TRUE(page.calls.empty());
    // Data present: planned offline.
    Advance(2000);
    Request(2);
    EXPECT_EQ(Overlays(), std::vector<std::string>{"离线规划中..."});
    EXPECT_EQ(logic.LogOf("guidanceSetNetMode"), std::vector<std::string>{"guidanceSetNetMode 0"});
    EXPECT_TRUE(stat.events.empty());
    Finish();
    // Data missing: the notice and a failure.
    Nodes({{116.40, 39.90}, {112.0, 37.0}});
    Advance(2000);
    Request(2);
    ASSERT_TRUE(Alert());
    EXPECT_EQ(Alert()->message, "网络可能异常,请下载离线数据或者连接网络后使用");
    EXPECT_EQ(page.calls, std::vector<std::string>{"failed p"});
    // With network: online.
    tamor_test::SetNetworkReachable(true);
    Advance(2000);
    logic.ClearLog();
    Request(2);
    EXPECT_EQ(logic.LogOf("guidanceSetNetMode"), std::vector<std::string>{"guidanceSetNetMode 1"});
    EXPECT_EQ(stat.events, std::vector<std::string>{"2198 在线优先"});
}

// No online route service set (the default): an online plan would send
// nothing and fail, so every way online is taken as if there were no
// network, though there is one.
TEST_F(RoutePlanProxyTest, NoRouteServiceIsLikeNoNetwork) {
    navi::CRPConfig::SetDefaultRouteHost("");
    SetMode(1);
    // Online first, data present: planned offline, to the route.
    Request(2);
    EXPECT_EQ(logic.LogOf("guidanceSetNetMode"), std::vector<std::string>{"guidanceSetNetMode 0"});
    EXPECT_EQ(logic.Count("guidanceCalcNaviRoute 2"), 1);
    EXPECT_EQ(Overlays(), std::vector<std::string>{"离线规划中..."});
    PostEngineMessage(4099);
    EXPECT_EQ(page.calls, std::vector<std::string>{"finished p"});
    EXPECT_TRUE(Toasts().empty());
    Finish();
    // Online first, data missing: the notice and a failure.
    Nodes({{116.40, 39.90}, {112.0, 37.0}});
    Advance(2000);
    page.calls.clear();
    logic.ClearLog();
    Request(2);
    ASSERT_TRUE(Alert());
    EXPECT_EQ(Alert()->message, "网络可能异常,请下载离线数据或者连接网络后使用");
    EXPECT_EQ(page.calls, std::vector<std::string>{"failed p"});
    EXPECT_EQ(logic.Count("guidanceCalcNaviRoute"), 0);
    Alert()->Dismiss(0, false);
    // Offline first, data missing, "联网规划" chosen: nothing to go online to.
    SetMode(0);
    Advance(2000);
    page.calls.clear();
    Request(2);
    ASSERT_TRUE(Alert());
    Alert()->Dismiss(1, false);
    ASSERT_TRUE(Alert());
    EXPECT_EQ(Alert()->message, "网络可能存在异常，请下载离线数据或者连接网络后使用");
    EXPECT_EQ(page.calls, std::vector<std::string>{"failed p"});
    EXPECT_EQ(logic.Count("guidanceCalcNaviRoute"), 0);
    EXPECT_TRUE(Overlays().empty());
}

TEST_F(RoutePlanProxyTest, RequestsEndingWithAToast) {
    // Start and destination 10 m apart.
    Nodes({{116.40, 39.90}, {116.40, 39.90009}});
    for (int mode : {0, 1}) {
        SetMode(mode);
        qnavi::NaviTKAlertCenter::defaultCenter()->reset();
        Advance(2000);
        Request();
        EXPECT_EQ(Toasts(), std::vector<std::string>{"起终点太近"}) << mode;
    }
    // The engine refusing the calculation.
    Nodes({{116.40, 39.90}, {116.45, 39.92}});
    SetMode(0);
    logic.guidanceResult = 1;
    qnavi::NaviTKAlertCenter::defaultCenter()->reset();
    Advance(2000);
    Request();
    EXPECT_EQ(Toasts(), std::vector<std::string>{"无法发起导航"});
    EXPECT_TRUE(page.calls.empty());
    // A setting of neither kind: nothing at all.
    SetMode(5);
    logic.guidanceResult = 0;
    qnavi::NaviTKAlertCenter::defaultCenter()->reset();
    Advance(2000);
    Request();
    EXPECT_TRUE(Toasts().empty());
    EXPECT_EQ(logic.Count("guidanceCalcNaviRoute"), 0);
}

TEST_F(RoutePlanProxyTest, GuidanceReplanAndDelegateClearing) {
    Request();
    Page other;
    proxy.setDelegateNil(&other);
    EXPECT_EQ(proxy.delegate(), &page);
    proxy.setDelegateNil(&page);
    EXPECT_FALSE(proxy.delegate());
    proxy.setDelegate(&page);
    proxy.setDelegateNil(nullptr);
    EXPECT_FALSE(proxy.delegate());
    // The re-plan: no hold-off, no overlay, no net-mode change.
    PostEngineMessage(4099);
    logic.ClearLog();
    EXPECT_EQ(proxy.getBackRoutePlan(4), kQNaviRoutePlanStarted);
    EXPECT_EQ(logic.Count("guidanceCalcNaviRoute 4"), 1);
    EXPECT_EQ(logic.Count("guidanceSetNetMode"), 0);
    EXPECT_TRUE(Overlays().empty());
    EXPECT_FALSE(proxy.userInfo());
}

}  // namespace
