// The engine thread's handling of location results while no route is
// guided: what is remembered, which markers move, the jump count and the
// vehicle information.
#include <cstring>

#include "engine/guidance/navi_control/src/NaviEngineFixture_test.h"

namespace navi {
namespace {

class NaviEngineLocationTest : public NaviEngineTest {
protected:
    void SetUp() override {
        MakeEngine();
        engine->StartStepped();
        harness.Take();
    }
    // A usable GPS result at (116.4 + dx, 39.9).
    static _Location_Result_t Result(double dx) {
        _Location_Result_t r;
        std::memset(&r, 0, sizeof r);
        r.changes = 4;
        r.hasResult = 1;
        r.fixed = 1;
        r.item = Fix(dx, 1000);
        r.fixWeight = 1.0;
        return r;
    }
    std::vector<tamor_test::LogicMessage> Feed(const _Location_Result_t& r) {
        _Navi_Message_t msg;
        std::memset(&msg, 0, sizeof msg);
        msg.type = kInLocation;
        msg.payload.location = r;
        engine->PostMessage(&msg);
        engine->RunCycle();
        return harness.Take();
    }
    static std::vector<int> Kinds(const std::vector<tamor_test::LogicMessage>& ms) {
        std::vector<int> kinds;
        for (const auto& m : ms)
            kinds.push_back(m.record.type == kOutMapRefresh ? m.record.content.refresh.kind : -m.record.type);
        return kinds;
    }
};

TEST_F(NaviEngineLocationTest, FirstResultPlacesTheStartAndTheVehicle) {
    const auto out = Feed(Result(0));
    ASSERT_EQ(Kinds(out), (std::vector<int>{kRefreshStart, kRefreshVehicle}));
    ASSERT_EQ(out[1].points.size(), 1u);
    EXPECT_DOUBLE_EQ(out[1].points[0].x, 116.4);
    EXPECT_EQ(out[1].record.content.refresh.absShapeIdx, -1);
    EXPECT_FLOAT_EQ(out[1].record.content.refresh.angle, 90.0f);
    _NE_VehicleInfo_t v;
    engine->GetVehicleInfo(&v);
    EXPECT_DOUBLE_EQ(v.gpsPos.x, 116.4);
    EXPECT_FLOAT_EQ(v.gpsSpeed, 10.0f);
    EXPECT_EQ(v.onRoute, 0);
    // The start is placed once: the next result only moves the vehicle.
    EXPECT_EQ(Kinds(Feed(Result(0.0001))), (std::vector<int>{kRefreshVehicle}));
}

TEST_F(NaviEngineLocationTest, IdenticalAndUnusableResults) {
    const _Location_Result_t r = Result(0);
    Feed(r);
    EXPECT_TRUE(Feed(r).empty());
    _Location_Result_t unfixed = Result(0.001);
    unfixed.fixed = 0;
    EXPECT_TRUE(Feed(unfixed).empty());
    EXPECT_EQ(engine->IsGPSNotFixed(), 1);  // remembered all the same
    _Location_Result_t unchanged = Result(0.002);
    unchanged.changes = 1;
    EXPECT_TRUE(Feed(unchanged).empty());
}

TEST_F(NaviEngineLocationTest, WhileReroutingOnlyTheMarkerMoves) {
    NaviEngineControlPeer::SetRerouting(*engine, 1);
    const auto out = Feed(Result(0));
    // No start marker, no matching: the raw position.
    ASSERT_EQ(Kinds(out), (std::vector<int>{kRefreshVehicle}));
    EXPECT_DOUBLE_EQ(out[0].points[0].x, 116.4);
    _Location_Result_t near0 = Result(0.01);
    near0.item.x = 0.05;  // not above 0.1: remembered only
    EXPECT_TRUE(Feed(near0).empty());
}

TEST_F(NaviEngineLocationTest, JumpCountsAgainstTheThreshold) {
    // The first refresh with a fixed previous result counts a jump; 0.05
    // degrees over a threshold of 0.04 counts one more; 0.01 none.
    Feed(Result(0));
    Feed(Result(0.00001));
    const int first = NaviEngineControlPeer::JumpCount(*engine);
    EXPECT_EQ(first, 1);
    Feed(Result(0.05));
    Feed(Result(0.05001));
    EXPECT_EQ(NaviEngineControlPeer::JumpCount(*engine), 2);
    Feed(Result(0.06));
    Feed(Result(0.06001));
    EXPECT_EQ(NaviEngineControlPeer::JumpCount(*engine), 2);
}

}  // namespace
}  // namespace navi
