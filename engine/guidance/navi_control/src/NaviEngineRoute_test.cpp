// The engine thread's route handlers on generated offline data, stepped on
// the manual clock: calculation, route-plan results by status, the turn
// list, selection, removal, start and stop of guidance, and the route
// demo's arrival.
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/guidance/navi_control/src/NaviEngineFixture_test.h"
#include "engine/guidance/route_plan/Route.h"
#include "engine/guidance/util/NaviGeo.h"
#include "testsupport/route/OfflineTrip.h"
#include "testsupport/route/RouteDataFixture.h"
#include "vi/vos/vbase/VCMMap.h"

namespace navi {
namespace {

// Each test gets a fresh engine, while the generated route data is written once per suite and
// shared. The engine is stepped by hand: a call such as SelectRoute or PostMessage shows its
// result only after RunCycle, and harness.Take hands over what was posted since the last Take.
// Tests therefore call Take after their preparation, so that later expectations see only the
// messages of the step under test.
class NaviEngineRouteTest : public NaviEngineTest {
protected:
    // googletest runs this for the suite of the derived drive fixture too, as it inherits the
    // function, so the data directory is created and deleted once for either suite.
    static void SetUpTestSuite() {
        _tamor_vi::CVCMMap::LoadCodePageTables();
        data = new tamor_test::RouteDataDir;
        ASSERT_TRUE(data->WriteGenerated("tiny"));
    }
    static void TearDownTestSuite() {
        delete data;
        // The pointer is shared with the derived fixture, whose suite sets it up anew; clearing it
        // keeps a stale address from surviving between the two.
        data = nullptr;
    }
    void SetUp() override {
        harness.FillInitParam(&param, data->Path());
        const std::vector<unsigned short> names = tamor_datagen::RouteDataNameTable();
        // Copies as many bytes as the parameter's array holds, so the name table has to be at
        // least that long.
        std::memcpy(param.districtFolders, names.data(), sizeof param.districtFolders);
        // The tests need members of the concrete engine beyond the interface. A null from Create
        // stays null through the cast, so the assertion below still catches it.
        engine = static_cast<CNaviEngineControl*>(CNaviEngineGuidanceIF::Create(&param));
        ASSERT_NE(engine, nullptr);
        harness.SetEngine(engine);
        engine->StartStepped();
    }

    // x is the longitude and y the latitude, in degrees; whatever is not set here stays zero.
    static _NE_RouteNode_t NodeAt(double x, double y) {
        _NE_RouteNode_t n;
        std::memset(&n, 0, sizeof n);
        n.type = 1;
        n.wayPos.pos = _NE_Pos_t{x, y};
        return n;
    }
    // Start, destination, preferences and one calculation, handled; what
    // the engine posted meanwhile.
    std::vector<tamor_devkit::LogicMessage> Plan(int bits) {
        // Start, destination and preferences have to be in place before CalcRoute. bits is a mask
        // with one bit per preference, so 3 asks for the routes of bits 1 and 2. One RunCycle is
        // enough to carry the calculation through to its results.
        const _NE_RouteNode_t start = NodeAt(kFromX, kFromY);
        engine->SetStartPos(&start);
        CRouteNodeArray dests;
        _NE_RouteNode_t dest = NodeAt(kToX, kToY);
        dests.Add(dest);
        engine->SetDests(&dests);
        engine->SetCalcMode(bits);
        int id = 0;
        const _NE_CalcRouteTime_t time{1, 9, 0};
        engine->CalcRoute(&id, &time, 0);
        engine->RunCycle();
        return harness.Take();
    }
    // A planned, selected route of preference 1 guided in locate mode.
    void Guide(int locateMode) {
        // Selecting, setting the locate mode and starting are handled together in one cycle. The
        // final Take discards the messages of the preparation, so a test begins with an empty
        // list.
        Plan(1);
        engine->SelectRoute(1);
        engine->SetLocateMode(locateMode);
        engine->StartRouteGuide();
        engine->RunCycle();
        harness.Take();
    }
    // Puts a made-up planner result into the engine's queue without planning anything. The planner
    // keeps the routes an earlier Plan gave it, and those are what the handler finds when it looks
    // up the result's preference bit.
    std::vector<tamor_devkit::LogicMessage> Handle(const _RP_RouteResult_t& r) {
        _Navi_Message_t msg;
        std::memset(&msg, 0, sizeof msg);
        msg.type = kInRouteResult;
        msg.payload.result = r;
        engine->PostMessage(&msg);
        engine->RunCycle();
        return harness.Take();
    }
    static _RP_RouteResult_t Result(uint32_t status, int async = 0, int refresh = 0, uint32_t bit = 1) {
        _RP_RouteResult_t r;
        std::memset(&r, 0, sizeof r);
        r.calcMode = bit;
        r.status = status;
        r.async = async;
        r.trafficRefresh = refresh;
        return r;
    }
    // "1/e" event e, "2/v" a prompt of voice type v, "3" status, "4/k" a
    // map refresh of kind k, other types by number.
    static std::string Describe(const std::vector<tamor_devkit::LogicMessage>& ms) {
        // The separator goes in front of each entry but the first, so no messages give an empty
        // string, which tests use to expect silence. A prompt of type 24 followed by a route line
        // and a status reads "2/24 4/1 3".
        std::string s;
        for (const auto& m : ms) {
            if (!s.empty()) s += " ";
            const _NE_OutMessage_t& r = m.record;
            s += std::to_string(r.type);
            if (r.type == kOutEvent) s += "/" + std::to_string(r.content.event.event);
            if (r.type == kOutVoice) s += "/" + std::to_string(r.content.voice.voiceType);
            if (r.type == kOutMapRefresh) s += "/" + std::to_string(r.content.refresh.kind);
        }
        return s;
    }
    static std::vector<std::string> Prompts(const std::vector<tamor_devkit::LogicMessage>& ms) {
        std::vector<std::string> texts;
        for (const auto& m : ms)
            if (m.record.type == kOutVoice) texts.push_back(m.text);
        return texts;
    }
    _NE_NaviStatus_t Status() {
        _NE_NaviStatus_t s{};
        engine->GetNaviStatus(&s);
        return s;
    }
    // Stays null unless the planner fills it in, so tests assert on it before use. The route
    // remains the planner's; the tests compare the pointer or read through it but do not delete
    // it.
    CRoute* RouteOf(uint32_t bit) {
        CRoute* route = nullptr;
        NaviEngineControlPeer::RoutePlan(*engine).GetRoute(bit, &route);
        return route;
    }

    // The destination lies 0.029 degrees east and north of the start, roughly 2.5 km by 3.2 km.
    // Both must be inside the generated region, or planning finds nothing.
    static constexpr double kFromX = 115.001, kFromY = 39.001, kToX = 115.03, kToY = 39.03;
    static tamor_test::RouteDataDir* data;
};

tamor_test::RouteDataDir* NaviEngineRouteTest::data = nullptr;

// Both rows run on one engine, which is why each ends by removing its route. In the second row the
// group "4/1 4/2 4/7 6" appears twice, once per route, while the closing event 1/2 still comes
// only once.
TEST_F(NaviEngineRouteTest, CalculationPostsMarkersThenEachResultInOrder) {
    // preferences, what is posted (the first two markers on the caller's
    // thread; after each route line the markers move to where the planner
    // put start and destination on the road), result prompts
    const struct {
        int bits;
        const char* posted;
        int prompts;
    } cases[] = {
        {1, "4/2 4/7 1/1 4/2 4/7 2/24 4/1 4/2 4/7 6 1/2", 1},
        // Two routes to choose from: no prompt for either.
        {3, "4/2 4/7 1/1 4/2 4/7 4/1 4/2 4/7 6 4/1 4/2 4/7 6 1/2", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bits);
        const auto out = Plan(c.bits);
        EXPECT_EQ(Describe(out), c.posted);
        EXPECT_EQ(Prompts(out).size(), static_cast<std::size_t>(c.prompts));
        for (const auto& m : out) {
            if (m.record.type == kOutRouteResult) {
                EXPECT_EQ(m.record.content.result.status, 0u);
            }
            if (m.record.type != kOutMapRefresh || m.record.content.refresh.kind != kRefreshRouteLine) continue;
            // The line is every shape point of the route, in order.
            CRoute* route = RouteOf(static_cast<uint32_t>(m.record.content.refresh.route));
            ASSERT_NE(route, nullptr);
            EXPECT_GE(m.points.size(), 2u);
            _NE_Pos_t first{0, 0};
            route->GetLeg(0)->GetStep(0)->GetLink(0)->GetShapePoint(0, first);
            EXPECT_DOUBLE_EQ(m.points.front().x, first.x);
        }
        // Without this the next row would start with routes still planned, and the messages of the
        // removal would mix into its list.
        engine->RemoveRoute();
        engine->RunCycle();
        harness.Take();
    }
    // The single route's prompt names its length and time.
    const auto out = Plan(1);
    // The expected sentence is built from the route itself with the same voice codes, so the check
    // does not depend on the generated road lengths. The order of the appended tokens is the order
    // of the spoken words.
    CRoute* route = RouteOf(1);
    ASSERT_NE(route, nullptr);
    int dist = 0, minutes = 0;
    // Length and time are rounded before they become tokens, because the prompt speaks rounded
    // values; the raw ones would give another text.
    CNaviUtility::RoundDistance(static_cast<unsigned>(route->GetLength()), &dist);
    CNaviUtility::RoundDuration(static_cast<int>(route->GetDuration()), &minutes);
    _tamor_vi::CVString tokens;
    CRGVCContainer::AppendVoiceCode(tokens, 1);
    CRGVCContainer::AppendVoiceCode(tokens, 113);
    CRGVCContainer::AppendVoiceCode(tokens, 86);
    CRGVCContainer::AppendTotalDistance(tokens, static_cast<unsigned>(dist));
    CRGVCContainer::AppendVoiceCode(tokens, 113);
    CRGVCContainer::AppendVoiceCode(tokens, 89);
    CRGVCContainer::AppendDuration(tokens, static_cast<unsigned>(minutes));
    CRGVCContainer::AppendVoiceCode(tokens, CNaviEngineControl::kPromptEndCode);
    CRGVCContainer codes;
    unsigned short* text = nullptr;
    int length = 0;
    ASSERT_EQ(codes.GetVoice(1, tokens, &text, &length), 1);
    ASSERT_EQ(Prompts(out).size(), 1u);
    EXPECT_EQ(Prompts(out)[0], NWideToUtf8(text));
    // GetVoice hands over a buffer that the caller frees with NFree, so this comes after the last
    // comparison that reads it.
    NFree(text);
}

// Bits 1 and 2 are planned. The mask 0x06 asks for 2 and 4, so the list must be that of route 2,
// the same as for 0x02 alone. Every item is then checked against the planner's own item.
TEST_F(NaviEngineRouteTest, TurnListOfTheLowestPreferenceAsked) {
    Plan(3);
    _NE_RouteInfo_t both{}, second{};
    ASSERT_EQ(engine->GetRouteInfo(0x06, &both), 1);
    ASSERT_EQ(engine->GetRouteInfo(0x02, &second), 1);
    CRoute* route = RouteOf(2);
    ASSERT_NE(route, nullptr);
    uint32_t count = 0;
    route->GetRouteInfoCount(count);
    ASSERT_GT(count, 1u);
    EXPECT_EQ(both.count, count);
    int total = 0;
    CNaviUtility::RoundDistance(static_cast<unsigned>(route->GetLength()), &total);
    // The total is the rounded route length, whereas the single items further down carry the
    // planner's lengths unrounded.
    EXPECT_EQ(both.totalLength, static_cast<uint32_t>(total));
    ASSERT_NE(both.items, nullptr);
    ASSERT_NE(both.items, second.items);  // a copy each
    // Compares raw bytes, any padding included, so two lists pass only if they are filled in the
    // same way throughout.
    EXPECT_EQ(std::memcmp(both.items, second.items, count * sizeof(_NE_RouteInfoItem_t)), 0);
    for (uint32_t i = 0; i < count; ++i) {
        _RP_RouteInfoItem_t item{};
        route->GetRouteInfoItem(static_cast<int>(i), item);
        // The kind is derived again from the planner's flags and turn code; for example flags 0x1
        // with turn code 9 give 11.
        EXPECT_EQ(both.items[i].kind,
                  NE_RouteInfoKind(static_cast<uint32_t>(item.flags), static_cast<unsigned>(item.turnCode)));
        EXPECT_EQ(both.items[i].length, item.length);
        EXPECT_EQ(both.items[i].shapeIndex, item.absShapeIdx);
    }
    // Each list owns its items and is released by itself. Releasing also clears the pointer and
    // the count, which the checks below rely on.
    CNaviEngineGuidanceIF::ReleaseRouteInfo(&both);
    CNaviEngineGuidanceIF::ReleaseRouteInfo(&second);
    EXPECT_EQ(both.items, nullptr);
    EXPECT_EQ(both.count, 0u);
}

// The rows run one after another on the same engine and plan, so a row sees what earlier ones left
// behind. Status 6 shows which fields decide: silent as a refresh, silent without a preference
// bit, and fully reported as a plain failure of bit 1.
TEST_F(NaviEngineRouteTest, ResultsByStatus) {
    Plan(1);
    // status, asynchronous, road-condition refresh, route bit, what is posted
    const struct {
        uint32_t status;
        int async, refresh;
        uint32_t bit;
        const char* posted;
    } cases[] = {
        {kRouteStatusChoose, 0, 0, 1, "6"},
        {kRouteStatusCancelled, 0, 0, 1, "4/11"},
        {kRouteStatusCancelled, 0, 1, 1, ""},
        // A refresh that failed says nothing.
        {6, 0, 1, 1, ""},
        {kRouteStatusNetwork, 0, 1, 1, ""},
        {kRouteStatusNetwork, 1, 1, 1, ""},
        // A refresh reply for a route without traffic: nothing to draw.
        {kRouteStatusNoShape, 0, 1, 1, ""},
        // No preference: ignored.
        {6, 0, 0, 0, ""},
        // A failure of the one preference asked: result, cleared line,
        // failure prompt, guidance status.
        {6, 0, 0, 1, "6 4/11 2/24 3"},
        {kRouteStatusNetwork, 0, 0, 1, "6 4/11 2/24 3"},
    };
    for (const auto& c : cases) {
        const auto out = Handle(Result(c.status, c.async, c.refresh, c.bit));
        EXPECT_EQ(Describe(out), c.posted) << std::hex << c.status << " async " << c.async << " refresh " << c.refresh;
        // Rows without a prompt pass through this loop unchecked, as their expected string already
        // rules a prompt out. A failed first calculation speaks code 2, unlike a failed reroute,
        // which speaks code 5.
        for (const std::string& text : Prompts(out)) EXPECT_EQ(text, PromptText({2}));
    }
}

// Here the failure comes from the planner itself instead of an injected result. After the markers
// the same four messages "6 4/11 2/24 3" follow as for an injected failure, and the calculation
// still closes with event 1/2.
TEST_F(NaviEngineRouteTest, EmptyCalculationIsReportedAsMissingData) {
    // Outside the generated region nothing is found to plan on.
    const _NE_RouteNode_t start = NodeAt(10.0, 10.0);
    engine->SetStartPos(&start);
    CRouteNodeArray dests;
    _NE_RouteNode_t dest = NodeAt(10.1, 10.1);
    dests.Add(dest);
    engine->SetDests(&dests);
    engine->SetCalcMode(1);
    int id = 0;
    // A null time is accepted; Plan passes a filled one instead.
    engine->CalcRoute(&id, nullptr, 0);
    engine->RunCycle();
    const auto out = harness.Take();
    EXPECT_EQ(Describe(out), "4/2 4/7 1/1 4/2 4/7 6 4/11 2/24 3 1/2");
    for (const auto& m : out)
        if (m.record.type == kOutRouteResult) {
            EXPECT_EQ(m.record.content.result.status, 0x80000010u);
        }
    EXPECT_EQ(Prompts(out), (std::vector<std::string>{PromptText({2})}));
}

// A refused selection posts the same event 1/4 as a successful one, so the messages alone cannot
// tell them apart; the current route does. It also shows that planning by itself selects nothing:
// the current route is null until SelectRoute(1) is handled.
TEST_F(NaviEngineRouteTest, SelectionChangesNothingWhenThePlannerRefuses) {
    Plan(1);
    engine->SelectRoute(4);  // never calculated
    engine->RunCycle();
    EXPECT_EQ(Describe(harness.Take()), "1/4");
    EXPECT_EQ(NaviEngineControlPeer::RouteMode(*engine), 1);
    EXPECT_EQ(NaviEngineControlPeer::CurrentRoute(*engine), nullptr);
    engine->SelectRoute(1);
    engine->RunCycle();
    EXPECT_EQ(Describe(harness.Take()), "1/4");
    EXPECT_EQ(NaviEngineControlPeer::CurrentRoute(*engine), RouteOf(1));
    engine->RemoveRoute();
    engine->RunCycle();
    EXPECT_EQ(Describe(harness.Take()), "4/11 1/3");
    EXPECT_EQ(NaviEngineControlPeer::RouteMode(*engine), 0);
    EXPECT_EQ(NaviEngineControlPeer::CurrentRoute(*engine), nullptr);
    // Nothing to guide along now.
    engine->StartRouteGuide();
    engine->RunCycle();
    EXPECT_TRUE(harness.Take().empty());
}

// The locate mode set before the start decides the guide state: 2 along real positions, 3 for the
// demo. Each row plans again, because stopping in mode 1 clears the route line.
TEST_F(NaviEngineRouteTest, StartAndStopOfGuidanceByLocateMode) {
    // locate mode, guide state, start prompt, what start posts, stop prompt,
    // what stop posts
    const struct {
        int mode, state, startCode;
        const char* started;
        int stopCode;
        const char* stopped;
    } cases[] = {
        {1, 2, 14, "2/23 3 1/5", 15, "2/23 4/11 3 1/6"},
        // The demo car goes back to the start when stopped.
        {2, 3, 12, "2/23 3 1/5", 13, "4/8 2/23 3 1/6"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        Plan(1);
        engine->SelectRoute(1);
        engine->SetLocateMode(c.mode);
        // Handles selection and locate mode on their own, so that the list taken after
        // StartRouteGuide holds nothing but the start's messages.
        engine->RunCycle();
        harness.Take();
        engine->StartRouteGuide();
        engine->RunCycle();
        auto out = harness.Take();
        EXPECT_EQ(Describe(out), c.started);
        EXPECT_EQ(Prompts(out), (std::vector<std::string>{PromptText({c.startCode})}));
        EXPECT_EQ(Status().guideState, c.state);
        EXPECT_EQ(Status().guideSubState, 1);
        engine->StopRouteGuide();
        engine->RunCycle();
        out = harness.Take();
        EXPECT_EQ(Describe(out), c.stopped);
        EXPECT_EQ(Prompts(out), (std::vector<std::string>{PromptText({c.stopCode})}));
        EXPECT_EQ(Status().guideState, 1);
        // Stopping the demo also puts the locate mode back to 1. The vehicle refresh 4/8 is the
        // first message of the stop, hence index 0, and it places the car on the route's start
        // node.
        if (c.mode == 2) {
            EXPECT_DOUBLE_EQ(out[0].points.at(0).x, RouteOf(1)->GetStartNode()->wayPos.pos.x);
            int mode = 0;
            engine->GetLocateMode(&mode);
            EXPECT_EQ(mode, 1);
        }
    }
}

// The route from the first Plan stands in for the new one: the rerouting flag is set by hand and a
// successful asynchronous result for bit 1 is injected. Guide sub-state 3 then marks guidance
// after a reroute, where an ordinary start gives 1.
TEST_F(NaviEngineRouteTest, AsynchronousSuccessGuidesTheNewRouteFromTheLastFix) {
    Guide(1);
    const _GPS_Item_t fix = Fix(0, NGetTickCount());
    engine->TriggerGPSPosChange(&fix);
    ASSERT_EQ(engine->GetGeoControl().HasGPSFix(), 1);
    NaviEngineControlPeer::SetRerouting(*engine, 1);
    const auto out = Handle(Result(kRouteStatusOk, 1));
    // Prompt, line, status, result: no markers for a reroute.
    EXPECT_EQ(Describe(out), "2/24 4/1 3 6");
    EXPECT_EQ(Prompts(out), (std::vector<std::string>{PromptText({4})}));
    const _NE_NaviStatus_t s = Status();
    EXPECT_EQ(s.guideState, 2);
    EXPECT_EQ(s.guideSubState, 3);
    EXPECT_EQ(NaviEngineControlPeer::CurrentRoute(*engine), RouteOf(1));
    _GPS_Item_t again{};
    ASSERT_EQ(engine->GetGeoControl().GetLastGPSFix(&again), 1);
    // The stored fix comes back shifted by 1e-7 degrees, about a centimetre, which shows that the
    // engine fed the last fix in again instead of merely leaving it there.
    EXPECT_DOUBLE_EQ(again.x, fix.x + 1e-7);
    // Index 3 is the "6" at the end of the message string expected above.
    EXPECT_EQ(out[3].record.content.result.async, 1);
}

// The waits add up: the second failure comes 1,799,999 ms after the first and is still retried,
// and one more millisecond makes 1,800,000 ms, thirty minutes, at which the engine gives up. The
// limit thus runs from the first failure and is not restarted by a retry.
TEST_F(NaviEngineRouteTest, RerouteWithoutNetworkIsRetriedForThirtyMinutes) {
    Guide(1);
    _Navi_Message_t failed;
    std::memset(&failed, 0, sizeof failed);
    failed.type = kInRouteResult;
    failed.payload.result = Result(kRouteStatusNetwork, 1);
    // The matcher has placed nothing yet: the reroute starts from the last fix.
    _Location_Result_t last{};
    last.fixed = 1;
    last.item.x = 116.4;
    last.item.y = 39.9;
    NaviEngineControlPeer::SetLastLocation(*engine, last);
    // ms after the previous failure, a new reroute started
    const struct {
        uint64_t after;
        bool retried;
    } cases[] = {{0, true}, {1799999, true}, {1, false}};
    for (const auto& c : cases) {
        Advance(c.after);
        // A retry leaves its own result in the queue; if it stayed there, the next row would take
        // it for a new one.
        NaviEngineControlPeer::ClearInQueue(*engine);
        const int reroutes = NaviEngineControlPeer::RerouteCount(*engine);
        // Dispatch handles just this message. A full RunCycle would also work through the queue,
        // and the retry's answer could not be inspected there.
        NaviEngineControlPeer::Dispatch(*engine, failed);
        // A new reroute answers at once (offline) with a result of its own.
        const auto q = NaviEngineControlPeer::InQueue(*engine);
        const bool retried = !q.empty() && q.back().type == kInRouteResult && q.back().payload.result.async == 1;
        EXPECT_EQ(retried, c.retried) << c.after;
        const auto out = harness.Take();
        if (c.retried) {
            EXPECT_EQ(NaviEngineControlPeer::RerouteCount(*engine), reroutes + 1);
            EXPECT_EQ(Describe(out), "");
        } else {
            // Guidance on this route ends.
            EXPECT_EQ(Describe(out), "6 4/11 2/24 3");
            EXPECT_EQ(Prompts(out), (std::vector<std::string>{PromptText({5})}));
            EXPECT_EQ(Status().guideState, 1);
            // The counter goes back to -1 when the engine gives up, while each retry raised it by
            // one.
            EXPECT_EQ(NaviEngineControlPeer::RerouteCount(*engine), -1);
        }
    }
}

// Runs the demo until guidance ends, checking that the distance along the route does not go
// backwards. Unlike arrival with real fixes, the route must survive, so a cleared-route refresh
// anywhere in the run is a failure.
TEST_F(NaviEngineRouteTest, RouteDemoArrivesAndKeepsItsRoute) {
    Guide(2);
    std::vector<tamor_devkit::LogicMessage> out;
    // Starting at -1 lets the first distance of zero or more pass without counting as a step back.
    int32_t lastDist = -1;
    bool decreasing = false;
    CGeoLocationControl& geo = engine->GetGeoControl();
    // The bound of 20000 rounds turns a demo that does not arrive into a failed assertion below
    // instead of an endless loop.
    for (int i = 0; i < 20000 && Status().guideState == 3; ++i) {
        // The manual clock moves only here. A period that is not positive falls back to 200 ms, so
        // time goes on in each round.
        Advance(static_cast<uint64_t>(geo.GetPeriodMs() > 0 ? geo.GetPeriodMs() : 200));
        // The location control runs before the engine, so that a position it posts can be handled
        // in the same round.
        geo.RunCycle();
        engine->RunCycle();
        for (auto& m : harness.Take()) {
            // Refreshes with a negative shape index are left out of the distance check, so only
            // positions placed on the route are compared.
            if (m.record.type == kOutMapRefresh && m.record.content.refresh.kind == kRefreshVehicle &&
                m.record.content.refresh.absShapeIdx >= 0) {
                if (m.record.content.refresh.routeDist < lastDist) decreasing = true;
                lastDist = m.record.content.refresh.routeDist;
            }
            out.push_back(std::move(m));
        }
    }
    ASSERT_EQ(Status().guideState, 1) << "no arrival";
    EXPECT_FALSE(decreasing);
    EXPECT_GT(lastDist, 0);
    // The demo ends with the vehicle redrawn, guidance off and the demo's
    // stop prompt; the route stays for another run.
    // (A simple map still shown is hidden before the status.)
    std::size_t refresh = out.size();
    // Finds the last vehicle refresh, from which the ending is compared. If there is none, the
    // index stays at the list's size and the assertion below stops the test.
    for (std::size_t i = 0; i < out.size(); ++i)
        if (out[i].record.type == kOutMapRefresh && out[i].record.content.refresh.kind == kRefreshVehicle) refresh = i;
    ASSERT_LT(refresh, out.size());
    const std::string tail = Describe({out.begin() + static_cast<long>(refresh), out.end()});
    EXPECT_TRUE(tail == "4/8 3 2/23" || tail == "4/8 8 3 2/23") << tail;
    EXPECT_EQ(out.back().text, PromptText({13}));
    // Without a GPS fix the car waits at the start.
    EXPECT_DOUBLE_EQ(out[refresh].points.at(0).x, RouteOf(1)->GetStartNode()->wayPos.pos.x);
    for (const auto& m : out)
        EXPECT_FALSE(m.record.type == kOutMapRefresh && m.record.content.refresh.kind == kRefreshRouteCleared);
    EXPECT_EQ(NaviEngineControlPeer::RouteMode(*engine), 1);
    EXPECT_EQ(NaviEngineControlPeer::CurrentRoute(*engine), RouteOf(1));
}

}  // namespace
}  // namespace navi

namespace navi {
namespace {

// Positions every step metres along a polyline, with the bearing of their
// segment.
std::vector<std::pair<_NE_Pos_t, float>> Along(const std::vector<_NE_Pos_t>& line, double step, double upTo) {
    // next is the distance from the line's start to the next position, travelled the length before
    // the current segment, so the spacing carries on across corners. With two segments of 25 m and
    // a step of 10, positions fall at 0, 10 and 20 on the first, and at 30 on the second with f =
    // (30 - 25) / 25 = 0.2. upTo is inclusive.
    std::vector<std::pair<_NE_Pos_t, float>> out;
    double travelled = 0, next = 0;
    for (std::size_t i = 1; i < line.size() && next <= upTo; ++i) {
        const double len = NE_GetGeoDistance(&line[i - 1], &line[i]);
        const float bearing = static_cast<float>(NE_GetBearing(&line[i - 1], &line[i]));
        // A segment of zero length, from a repeated point, is skipped and so does not divide by
        // zero. A position exactly on a corner belongs to the segment that ends there and takes
        // its bearing.
        while (len > 0 && next <= travelled + len && next <= upTo) {
            const double f = (next - travelled) / len;
            const _NE_Pos_t p{line[i - 1].x + f * (line[i].x - line[i - 1].x),
                              line[i - 1].y + f * (line[i].y - line[i - 1].y)};
            out.push_back({p, bearing});
            next += step;
        }
        travelled += len;
    }
    return out;
}

// Guidance along real fixes of the planned route's line.
class NaviEngineDriveTest : public NaviEngineRouteTest {
protected:
    void SetUp() override {
        NaviEngineRouteTest::SetUp();
        // Keeps the points of the drawn route line, so the tests drive along exactly the geometry
        // that was posted for display.
        for (const auto& m : Plan(1))
            if (m.record.type == kOutMapRefresh && m.record.content.refresh.kind == kRefreshRouteLine) line = m.points;
        ASSERT_GE(line.size(), 2u);
        engine->SelectRoute(1);
        engine->SetLocateMode(1);
        engine->StartRouteGuide();
        engine->RunCycle();
        harness.Take();
    }
    // One GPS fix a second at 10 m/s.
    void Feed(_NE_Pos_t p, float angle) {
        // Goes straight into the engine's queue, past the location control. The clock moves on
        // only after the fix is handled, so successive fixes are one second apart, which matches
        // 10 m/s when the positions are 10 m apart.
        _Navi_Message_t msg;
        std::memset(&msg, 0, sizeof msg);
        msg.type = kInLocation;
        msg.payload.location = tamor_test::FixAt(p, 10, angle);
        msg.payload.location.changes = 4;
        engine->PostMessage(&msg);
        engine->RunCycle();
        Advance(1000);
    }
    std::vector<_NE_Pos_t> line;
};

// The huge distance limit makes Along cover the whole line. Feeding stops as soon as the guide
// state is 1, so no fix follows the arrival.
TEST_F(NaviEngineDriveTest, DrivingTheWholeRouteArrives) {
    std::vector<tamor_devkit::LogicMessage> out;
    for (const auto& p : Along(line, 10, 1e9)) {
        if (Status().guideState == 1) break;
        Feed(p.first, p.second);
        for (auto& m : harness.Take()) out.push_back(std::move(m));
    }
    ASSERT_EQ(Status().guideState, 1) << "no arrival";
    // The route is dropped, guidance ends with the stop prompt.
    // (A simple map still shown is hidden before the status.)
    const std::string all = Describe(out);
    // Takes the text from the last cleared-route refresh on, as the many messages of the drive
    // before it depend on the generated route.
    const std::size_t cleared = all.rfind("4/11");
    ASSERT_NE(cleared, std::string::npos);
    const std::string tail = all.substr(cleared);
    EXPECT_TRUE(tail == "4/11 3 2/23" || tail == "4/11 8 3 2/23") << tail;
    EXPECT_EQ(out.back().text, PromptText({15}));
    EXPECT_EQ(NaviEngineControlPeer::RouteMode(*engine), 0);
    EXPECT_EQ(NaviEngineControlPeer::CurrentRoute(*engine), nullptr);
    // Guide prompts were spoken on the way.
    int spoken = 0;
    // Start and stop prompts have a voice type of their own and are left out; otherwise the stop
    // prompt alone would satisfy the check.
    for (const auto& m : out)
        if (m.record.type == kOutVoice && m.record.content.voice.voiceType != CNaviEngineControl::kVoiceGuideStartStop)
            ++spoken;
    EXPECT_GT(spoken, 0);
}

// The first 200 m give guidance something to say. The rerouting row comes first on the same
// engine, so the replay in the second row shows that the flag alone had held the prompt back.
TEST_F(NaviEngineDriveTest, ReplayedPromptUnlessRerouting) {
    for (const auto& p : Along(line, 10, 200)) Feed(p.first, p.second);
    harness.Take();
    // rerouting, prompts replayed
    const struct {
        int rerouting;
        bool spoken;
    } cases[] = {{1, false}, {0, true}};
    for (const auto& c : cases) {
        NaviEngineControlPeer::SetRerouting(*engine, c.rerouting);
        engine->ManualPlaySound();
        engine->RunCycle();
        int spoken = 0;
        for (const auto& m : harness.Take())
            if (m.record.type == kOutVoice && !m.text.empty()) ++spoken;
        EXPECT_EQ(spoken > 0, c.spoken) << c.rerouting;
    }
}

TEST_F(NaviEngineDriveTest, LeavingTheRouteIsSpokenAndRerouted) {
    // 300 m along the route at 10 m/s, then 30 s straight off to the side.
    const auto on = Along(line, 10, 300);
    for (const auto& p : on) Feed(p.first, p.second);
    std::vector<tamor_devkit::LogicMessage> out = harness.Take();
    for (const auto& m : out) EXPECT_NE(m.record.type, kOutRouteResult);
    // A right angle clockwise from the last bearing, wrapped into 0 to 360; a bearing of 300
    // becomes 390 and then 30.
    const float away = std::fmod(on.back().second + 90.0f, 360.0f);
    _NE_Pos_t p = on.back().first;
    for (int s = 1; s <= 30; ++s) {
        // MoveBy takes metres east and north, and a bearing counts clockwise from north, so the
        // sine gives the east part. Heading 90 moves 10 m east and none north; thirty steps end
        // 300 m from the route point left.
        p = tamor_devkit::MoveBy(p, 10 * std::sin(away * M_PI / 180), 10 * std::cos(away * M_PI / 180));
        Feed(p, away);
    }
    out = harness.Take();
    std::string kinds;
    int offRoute = 0, lines = 0, rerouted = 0;
    for (const auto& m : out) {
        if (m.record.type == kOutVoice && m.record.content.voice.voiceType == CNaviEngineControl::kVoiceYaw) ++offRoute;
        if (m.record.type == kOutMapRefresh && m.record.content.refresh.kind == kRefreshRouteLine) ++lines;
        // Counts only successful reroutes. The car keeps going straight on whatever the new route
        // says, so there may be more than one, but each must have drawn exactly one line.
        if (m.record.type == kOutRouteResult && m.record.content.result.async == 1 &&
            m.record.content.result.status == 0)
            ++rerouted;
    }
    EXPECT_GE(offRoute, 1);
    EXPECT_GE(rerouted, 1);
    EXPECT_EQ(lines, rerouted);
    EXPECT_EQ(Status().guideState, 2);
}

}  // namespace
}  // namespace navi
