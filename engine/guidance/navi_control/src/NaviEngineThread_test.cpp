// The engine with its real threads: Start, posts from several threads, Stop
// joining both threads. Also run under ThreadSanitizer (make test-tsan).
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "devkit/engine/LogicLayerHarness.h"
#include "engine/guidance/navi_control/src/NaviEngineControl.h"
#include "engine/guidance/util/NaviLog.h"

namespace navi {
namespace {

_Navi_Message_t FixState(int kind, int hasResult) {
    _Navi_Message_t m;
    std::memset(&m, 0, sizeof m);
    m.type = kInGPSFixState;
    m.payload.gpsState.kind = kind;
    m.payload.gpsState.hasResult = hasResult;
    return m;
}

TEST(NaviEngineThread, StartPostsFromSeveralThreadsAndStopJoinsBoth) {
    tamor_devkit::LogicLayerHarness harness;
    _NE_InitParam_t param;
    harness.FillInitParam(&param, "");
    CNaviEngineGuidanceIF* engine = CNaviEngineGuidanceIF::Create(&param);
    ASSERT_NE(engine, nullptr);
    harness.SetEngine(engine);
    CNaviEngineControl* control = static_cast<CNaviEngineControl*>(engine);

    // Posted between Create and Start: waits, then is handled after Start.
    const _Navi_Message_t early = FixState(kGPSFixLost, 77);
    control->PostMessage(&early);
    EXPECT_EQ(harness.Announced(), 0);
    ASSERT_EQ(engine->Start(), 1);
    // A second Start while running is refused, not waited on.
    EXPECT_EQ(engine->Start(), 2);
    ASSERT_TRUE(harness.WaitFor(kOutGPSState, 1, 10000));

    constexpr int kThreads = 4;
    constexpr int kPerThread = 50;
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        posters.emplace_back([control, t] {
            for (int i = 0; i < kPerThread; ++i) {
                const _Navi_Message_t m = FixState(i % 2 ? kGPSFixRegained : kGPSFixLost, t);
                control->PostMessage(&m);
                _GPS_Item_t fix{};
                fix.tick = NGetTickCount();
                fix.x = 116.4 + 0.0001 * i;
                fix.y = 39.9 + 0.001 * t;
                fix.speed = 10;
                fix.angle = 45;
                control->TriggerGPSPosChange(&fix);
            }
        });
    }
    for (std::thread& p : posters) p.join();
    // Every fix-state message is answered; the geolocation thread adds its first fix.
    ASSERT_TRUE(harness.WaitFor(kOutGPSState, 1 + kThreads * kPerThread, 20000));
    EXPECT_EQ(engine->Stop(), 1);
    EXPECT_EQ(engine->IsGPSNotFixed(), 0);  // refused once stopped

    const std::vector<tamor_devkit::LogicMessage> got = harness.Take();
    EXPECT_EQ(got.front().record.content.gps.hasResult, 77);
    std::set<int> ids;
    for (const tamor_devkit::LogicMessage& m : got) ids.insert(m.record.id);
    EXPECT_EQ(ids.size(), got.size()) << "outbound ids are unique";
    EXPECT_EQ(harness.NotFetched(), 0);
    CNaviEngineGuidanceIF::Release(engine);
}

TEST(NaviEngineThread, ReleaseOfARunningEngineStopsItFirst) {
    tamor_devkit::LogicLayerHarness harness;
    _NE_InitParam_t param;
    harness.FillInitParam(&param, "");
    CNaviEngineGuidanceIF* engine = CNaviEngineGuidanceIF::Create(&param);
    ASSERT_NE(engine, nullptr);
    harness.SetEngine(engine);
    ASSERT_EQ(engine->Start(), 1);
    engine->SetLocateMode(1);
    CNaviEngineGuidanceIF::Release(engine);
}

// Start does not wait for ever when a thread cannot be made: here the
// geolocation control already runs one, so the engine thread started first
// is stopped again and Start answers 2.
TEST(NaviEngineThread, StartAnswersTwoWhenAThreadCannotBeMade) {
    tamor_devkit::LogicLayerHarness harness;
    _NE_InitParam_t param;
    harness.FillInitParam(&param, "");
    CNaviEngineGuidanceIF* engine = CNaviEngineGuidanceIF::Create(&param);
    ASSERT_NE(engine, nullptr);
    harness.SetEngine(engine);
    CNaviEngineControl* control = static_cast<CNaviEngineControl*>(engine);
    ASSERT_EQ(control->GetGeoControl().Start(), 1);
    EXPECT_EQ(engine->Start(), 2);
    EXPECT_EQ(control->IsStopped(), 1);
    EXPECT_EQ(engine->Stop(), 1);
    CNaviEngineGuidanceIF::Release(engine);
}

}  // namespace
}  // namespace navi
