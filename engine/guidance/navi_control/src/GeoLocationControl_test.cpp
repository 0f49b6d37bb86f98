// The geolocation thread's work, stepped on the manual clock: when it runs,
// what it posts, and the GPS state machine with the engine's answers to it
// (outbound type 5 and the GPS prompts).
#include <cstring>
#include <string>
#include <vector>

#include "engine/guidance/navi_control/src/NaviEngineFixture_test.h"
#include "engine/guidance/route_plan/Route.h"
#include "engine/guidance/util/NaviMem.h"
#include "engine/guidance/util/NaviText.h"

namespace navi {
namespace {

class GeoLocationControlTest : public NaviEngineTest {
protected:
    void SetUp() override {
        MakeEngine();
        engine->StartStepped();
        geo = &engine->GetGeoControl();
    }
    // The inbound messages the geolocation cycle posted, taken from the
    // engine's queue (which the engine cycle then handles).
    std::vector<_Navi_Message_t> Cycle() {
        geo->RunCycle();
        std::vector<_Navi_Message_t> posted = NaviEngineControlPeer::InQueue(*engine);
        engine->RunCycle();
        return posted;
    }
    // "7" a position, "10/k" a fix state of kind k.
    static std::string Describe(const std::vector<_Navi_Message_t>& q) {
        std::string s;
        for (const _Navi_Message_t& m : q) {
            if (!s.empty()) s += " ";
            s += std::to_string(m.type);
            if (m.type == kInGPSFixState) s += "/" + std::to_string(m.payload.gpsState.kind);
        }
        return s;
    }
    // The text GetVoice makes of a code and the closing code.
    std::string PromptText(int code) { return NaviEngineTest::PromptText({code}); }
    // The handled outbound messages: "5 fixed" / "5 lost" / "2 <voice type> <text>".
    std::vector<std::string> Outbound() {
        std::vector<std::string> out;
        for (const tamor_devkit::LogicMessage& m : harness.Take()) {
            // The markers the engine thread draws for each position are
            // checked with the location handling.
            if (m.record.type == kOutMapRefresh) continue;
            if (m.record.type == kOutGPSState)
                out.push_back(std::string("5 ") + (m.record.content.gps.fixed ? "fixed" : "lost") +
                              (m.record.content.gps.fixed + m.record.content.gps.lost == 1 ? "" : " both"));
            else if (m.record.type == kOutVoice)
                out.push_back("2 " + std::to_string(m.record.content.voice.voiceType) + " " + m.text);
            else
                out.push_back(std::to_string(m.record.type));
        }
        return out;
    }

    CGeoLocationControl* geo = nullptr;
};

TEST_F(GeoLocationControlTest, BeforeTheFirstLocateModeItRunsOnlyWhenWoken) {
    EXPECT_EQ(geo->GetPeriodMs(), -1);
    const _GPS_Item_t fix = Fix();
    EXPECT_EQ(geo->TriggerGPSPosChange(&fix), 1);
    // The fix woke it: the wait returns at once.
    EXPECT_EQ(geo->WaitForWake(), CNEvent::kWaitSignaled);
    // mode, the period then
    const int cases[][2] = {{2, 200}, {4, 1000}, {7, 1000}, {1, 1000}, {3, 1000}};
    for (const auto& c : cases) {
        geo->SetLocateMode(c[0]);
        EXPECT_EQ(geo->GetPeriodMs(), c[1]) << c[0];
    }
    EXPECT_EQ(geo->WaitForWake(), CNEvent::kWaitSignaled);
}

TEST_F(GeoLocationControlTest, ProcessingStartsWithAFixInGPSModeAndCanBeSwitched) {
    engine->SetLocateMode(1);
    EXPECT_EQ(Describe(Cycle()), "");
    EXPECT_EQ(geo->IsIdle(), 1);
    const _GPS_Item_t fix = Fix();
    engine->TriggerGPSPosChange(&fix);
    EXPECT_EQ(Describe(Cycle()), "7 10/2");
    EXPECT_EQ(geo->IsIdle(), 0);
    geo->ProcessingOff();
    const _GPS_Item_t next = Fix(0.001);
    engine->TriggerGPSPosChange(&next);
    geo->ProcessingOff();
    EXPECT_EQ(Describe(Cycle()), "");
    EXPECT_EQ(geo->IsIdle(), 1);
    geo->ProcessingOn();
    EXPECT_EQ(Describe(Cycle()), "7");
    EXPECT_EQ(engine->IsGPSNotFixed(), 0);
}

TEST_F(GeoLocationControlTest, LocationRefusedWhenNotEnabled) {
    TearDown();
    harness.FillInitParam(&param, "");
    param.locationEnabled = 0;
    engine = static_cast<CNaviEngineControl*>(CNaviEngineGuidanceIF::Create(&param));
    harness.SetEngine(engine);
    const _GPS_Item_t fix = Fix();
    uint8_t stars[208] = {1};
    EXPECT_EQ(engine->GetGeoControl().TriggerGPSPosChange(&fix), 2);
    EXPECT_EQ(engine->GetGeoControl().TriggerGPSStarChange(stars), 2);
    // The interface still answers 1.
    EXPECT_EQ(engine->TriggerGPSPosChange(&fix), 1);
    EXPECT_EQ(engine->GetGeoControl().HasGPSFix(), 0);
}

TEST_F(GeoLocationControlTest, FirstFixIsPostedAndNeverSpoken) {
    engine->SetLocateMode(1);
    engine->GetRouteGuide().SetGuideStatus(2, 0);
    const _GPS_Item_t fix = Fix();
    engine->TriggerGPSPosChange(&fix);
    const std::vector<_Navi_Message_t> posted = Cycle();
    ASSERT_EQ(Describe(posted), "7 10/2");
    EXPECT_EQ(posted[1].payload.gpsState.hasResult, 1);
    EXPECT_EQ(Outbound(), std::vector<std::string>{"5 fixed"});
    EXPECT_EQ(geo->GetGPSState(nullptr), CGeoLocationControl::kStateFixed);
}

TEST_F(GeoLocationControlTest, AResultLikeTheLastPostedIsNotPostedButDrivesTheStateMachine) {
    engine->SetLocateMode(1);
    const _GPS_Item_t fix = Fix();
    engine->TriggerGPSPosChange(&fix);
    EXPECT_EQ(Describe(Cycle()), "7 10/2");
    Advance(5000);
    EXPECT_EQ(Describe(Cycle()), "");
    Advance(5001);
    EXPECT_EQ(Describe(Cycle()), "10/4");
    EXPECT_EQ(Outbound(), (std::vector<std::string>{"5 fixed", "5 lost"}));
    // Lost stays lost without repeating.
    Advance(30000);
    EXPECT_EQ(Describe(Cycle()), "");
}

TEST_F(GeoLocationControlTest, ALossSoonAfterAChangeWaitsTenSecondsFromTheChange) {
    engine->SetLocateMode(1);
    // A fix already 5 s old when it arrives: the first fix is the change.
    // (The tick count starts at 1,000 in a process: well past that first.)
    Advance(60000);
    geo->StartStepped();
    const uint32_t arrival = NGetTickCount();
    const _GPS_Item_t fix = Fix(0, arrival - 5000);
    engine->TriggerGPSPosChange(&fix);
    EXPECT_EQ(Describe(Cycle()), "7 10/2");
    // ms after the first fix, the messages of that turn
    const struct {
        uint32_t at;
        const char* posted;
    } turns[] = {
        {5000, ""},   // lost for 10,000 ms: not yet lost
        {5001, ""},   // lost for 10,001 ms, 5,001 ms after the change
        {9000, ""},   // still within 10 s of the change
        {10000, ""},  // exactly 10 s: not more
        {10001, "10/4"},
    };
    for (const auto& t : turns) {
        Advance(arrival + t.at - NGetTickCount());
        EXPECT_EQ(Describe(Cycle()), t.posted) << t.at;
    }
}

TEST_F(GeoLocationControlTest, LossAndRegainAreSpokenWhileGuiding) {
    engine->SetLocateMode(1);
    engine->GetRouteGuide().SetGuideStatus(2, 0);
    _Match_Result_t match{};
    match.matchedPos.x = 116.5;
    match.matchedPos.y = 39.8;
    match.routeDist = 1234;
    NaviEngineControlPeer::SetLastMatch(*engine, match);
    const _GPS_Item_t fix = Fix();
    engine->TriggerGPSPosChange(&fix);
    Cycle();
    Advance(10001);
    EXPECT_EQ(Describe(Cycle()), "10/4");
    Advance(3000);
    const _GPS_Item_t back = Fix(0.002);
    engine->TriggerGPSPosChange(&back);
    const std::vector<_Navi_Message_t> posted = Cycle();
    ASSERT_EQ(Describe(posted), "7 10/3");
    EXPECT_EQ(posted[1].payload.gpsState.hasResult, 1);
    EXPECT_EQ(Outbound(), (std::vector<std::string>{"5 fixed", "5 lost", "2 17 " + PromptText(23), "5 fixed",
                                                    "2 17 " + PromptText(22)}));
    EXPECT_EQ(geo->GetGPSState(nullptr), CGeoLocationControl::kStateFixed);
}

TEST_F(GeoLocationControlTest, EnginePromptsCarryTheLastMatch) {
    _Match_Result_t match{};
    match.matchedPos.x = 116.5;
    match.matchedPos.y = 39.8;
    match.routeDist = 1234;
    NaviEngineControlPeer::SetLastMatch(*engine, match);
    engine->GetRouteGuide().SetGuideStatus(2, 0);
    _Navi_Message_t lost{};
    lost.type = kInGPSFixState;
    lost.payload.gpsState.kind = kGPSFixLost;
    lost.payload.gpsState.hasResult = 3;
    engine->PostMessage(&lost);
    engine->RunCycle();
    const std::vector<tamor_devkit::LogicMessage> got = harness.Take();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].record.content.gps.hasResult, 3);
    EXPECT_LT(got[0].record.id, got[1].record.id);
    const _NE_Voice_MessageContent_t& v = got[1].record.content.voice;
    EXPECT_EQ(v.voiceType, 17);
    EXPECT_EQ(v.voiceMode, 1);
    double x = 0, y = 0;
    std::memcpy(&x, &v.attributes[0], sizeof x);
    std::memcpy(&y, &v.attributes[2], sizeof y);
    EXPECT_EQ(x, 116.5);
    EXPECT_EQ(y, 39.8);
    EXPECT_EQ(v.attributes[4], 1234);
    EXPECT_EQ(v.attributes[5], 0);
    EXPECT_EQ(v.attributes[6], 9);
    EXPECT_EQ(v.tick, NGetTickCount());
    EXPECT_EQ(got[1].text, PromptText(23));
    // An empty token string says nothing; an unknown fix-state kind neither.
    engine->PostPrompt(_tamor_vi::CVString(), 17);
    lost.payload.gpsState.kind = 5;
    engine->PostMessage(&lost);
    engine->RunCycle();
    EXPECT_TRUE(harness.Take().empty());
}

TEST_F(GeoLocationControlTest, TheRouteCopyIsTheControlsOwn) {
    CRoute* route = NNew(CRoute, 1);
    ASSERT_NE(route, nullptr);
    EXPECT_EQ(geo->SetRoute(route, 20), 1);
    NDelete(route);
    // The copy outlives the caller's route; null clears it.
    EXPECT_EQ(geo->SetRoute(nullptr, 0), 1);
}

}  // namespace
}  // namespace navi
