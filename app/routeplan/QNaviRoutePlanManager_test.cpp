#include "app/routeplan/QNaviRoutePlanManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "app/common/QLiteStorage.h"
#include "app/location/QMapLocationManager.h"
#include "app/offline/OfflineResModel.h"
#include "app/search/QNaviSearchHelper.h"
#include "engine/guidance/util/CoordTransform.h"
#include "engine/guidance/util/NaviGeo.h"
#include "platform/dispatch/MainQueue.h"
#include "testsupport/applogic/OfflineDataFixture.h"
#include "testsupport/applogic/ScriptedNaviLogic.h"

namespace {

using tamor_platform::MainQueue;
using tamor_test::GetUnits;

// Provinces of the script: 北京 (1) has data, 河北 (3) and 山西 (4) do not.
constexpr int kBeijing = 1, kHebei = 3, kShanxi = 4;

std::shared_ptr<QNaviRoutePlanNode> Node(double lon, double lat, const std::string& title = "地点", int source = 4) {
    auto n = std::make_shared<QNaviRoutePlanNode>();
    n->pos = std::make_shared<QNaviPoint>(lon, lat);
    n->title = title;
    n->sourceType = source;
    return n;
}

// A point north of (lon, lat) whose fast distance from it is the smallest
// one not below metres (the distance formula's own rounding decides).
std::shared_ptr<QNaviRoutePlanNode> NodeAtDistance(double lon, double lat, double metres) {
    const navi::_NE_Pos_t a{lon, lat};
    navi::_NE_Pos_t b{lon, lat + metres / std::sqrt(1.1119104) / 100000.0};
    while (navi::NE_GetFastDistance(&a, &b) < metres) b.y = std::nextafter(b.y, 90.0);
    return Node(b.x, b.y);
}

class RoutePlanManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        tamor_test::SetNetworkReachable(true);
        QNaviSearchHelper::getInstance()->setModel(&model);
        missions.importMission("0", 100);
        missions.importMission("1", 100);
        logic.AddDistrict(2, kBeijing, kBeijing, 0, "北京市", {11500000, 3900000}, {11800000, 4100000});
        logic.AddDistrict(3, kBeijing, kBeijing, 131, "北京", {11600000, 3950000}, {11700000, 4050000});
        logic.AddDistrict(2, kHebei, kHebei, 0, "河北", {11300000, 3600000}, {11500000, 3900000});
        logic.AddDistrict(3, kHebei, kHebei, 150, "石家庄", {11400000, 3700000}, {11500000, 3900000});
        logic.AddDistrict(2, kShanxi, kShanxi, 0, "山西", {11100000, 3600000}, {11300000, 3900000});
        logic.AddPlace(1, "天安门", 11639747, 3990873, kBeijing << 16 | 131, 10, "长安街");
        Common().setValue(tamor_platform::PlistValue("0"), kQNaviNeedRestartEngineKey);
    }
    void TearDown() override {
        QNaviSearchHelper::getInstance()->setModel(nullptr);
        QMapLocationManager::releaseInstance();
        MainQueue::RunPending();
    }
    static QMutableDictionary& Common() { return QCommonLiteStorage::getInstance()->getStorage(); }
    // Start and destination 5 km apart in 北京.
    void TwoNodes() {
        m.setNode(Node(116.40, 39.90, "起点"), 0);
        m.setNode(Node(116.45, 39.92, "终点"), 1);
    }

    tamor_test::ScriptedNaviLogic logic;
    tamor_test::OfflineDataFixture offline;
    DownloadManager& missions = offline.missions;
    OfflineResModel& model = offline.model;
    QNaviRoutePlanManager m;
};

TEST_F(RoutePlanManagerTest, NodeListEdits) {
    // A fresh list: two empty slots, nothing to plan.
    EXPECT_EQ(m.getCurNodeCount(), 2);
    EXPECT_FALSE(m.isCanStartRoutePlan());
    EXPECT_EQ(m.startRoutePlan(2, 0).resultCode, kQNaviRoutePlanNodeMissing);

    // Out of range or no node: refused, nothing changes.
    EXPECT_FALSE(m.setNode(Node(116.4, 39.9), 5));
    EXPECT_FALSE(m.setNode(Node(116.4, 39.9), -1));
    EXPECT_FALSE(m.setNode(nullptr, 0));
    EXPECT_EQ(m.getCurNodeCount(), 2);
    EXPECT_FALSE(m.deleteNode(1));  // two nodes stay

    // Index 3 on a count of 2 leaves slot 2 empty.
    TwoNodes();
    EXPECT_TRUE(m.setNode(Node(116.50, 39.95, "丁"), 3));
    EXPECT_EQ(m.getCurNodeCount(), 4);
    EXPECT_FALSE(m.getNodeAtIndex(2));
    EXPECT_EQ(m.startRoutePlan(2, 0).resultCode, kQNaviRoutePlanNodeMissing);

    // [A, B, C, D] less index 1 is [A, C, D].
    m.clearAllNode();
    const char* names[] = {"甲", "乙", "丙", "丁"};
    for (int i = 0; i < 4; ++i) m.setNode(Node(116.40 + i * 0.01, 39.90, names[i]), i);
    EXPECT_TRUE(m.deleteNode(1));
    ASSERT_EQ(m.getCurNodeCount(), 3);
    EXPECT_EQ(m.getNodeAtIndex(0)->title, "甲");
    EXPECT_EQ(m.getNodeAtIndex(1)->title, "丙");
    EXPECT_EQ(m.getNodeAtIndex(2)->title, "丁");
    EXPECT_FALSE(m.getNodeAtIndex(3));
    EXPECT_TRUE(m.exchangeNode(0, 2));
    EXPECT_EQ(m.getNodeAtIndex(0)->title, "丁");
    EXPECT_FALSE(m.exchangeNode(1, 1));
    EXPECT_FALSE(m.exchangeNode(0, 3));
    // Five slots at most; an added slot may stay empty.
    EXPECT_TRUE(m.addNode(nullptr));
    EXPECT_TRUE(m.addNode(Node(116.6, 39.9)));
    EXPECT_FALSE(m.addNode(Node(116.7, 39.9)));
    EXPECT_EQ(m.getCurNodeCount(), 5);
    EXPECT_FALSE(m.getNodeAtIndex(3));
    EXPECT_TRUE(m.clearAllNode());
    EXPECT_EQ(m.getCurNodeCount(), 2);
    EXPECT_FALSE(m.getNodeAtIndex(0));
}

TEST_F(RoutePlanManagerTest, NodesCloserThanFiftyMetresAreRefused) {
    // columns: metres between start and destination, result code
    struct Row {
        double metres;
        int code;
    } rows[] = {{49.9, kQNaviRoutePlanTooClose}, {50.0, kQNaviRoutePlanStarted}, {5000, kQNaviRoutePlanStarted}};
    for (const Row& r : rows) {
        m.setNode(Node(116.40, 39.90), 0);
        m.setNode(NodeAtDistance(116.40, 39.90, r.metres), 1);
        EXPECT_EQ(m.startRoutePlan(2, 0).resultCode, r.code) << r.metres;
    }
    EXPECT_EQ(QNaviRoutePlanManager::calcGeoSphereDistance(nullptr, m.getNodeAtIndex(0).get()), -1.0);
}

TEST_F(RoutePlanManagerTest, EngineNodeCarriesTitlesWithoutLatinLetters) {
    std::string pairs;                                         // 64 characters outside the basic plane: 128 units
    for (int i = 0; i < 64; ++i) pairs += "\xF0\x9F\x9A\x97";  // U+1F697
    // columns: title, UTF-16 units passed in the second name field (0: none)
    struct Row {
        std::string title;
        int units;
    } rows[] = {
        {"人民医院", 4},
        {"人民医院B座", 0},  // one Latin letter: not passed
        {"", 0},
        {std::string(130, '1'), 128},  // digits pass; cut to the field
        {"中" + pairs, 127},           // 129 units: the cut keeps whole pairs
        {pairs, 128},                  // exactly 128 units: no terminator
    };
    for (const Row& r : rows) {
        const navi::_NE_RouteNode_t rec = Node(116.40, 39.90, r.title)->getNENode();
        int units = 0;
        while (units < 128 && rec.description[units]) ++units;
        EXPECT_EQ(units, r.units) << r.title;
        if (units > 0) EXPECT_FALSE(rec.description[units - 1] >= 0xD800 && rec.description[units - 1] <= 0xDBFF);
        EXPECT_EQ(rec.name[0], 0);
        EXPECT_EQ(rec.id[0], 0);
        EXPECT_EQ(rec.type, 1);
        EXPECT_EQ(rec.passed, 0);
    }
    EXPECT_EQ(GetUnits(Node(1, 1, "人民医院")->getNENode().description, 128), "人民医院");
    // Own position and map points are way positions of kind 0, the rest 1.
    for (int source : {1, 2, 4, 5, 6, 7, 8}) {
        const navi::_RP_WayPos_t w = Node(116.4, 39.9, "x", source)->getWayPos();
        EXPECT_EQ(w.kind, source <= 2 ? 0 : 1) << source;
        EXPECT_EQ(w.pos.x, 116.4);
    }
    QNaviRoutePlanNode empty;
    EXPECT_EQ(empty.getNEPos().x, 0);
    EXPECT_EQ(empty.getNEPos().y, 0);
}

TEST_F(RoutePlanManagerTest, StartHandsTheEngineNodesTimeAndMode) {
    TwoNodes();
    m.addNode(Node(116.50, 39.95, "第三"));
    logic.naviStatus.guideState = 1;
    // An offline start with no departure time: the time of day, not valid.
    ASSERT_EQ(m.startRoutePlan(4, 0).resultCode, kQNaviRoutePlanStarted);
    EXPECT_EQ(logic.LogOf("guidanceSetNetMode"), std::vector<std::string>{"guidanceSetNetMode 0"});
    EXPECT_EQ(logic.Count("guidanceSetStartPos 116.4,39.9"), 1);
    ASSERT_EQ(logic.dests.size(), 2u);
    EXPECT_EQ(GetUnits(logic.dests[0].description, 128), "终点");
    EXPECT_EQ(GetUnits(logic.dests[1].description, 128), "第三");
    EXPECT_EQ(logic.Count("guidanceStopRouteGuide"), 1);  // guidance was running
    EXPECT_EQ(logic.Count("guidanceCalcNaviRoute 4"), 1);
    EXPECT_EQ(logic.calcTime.valid, 0);
    EXPECT_EQ(logic.LogOf("guidanceEnableRoadCondition"), std::vector<std::string>{"guidanceEnableRoadCondition 0"});
    EXPECT_EQ(m.calcID(), 1u);
    EXPECT_TRUE(m.cancelLastRoutePlan());
    EXPECT_EQ(logic.Count("guidanceCancelCalcRoute 1"), 1);

    // Online with a departure time not meant: still sent as valid.
    logic.ClearLog();
    auto time = std::make_shared<QNaviCalcRouteTime>();
    time->unHour = 7;
    time->unMin = 45;
    m.setRoutePlanTime(time);
    ASSERT_EQ(m.startRoutePlan(2, 1).resultCode, kQNaviRoutePlanStarted);
    EXPECT_EQ(logic.calcTime.valid, 1);
    EXPECT_EQ(logic.calcTime.hour, 7);
    EXPECT_EQ(logic.calcTime.minute, 45);
    EXPECT_EQ(logic.LogOf("guidanceEnableRoadCondition"), std::vector<std::string>{"guidanceEnableRoadCondition 1"});
    // Online without network.
    tamor_test::SetNetworkReachable(false);
    EXPECT_EQ(m.startRoutePlan(2, 1).resultCode, kQNaviRoutePlanNoNetwork);
    // The re-plan checks neither network nor data and leaves the net mode.
    logic.ClearLog();
    EXPECT_EQ(m.startRoutePlanWithOutReloadEngine(2).resultCode, kQNaviRoutePlanStarted);
    EXPECT_EQ(logic.Count("guidanceSetNetMode"), 0);
    EXPECT_EQ(logic.Count("guidanceEnableRoadCondition"), 0);
    EXPECT_EQ(logic.calcTime.valid, 1);  // the last start was online

    // The engine refusing any step: code 6.
    logic.guidanceResult = 1;
    EXPECT_EQ(m.startRoutePlanWithOutReloadEngine(2).resultCode, kQNaviRoutePlanRefused);
}

TEST_F(RoutePlanManagerTest, NetModesAndMissingProvinces) {
    // A net mode of neither kind: code 3 without a list, after the engine
    // got the mode (which the logic layer hands on as 3).
    TwoNodes();
    QNaviRoutePlanResult r = m.startRoutePlan(2, 2);
    EXPECT_EQ(r.resultCode, kQNaviRoutePlanLackData);
    EXPECT_FALSE(r.lackedDatalist);
    EXPECT_EQ(logic.LogOf("guidanceSetNetMode"), std::vector<std::string>{"guidanceSetNetMode 2"});
    EXPECT_EQ(logic.Count("guidanceCalcNaviRoute"), 0);

    // 北京, 山西, 河北, 山西: the two provinces without data, each once.
    m.setNode(Node(112.0, 37.0), 1);  // 山西
    m.setNode(Node(114.5, 38.0), 2);  // 河北 (石家庄)
    m.setNode(Node(112.5, 37.5), 3);  // 山西 again
    r = m.startRoutePlan(2, 0);
    EXPECT_EQ(r.resultCode, kQNaviRoutePlanLackData);
    ASSERT_TRUE(r.lackedDatalist);
    ASSERT_EQ(r.lackedDatalist->size(), 2u);
    EXPECT_EQ((*r.lackedDatalist)[0].strName, "山西");
    EXPECT_EQ((*r.lackedDatalist)[1].strName, "石家庄");
    EXPECT_EQ((*r.lackedDatalist)[1].unID, kHebei);
    // Online, the data is not asked about.
    EXPECT_EQ(m.startRoutePlan(2, 1).resultCode, kQNaviRoutePlanStarted);
}

TEST_F(RoutePlanManagerTest, RestartFlagIsConsumedByTheFirstStart) {
    TwoNodes();
    Common().setValue(tamor_platform::PlistValue::Boolean(true), kQNaviNeedRestartEngineKey);
    m.startRoutePlan(2, 0);
    EXPECT_EQ(logic.Count("reCreateGuidance"), 1);
    EXPECT_FALSE(Common().boolValueForKey(kQNaviNeedRestartEngineKey, true));
    m.startRoutePlan(2, 0);
    EXPECT_EQ(logic.Count("reCreateGuidance"), 1);
}

TEST_F(RoutePlanManagerTest, EngineReportedMissingProvinces) {
    TwoNodes();
    // columns: result word, province flags set → names listed
    logic.routePlanResult.status = 0;
    logic.routePlanResult.missingDistricts[kHebei] = 1;
    EXPECT_TRUE(m.getLackedDataList().empty());  // a successful plan lists none
    logic.routePlanResult.status = 0x80000010u;
    logic.routePlanResult.missingDistricts[kShanxi] = 1;
    logic.routePlanResult.missingDistricts[20] = 1;  // a province the search does not know
    const std::vector<QMSearchDistrictInfo> lacked = m.getLackedDataList();
    ASSERT_EQ(lacked.size(), 2u);
    EXPECT_EQ(lacked[0].strName, "河北");
    EXPECT_EQ(lacked[1].strName, "山西");
}

TEST_F(RoutePlanManagerTest, AvoidCongestionNeedsOneCity) {
    EXPECT_FALSE(m.checkIfAvoidTrafficJamAvailable());  // no nodes
    m.setNode(Node(116.40, 39.90), 0);                  // 北京
    m.setNode(Node(114.50, 38.00), 1);                  // 石家庄
    EXPECT_FALSE(m.checkIfAvoidTrafficJamAvailable());
}

TEST_F(RoutePlanManagerTest, StartNodeFromTheCurrentLocation) {
    EXPECT_FALSE(m.setStartNodeWithMyLoc());  // no location yet
    EXPECT_FALSE(m.getNodeAtIndex(0));
    // A fix whose GCJ-02 position is 天安门's.
    tamor_platform::LocationFix fix;
    ASSERT_EQ(navi::NE_CoordTransform("gcj02ll", "wgs84ll", 116.39747, 39.90873, &fix.longitude, &fix.latitude), 0);
    QMapLocationManager::getInstance()->locationManagerDidUpdateToLocation(&fix);
    ASSERT_TRUE(m.setStartNodeWithMyLoc());
    auto n = m.getNodeAtIndex(0);
    ASSERT_TRUE(n);
    EXPECT_EQ(n->sourceType, kQNaviNodeMyLocation);
    EXPECT_EQ(n->title, "天安门");
    EXPECT_EQ(n->address, "长安街");
    EXPECT_NEAR(n->pos->x, 116.39747, 1e-5);
    EXPECT_NEAR(n->pos->y, 39.90873, 1e-5);
    // The reverse geocoding failing: the node keeps its own title.
    logic.failSearches = 5;
    ASSERT_TRUE(m.setStartNodeWithMyLoc());
    EXPECT_EQ(m.getNodeAtIndex(0)->title, "我的位置");
    EXPECT_EQ(m.getNodeAtIndex(0)->address, "我的位置");
}

TEST_F(RoutePlanManagerTest, RouteToAPlaceFromTheCurrentLocation) {
    // An earlier plan with a waypoint is replaced whole.
    TwoNodes();
    ASSERT_TRUE(m.addNode(Node(116.50, 39.95, "途经")));
    // No location yet: the place alone, nothing to plan.
    EXPECT_FALSE(m.setRouteToPlace(Node(116.45, 39.92, "终点")));
    EXPECT_EQ(m.getCurNodeCount(), 2);
    EXPECT_FALSE(m.getNodeAtIndex(0));
    ASSERT_TRUE(m.getNodeAtIndex(1));
    EXPECT_EQ(m.getNodeAtIndex(1)->title, "终点");
    // With a fix at 天安门: from there to the place.
    tamor_platform::LocationFix fix;
    ASSERT_EQ(navi::NE_CoordTransform("gcj02ll", "wgs84ll", 116.39747, 39.90873, &fix.longitude, &fix.latitude), 0);
    QMapLocationManager::getInstance()->locationManagerDidUpdateToLocation(&fix);
    EXPECT_TRUE(m.setRouteToPlace(Node(116.45, 39.92, "终点")));
    EXPECT_EQ(m.getCurNodeCount(), 2);
    EXPECT_EQ(m.getNodeAtIndex(0)->sourceType, kQNaviNodeMyLocation);
    EXPECT_EQ(m.getNodeAtIndex(0)->title, "天安门");
    EXPECT_EQ(m.getNodeAtIndex(1)->title, "终点");
}

TEST_F(RoutePlanManagerTest, RouteDetailOfTheCurrentMode) {
    EXPECT_FALSE(m.getCurRouteDetailInfo());  // no route held
    navi::_NE_RouteInfoItem_t a{}, b{};
    a.kind = 3;
    tamor_test::PutUnits(a.roadName, 32, "长安街");
    a.length = 1200;
    a.duration = 90;
    a.pos = {116.4, 39.9};
    b.kind = 8;
    b.length = 300;
    b.duration = 40;
    b.heading = 270;
    logic.calcMode = 4;
    logic.routes[4] = {a, b};
    auto info = m.getCurRouteDetailInfo();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->unLength, 1500);
    EXPECT_EQ(info->unPasstime, 130);
    ASSERT_TRUE(info->routeItemList);
    ASSERT_EQ(info->routeItemList->size(), 2u);
    EXPECT_EQ((*info->routeItemList)[0].nextRoadName, "长安街");
    EXPECT_EQ((*info->routeItemList)[0].crossPos->x, 116.4);
    EXPECT_EQ((*info->routeItemList)[1].unOutLinkAngle, 270);
    EXPECT_EQ(m.getCurRoutePlanMode(), 4);
    // An engine record without items gives no list.
    navi::_NE_RouteInfo_t none{};
    none.totalLength = 5;
    EXPECT_FALSE(QNaviRouteDetailInfo(none).routeItemList);

    // The snapshot of the shared manager.
    QNaviRoutePlanManager* shared = QNaviRoutePlanManager::getInstance();
    shared->setNode(Node(116.40, 39.90, "起点"), 0);
    shared->setNode(Node(116.45, 39.92, "终点"), 1);
    auto snap = QRouteDetailModel::currentModel();
    EXPECT_EQ(snap->routePlanMode, 4);
    ASSERT_EQ(snap->nodeList.size(), 2u);
    EXPECT_EQ(snap->nodeList[1]->title, "终点");
    ASSERT_TRUE(snap->routeDetailInfo);
    QNaviRoutePlanManager::releaseInstance();
    EXPECT_EQ(QNaviRoutePlanManager::getInstance()->getCurNodeCount(), 2);
    EXPECT_FALSE(QNaviRoutePlanManager::getInstance()->getNodeAtIndex(0));
    QNaviRoutePlanManager::releaseInstance();
}

TEST(RoutePlanCodeTextTest, EveryCodeHasAText) {
    for (int code = 1; code <= 6; ++code) EXPECT_STRNE(QNaviRoutePlanCodeText(code), "unknown") << code;
    EXPECT_STREQ(QNaviRoutePlanCodeText(7), "unknown");
}

}  // namespace
