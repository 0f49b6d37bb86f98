// The engine thread's handling of location results while no route is
// guided: what is remembered, which markers move, the jump count and the
// vehicle information.
#include <cstring>

#include "engine/guidance/navi_control/src/NaviEngineFixture_test.h"
#include "testsupport/route/RouteBuilder.h"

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
    std::vector<tamor_devkit::LogicMessage> Feed(const _Location_Result_t& r) {
        _Navi_Message_t msg;
        std::memset(&msg, 0, sizeof msg);
        msg.type = kInLocation;
        msg.payload.location = r;
        engine->PostMessage(&msg);
        engine->RunCycle();
        return harness.Take();
    }
    static std::vector<int> Kinds(const std::vector<tamor_devkit::LogicMessage>& ms) {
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

namespace navi {
namespace {

// A fix matched on a 2 km highway main road limited to 60 km/h, guided
// along real positions, one a second for 12 s: the seconds warned.
class NaviEngineOverSpeedTest : public NaviEngineTest {
protected:
    void SetUp() override {
        MakeEngine();
        engine->StartStepped();
        route = tamor_devkit::RouteBuilder(116.30, 39.90).Step("G").Link({{2000, 0}}).Class(0).Limit(60).Build();
        NaviEngineControlPeer::GuideAlong(*engine, route.get(), 2);
        harness.Take();
    }
    void TearDown() override {
        NaviEngineControlPeer::GuideAlong(*engine, nullptr, 1);
        NaviEngineTest::TearDown();
    }
    std::vector<int> WarnSeconds(float kmh) {
        _Match_Result_t m;
        std::memset(&m, 0, sizeof m);
        m.state = 3;
        m.source = 2;
        m.shapeIdx = tamor_devkit::ShapeAt(*route, 0, 0, 0, 0);
        m.matchedSpeed = kmh / 3.6f;
        std::vector<int> at;
        for (int s = 0; s < 12; ++s) {
            NaviEngineControlPeer::CheckOverSpeed(*engine, m);
            for (const auto& msg : harness.Take()) {
                EXPECT_EQ(msg.record.content.voice.voiceType, CNaviEngineControl::kVoiceOverSpeed);
                text = msg.text;
                at.push_back(s);
            }
            Advance(1000);
        }
        return at;
    }
    tamor_devkit::RoutePtr route;
    std::string text;
};

TEST_F(NaviEngineOverSpeedTest, WarnedUnlessSwitchedOffInThePromptSettings) {
    // over-speed word of the prompt settings, km/h, seconds warned
    const struct {
        int32_t off;
        float kmh;
        std::vector<int> warned;
    } cases[] = {{0, 70.5f, {5}}, {1, 70.5f, {}}, {0, 25.0f, {}}};
    for (const auto& c : cases) {
        int32_t settings[34] = {};
        settings[3] = c.off;
        engine->SetVoiceSettings(settings);
        EXPECT_EQ(WarnSeconds(c.kmh), c.warned) << c.off << " " << c.kmh;
        Advance(200000);  // past any gap between warnings
    }
    // "over the limit", the limit spoken as a distance of limit × 1,000.
    _tamor_vi::CVString tokens;
    for (int code : {28, 113, 155}) CRGVCContainer::AppendVoiceCode(tokens, code);
    CRGVCContainer::AppendDistance(tokens, 60000);
    CRGVCContainer::AppendVoiceCode(tokens, CNaviEngineControl::kPromptEndCode);
    CRGVCContainer codes;
    unsigned short* expected = nullptr;
    int length = 0;
    ASSERT_EQ(codes.GetVoice(1, tokens, &expected, &length), 1);
    EXPECT_EQ(text, NWideToUtf8(expected));
    NFree(expected);
}

}  // namespace
}  // namespace navi
