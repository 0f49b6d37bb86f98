// The route and guidance slots of the engine interface: what they post for
// the engine thread and what they answer on the caller's thread.
#include <cstring>

#include "engine/guidance/navi_control/src/NaviEngineFixture_test.h"

namespace navi {
namespace {

// Calls the interface slots directly and checks both sides of a call: the message queued for the
// engine thread and the answer the caller gets at once. SetUp starts the engine stepped, so a
// posted message stays readable through Queue() until a test runs a cycle. Outbound messages
// gather in the harness, and Take() hands them over and empties it, so tests call it beforehand to
// drop earlier ones. The peer reads or sets state the slots do not expose, such as the last
// calculation id and the rerouting flag.
class NaviEngineInterfaceTest : public NaviEngineTest {
protected:
    void SetUp() override {
        MakeEngine();
        engine->StartStepped();
    }
    std::vector<_Navi_Message_t> Queue() { return NaviEngineControlPeer::InQueue(*engine); }
};

TEST_F(NaviEngineInterfaceTest, CalculationIdsWrapAt24Bits) {
    int id = -1;
    const _NE_CalcRouteTime_t time{1, 8, 30};
    ASSERT_EQ(engine->CalcRoute(&id, &time, 1), 1);
    EXPECT_EQ(id, 1);
    // One below the largest id, 16,777,215 (2^24 - 1), so the next three calls give the largest
    // id, then 0, then 1.
    NaviEngineControlPeer::SetCalcId(*engine, 16777214);
    engine->CalcRoute(&id, nullptr, 0);
    EXPECT_EQ(id, 16777215);
    engine->CalcRoute(&id, nullptr, 0);
    EXPECT_EQ(id, 0);
    engine->CalcRoute(&id, nullptr, 0);
    EXPECT_EQ(id, 1);
    const auto q = Queue();
    ASSERT_EQ(q.size(), 4u);
    EXPECT_EQ(q[0].type, kInCalcRoute);
    EXPECT_EQ(q[0].word, 1);
    EXPECT_EQ(q[0].payload.calc.time.hour, 8);
    EXPECT_EQ(q[0].payload.calc.fromVehicle, 1);
    // The third message is the one that wrapped: id 0 is posted like any other id and does not
    // mean that no calculation was made.
    EXPECT_EQ(q[2].word, 0);
}

TEST_F(NaviEngineInterfaceTest, CalcModeBits) {
    // 0x1F and 0x3E each set five bits within 1 to 32 and pass. 0x3F sets six, one too many. 0x40
    // lies above the range, and 0x101 is refused although its low bit is valid, because 0x100 is
    // outside.
    struct Case {
        int bits, result;
    } cases[] = {{0x1, 1}, {0x1F, 1}, {0x3E, 1}, {0x3F, 3}, {0x40, 3}, {-1, 3}, {0x101, 3}};
    int posted = 0;
    for (const Case& c : cases) {
        EXPECT_EQ(engine->SetCalcMode(c.bits), c.result) << c.bits;
        if (c.result == 1) ++posted;
    }
    const auto q = Queue();
    ASSERT_EQ(static_cast<int>(q.size()), posted);
    // The four refused masks come after 0x3E and post nothing, so the last accepted mask is still
    // at the back of the queue.
    EXPECT_EQ(q.back().payload.calcModeBits, 0x3E);
}

TEST_F(NaviEngineInterfaceTest, GuidanceSlotsPostTheirTypes) {
    engine->RemoveRoute();
    engine->SelectRoute(2);
    engine->StartRouteGuide();
    engine->StopRouteGuide();
    const auto q = Queue();
    ASSERT_EQ(q.size(), 4u);
    EXPECT_EQ(q[0].type, kInRemoveRoute);
    EXPECT_EQ(q[1].type, kInSelectRoute);
    EXPECT_EQ(q[1].payload.routeBit, 2);
    EXPECT_EQ(q[2].type, kInStartRouteGuide);
    EXPECT_EQ(q[3].type, kInStopRouteGuide);
}

TEST_F(NaviEngineInterfaceTest, NaviStatusPausedAndRerouting) {
    _NE_NaviStatus_t s{};
    // No cycle runs in this test, so the paused flag has to change on the caller's thread and not
    // when the engine thread takes a message.
    engine->PauseRouteGuide();
    engine->GetNaviStatus(&s);
    EXPECT_EQ(s.paused, 1);
    EXPECT_NE(s.guideState, 2);
    engine->ResumeRouteGuide();
    NaviEngineControlPeer::SetRerouting(*engine, 1);
    engine->GetNaviStatus(&s);
    EXPECT_EQ(s.paused, 0);
    EXPECT_EQ(s.guideState, 2);
    EXPECT_EQ(s.guideSubState, 0);
}

TEST_F(NaviEngineInterfaceTest, RerouteNeedsAPosition) {
    // With no position at all (the matcher's empty history, no fix yet)
    // nothing is planned from (0, 0).
    const _Match_Result_t none{};
    NaviEngineControlPeer::StartReroute(*engine, &none, 1);
    // The id stays 0 because the reroute is dropped before it takes one.
    EXPECT_EQ(NaviEngineControlPeer::CalcId(*engine), 0);
    _NE_RouteNode_t start{};
    NaviEngineControlPeer::RoutePlan(*engine).GetStartPos(start);
    EXPECT_EQ(start.type, 0);
    // A result the matcher has not placed has the car's own position.
    _Match_Result_t h{};
    h.state = 1;
    h.vehiclePos.x = 116.41;
    h.vehiclePos.y = 39.91;
    NaviEngineControlPeer::StartReroute(*engine, &h, 1);
    EXPECT_EQ(NaviEngineControlPeer::CalcId(*engine), 1);
    NaviEngineControlPeer::RoutePlan(*engine).GetStartPos(start);
    EXPECT_DOUBLE_EQ(start.wayPos.pos.x, 116.41);
}

TEST_F(NaviEngineInterfaceTest, StoppedEngineRefuses) {
    engine->Stop();
    int id = 7;
    EXPECT_EQ(engine->CalcRoute(&id, nullptr, 0), 2);
    // A refused call leaves the caller's variable alone, so 7 is still there and no id is handed
    // out.
    EXPECT_EQ(id, 7);
    EXPECT_EQ(engine->SetCalcMode(1), 2);
    _NE_VehicleInfo_t v;
    EXPECT_EQ(engine->GetVehicleInfo(&v), 2);
    EXPECT_TRUE(Queue().empty());
}

}  // namespace
}  // namespace navi

namespace navi {
namespace {

TEST_F(NaviEngineInterfaceTest, RerouteStartsFromTheNewestResult) {
    // Index 0 is the newest result and index 1 an older one. They differ only in x, 116.41 against
    // 116.4098, so the stored start shows which one was used.
    _Match_Result_t h[2];
    std::memset(h, 0, sizeof h);
    h[0].state = 1;
    h[0].vehiclePos.x = 116.41;
    h[0].vehiclePos.y = 39.91;
    h[0].speed = 12;
    h[0].angle = 80;
    h[1] = h[0];
    h[1].vehiclePos.x = 116.4098;
    int id = 0;
    // Takes id 1 first, so the reroute below has to continue the same count with 2.
    engine->CalcRoute(&id, nullptr, 0);
    ASSERT_EQ(id, 1);
    NaviEngineControlPeer::StartReroute(*engine, h, 2);
    // The reroute takes the next id and starts at the newest position.
    EXPECT_EQ(NaviEngineControlPeer::CalcId(*engine), 2);
    EXPECT_EQ(NaviEngineControlPeer::RerouteCount(*engine), 0);
    _NE_RouteNode_t start{};
    NaviEngineControlPeer::RoutePlan(*engine).GetStartPos(start);
    EXPECT_EQ(start.type, 1);
    EXPECT_DOUBLE_EQ(start.wayPos.pos.x, 116.41);
    _NE_NaviStatus_t s{};
    // Read without running a cycle: the rerouting state shows as soon as the reroute has started.
    engine->GetNaviStatus(&s);
    EXPECT_EQ(s.guideState, 2);
    EXPECT_EQ(s.guideSubState, 0);
}

}  // namespace
}  // namespace navi

namespace navi {
namespace {

_NE_RouteNode_t NodeAt(double x, double y) {
    _NE_RouteNode_t n;
    std::memset(&n, 0, sizeof n);
    n.type = 1;
    n.wayPos.pos = _NE_Pos_t{x, y};
    return n;
}

// Marker kinds of the map refreshes posted, in order.
std::vector<int> MarkerKinds(const std::vector<tamor_devkit::LogicMessage>& ms) {
    std::vector<int> kinds;
    // Other outbound types are skipped, so the comparison covers only the markers and their order.
    for (const auto& m : ms)
        if (m.record.type == kOutMapRefresh) kinds.push_back(m.record.content.refresh.kind);
    return kinds;
}

TEST_F(NaviEngineInterfaceTest, DestinationMarkersByCount) {
    // nodes, result, marker kinds posted on the caller's thread
    const struct {
        int nodes, result;
        std::vector<int> kinds;
    } cases[] = {
        {1, 1, {kRefreshDest}},
        {5, 1, {3, 4, 5, 6, kRefreshDest}},
        {6, 3, {}},
    };
    // The order of the cases matters: the refused six-node list must leave the five nodes of the
    // case before it in place, which is why 5 is expected from GetDests there.
    for (const auto& c : cases) {
        harness.Take();
        CRouteNodeArray nodes;
        for (int i = 0; i < c.nodes; ++i) {
            _NE_RouteNode_t n = NodeAt(116.4 + 0.01 * i, 39.9);
            nodes.Add(n);
        }
        EXPECT_EQ(engine->SetDests(&nodes), c.result) << c.nodes;
        const auto out = harness.Take();
        EXPECT_EQ(MarkerKinds(out), c.kinds) << c.nodes;
        if (!out.empty()) {
            // The last marker belongs to the last node, for five nodes x = 116.4 + 0.01 * 4 =
            // 116.44.
            EXPECT_DOUBLE_EQ(out.back().points.at(0).x, 116.4 + 0.01 * (c.nodes - 1));
        }
        // Nothing stored for a refused list.
        CRouteNodeArray stored;
        engine->GetDests(&stored);
        EXPECT_EQ(stored.GetSize(), c.result == 1 ? c.nodes : 5) << c.nodes;
    }
    // The start marker comes before the start is stored.
    const _NE_RouteNode_t start = NodeAt(116.39, 39.89);
    engine->SetStartPos(&start);
    EXPECT_EQ(MarkerKinds(harness.Take()), (std::vector<int>{kRefreshStart}));
    _NE_RouteNode_t back{};
    EXPECT_EQ(engine->GetStartPos(&back), 1);
    EXPECT_DOUBLE_EQ(back.wayPos.pos.x, 116.39);
}

TEST_F(NaviEngineInterfaceTest, RoadConditionSwitchIsReadForItsModesOnly) {
    // The modes add up to 47. Asking for exactly 47 reads 1, while the subsets 1 and 15 read 0
    // although their modes were switched on.
    engine->EnableRoadCondition(1 | 2 | 4 | 8 | 32, 1);
    // modes asked, value read
    const int cases[][2] = {{47, 1}, {1, 0}, {15, 0}, {0, 0}};
    for (const auto& c : cases) {
        // Starts at -1 so that a written 0 differs from a value never written.
        int on = -1;
        engine->IsRoadConditionEnabled(c[0], &on);
        EXPECT_EQ(on, c[1]) << c[0];
    }
}

TEST_F(NaviEngineInterfaceTest, BrowsingBackToTheVehicleRedrawsItOnce) {
    _Navi_Message_t msg;
    std::memset(&msg, 0, sizeof msg);
    // One cycle over this message gives the engine the position 116.4 that the redrawn marker must
    // show later.
    msg.type = kInLocation;
    msg.payload.location.changes = 4;
    msg.payload.location.hasResult = 1;
    msg.payload.location.fixed = 1;
    msg.payload.location.item = Fix(0, 1000);
    engine->PostMessage(&msg);
    engine->RunCycle();
    engine->SetBrowseStatus(1);  // unchanged from the start: nothing
    harness.Take();
    // The change from 1 to 0 posts the marker inside this call; no cycle is run before Take().
    engine->SetBrowseStatus(0);
    const auto first = harness.Take();
    ASSERT_EQ(MarkerKinds(first), (std::vector<int>{kRefreshVehicle}));
    EXPECT_DOUBLE_EQ(first[0].points.at(0).x, 116.4);
    engine->SetBrowseStatus(0);
    EXPECT_TRUE(harness.Take().empty());
    _NE_NaviStatus_t s{};
    engine->GetNaviStatus(&s);
    EXPECT_EQ(s.browseStatus, 0);
}

TEST_F(NaviEngineInterfaceTest, SettingsKeptOnTheCallersThread) {
    uint8_t settings[136];
    // Each byte gets its own value, 0 to 135, so a shifted or shortened copy would fail the
    // comparison.
    for (int i = 0; i < 136; ++i) settings[i] = static_cast<uint8_t>(i);
    engine->SetVoiceSettings(settings);
    uint8_t back[136] = {};
    engine->GetVoiceSettings(back);
    EXPECT_EQ(std::memcmp(settings, back, sizeof back), 0);

    engine->SetVehicleMatchRoad(0);
    EXPECT_EQ(engine->GetVehicleMatchRoad(), 0);
    engine->SetRecordGPSTrack(1);
    EXPECT_EQ(engine->GetRecordGPSTrack(), 1);
    // The switch is also written to the geolocation part of the engine's configuration.
    EXPECT_EQ(engine->GetConfig().geoLocation.recordResults, 1);
    engine->SetRecordGPSTrack(0);

    engine->ManualPlaySound();
    // A size of 1 also shows that none of the setters above posted a message.
    ASSERT_EQ(Queue().size(), 1u);
    EXPECT_EQ(Queue()[0].type, kInManualPlaySound);
}

TEST_F(NaviEngineInterfaceTest, TurnListCopiesRefusedWhileRerouting) {
    _NE_RouteInfo_t info;
    // A pattern that is not zero makes a write to the record visible, even one that only clears
    // it.
    std::memset(&info, 0x5A, sizeof info);
    const _NE_RouteInfo_t before = info;
    // No preference bit: out untouched.
    EXPECT_EQ(engine->GetRouteInfo(0x40, &info), 1);
    // 0x40 lies above the preference bits, yet the call answers 1, so the result alone does not
    // tell a caller that the record was filled.
    EXPECT_EQ(std::memcmp(&info, &before, sizeof info), 0);
    NaviEngineControlPeer::SetRerouting(*engine, 1);
    EXPECT_EQ(engine->GetRouteInfo(1, &info), 2);
    EXPECT_EQ(std::memcmp(&info, &before, sizeof info), 0);
    NaviEngineControlPeer::SetRerouting(*engine, 0);
    // No route yet: an empty list.
    EXPECT_EQ(engine->GetRouteInfo(1, &info), 1);
    // The 0x5A pattern is replaced by a count of 0 and null items, so there is nothing to free
    // here.
    EXPECT_EQ(info.count, 0u);
    EXPECT_EQ(info.items, nullptr);
}

TEST_F(NaviEngineInterfaceTest, NewSlotsRefuseOnceStopped) {
    engine->Stop();
    // Drops messages from before this point, so the later check sees only what the refused slots
    // post.
    harness.Take();
    CRouteNodeArray nodes;
    _NE_RouteNode_t n = NodeAt(116.4, 39.9);
    nodes.Add(n);
    _NE_RouteInfo_t info{};
    int mode = 0;
    // slot, result
    const struct {
        const char* slot;
        // The last two rows are getters that answer 0 when refused; adding 2 lets them share the
        // expected value of the others.
        int result;
    } cases[] = {
        {"SetStartPos", engine->SetStartPos(&n)},
        {"GetStartPos", engine->GetStartPos(&n)},
        {"GetCalcMode", engine->GetCalcMode(&mode)},
        {"SetDests", engine->SetDests(&nodes)},
        {"GetDests", engine->GetDests(&nodes)},
        {"CancelCalcRoute", engine->CancelCalcRoute(1)},
        {"ManualPlaySound", engine->ManualPlaySound()},
        {"GetRouteInfo", engine->GetRouteInfo(1, &info)},
        {"GetRecordGPSTrack", engine->GetRecordGPSTrack() + 2},
        {"GetVehicleMatchRoad", engine->GetVehicleMatchRoad() + 2},
    };
    for (const auto& c : cases) EXPECT_EQ(c.result, 2) << c.slot;
    // This slot has no result, so its refusal shows only in the missing vehicle marker.
    engine->SetBrowseStatus(0);
    EXPECT_TRUE(harness.Take().empty());
    EXPECT_TRUE(Queue().empty());
    // Taken all the same: no road data, so no name.
    unsigned short name[32];
    int capacity = 32;
    EXPECT_EQ(engine->GetNearestRoadByPos(116.4, 39.9, name, &capacity), 2);
}

}  // namespace
}  // namespace navi
