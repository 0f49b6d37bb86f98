// The route and guidance slots of the engine interface: what they post for
// the engine thread and what they answer on the caller's thread.
#include <cstring>

#include "engine/guidance/navi_control/src/NaviEngineFixture_test.h"

namespace navi {
namespace {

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
    EXPECT_EQ(q[2].word, 0);
}

TEST_F(NaviEngineInterfaceTest, CalcModeBits) {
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

TEST_F(NaviEngineInterfaceTest, StoppedEngineRefuses) {
    engine->Stop();
    int id = 7;
    EXPECT_EQ(engine->CalcRoute(&id, nullptr, 0), 2);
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
    engine->GetNaviStatus(&s);
    EXPECT_EQ(s.guideState, 2);
    EXPECT_EQ(s.guideSubState, 0);
}

}  // namespace
}  // namespace navi
