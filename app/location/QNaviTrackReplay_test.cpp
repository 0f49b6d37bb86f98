// The two track replay managers: what each record kind becomes at the
// guidance API, and a track's positions reaching the engine as GCJ-02.
#include "app/location/QNaviTrackReplay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "app/location/QNaviGuidanceFeed.h"
#include "engine/guidance/util/CoordTransform.h"
#include "platform/clock/ProcessClock.h"
#include "platform/ui/RunLoop.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/TempDir.h"

namespace {

using namespace navi;
using tamor_platform::ManualClockScope;
using tamor_platform::RunLoop;

// An engine in route guidance that keeps the fixes, precisions and samples
// it is given.
class RecordingEngine : public CNaviEngineGuidanceIF {
public:
    std::mutex mutex;
    std::vector<_GPS_Item_t> fixes;

    int Start() override { return 1; }
    int Stop() override { return 1; }
    int SetNetMode(int) override { return 1; }
    void SetLocateMode(int) override {}
    void GetLocateMode(int* m) override { *m = 1; }
    int TriggerNetStatusChange(int) override { return 1; }
    int TriggerGPSPosChange(const _GPS_Item_t* fix) override {
        std::lock_guard<std::mutex> l(mutex);
        fixes.push_back(*fix);
        return 1;
    }
    int TriggerGPSStarChange(const uint8_t*) override { return 1; }
    int TriggerGPSPrecisionInfo(const void*) override { return 1; }
    int TriggerGPSNemaInfo(const void*) override { return 1; }
    int TriggerSensorInfo(const _NE_Sensor_Info_t*) override { return 1; }
    int IsGPSNotFixed() override { return 0; }
    int SetStartPos(const _NE_RouteNode_t*) override { return 1; }
    int GetStartPos(_NE_RouteNode_t*) override { return 1; }
    int GetVehicleInfo(_NE_VehicleInfo_t*) override { return 1; }
    int SetCalcMode(int) override { return 1; }
    int GetCalcMode(int* out) override { return *out = 1, 1; }
    int SetDests(const _tamor_vi::CVArray<_NE_RouteNode_t, _NE_RouteNode_t&>*) override { return 1; }
    int GetDests(_tamor_vi::CVArray<_NE_RouteNode_t, _NE_RouteNode_t&>*) override { return 1; }
    int CalcRoute(int* id, const _NE_CalcRouteTime_t*, int) override { return *id = 1, 1; }
    int CancelCalcRoute(int) override { return 1; }
    int RemoveRoute() override { return 1; }
    int SelectRoute(int) override { return 1; }
    int StartRouteGuide() override { return 1; }
    int PauseRouteGuide() override { return 1; }
    int ResumeRouteGuide() override { return 1; }
    int StopRouteGuide() override { return 1; }
    void SetBrowseStatus(int) override {}
    // Guiding, the user watching the vehicle: fixes go to the engine.
    void GetNaviStatus(_NE_NaviStatus_t* out) override { *out = {0, 0, 2, 0}; }
    void SetRecordGPSTrack(int) override {}
    int GetRecordGPSTrack() override { return 0; }
    void SetVehicleMatchRoad(int) override {}
    int GetVehicleMatchRoad() override { return 0; }
    void SetNemaDemoParam(const unsigned short*) override {}
    void ChangeDemoSpeed(int, int*, int*) override {}
    void nChangeAngle(int) override {}
    int ManualPlaySound() override { return 1; }
    int GetRouteInfo(int, _NE_RouteInfo_t* out) override {
        out->count = 0;
        out->items = nullptr;
        return 1;
    }
    int GetOutMessage(int, _NE_OutMessage_t*) override { return 2; }
    void EnableRoadCondition(int, int) override {}
    void IsRoadConditionEnabled(int, int* out) override { *out = 0; }
    void SetVoiceSettings(const void*) override {}
    void GetVoiceSettings(void* out) override { std::memset(out, 0, 136); }
    void GetVersion(char out[64]) override { std::memset(out, 0, 64); }
    int GetNearestRoadByPos(double, double, unsigned short*, int*) override { return 1; }

    std::vector<_GPS_Item_t> Fixes() {
        std::lock_guard<std::mutex> l(mutex);
        return fixes;
    }
};

// A guidance control over the recording engine as the managers' handle,
// and every call the managers make.
class ReplayTest : public ::testing::Test {
public:
    void SetUp() override {
        _NL_Guidance_InitParam_t param;
        std::memset(&param, 0, sizeof param);
        param.nMode = 1;
        ASSERT_EQ(0, NL_Guidance_CreateWithEngine(&param, &engine, &handle));
        QNaviGuidanceFeed::SetGuidanceHandle(handle);
        QNaviGuidanceFeed::SetTap([this](const QNaviGuidanceCall& c) {
            std::lock_guard<std::mutex> l(mutex);
            calls.push_back(c);
        });
    }
    void TearDown() override {
        QNaviGuidanceFeed::SetTap(nullptr);
        QNaviGuidanceFeed::SetGuidanceHandle(nullptr);
        NL_Guidance_Release(handle);
    }
    std::vector<QNaviGuidanceCall> Calls() {
        std::lock_guard<std::mutex> l(mutex);
        return calls;
    }

    RecordingEngine engine;
    void* handle = nullptr;
    std::mutex mutex;
    std::vector<QNaviGuidanceCall> calls;
};

// The track's own WGS-84 positions (as a receiver wrote them).
const double kTrack[][2] = {{116.397128, 39.916527}, {116.398, 39.917}, {121.4737, 31.2304}};

_TrackPlay_Message_t Message(int type) {
    _TrackPlay_Message_t m;
    std::memset(&m, 0, sizeof m);
    m.type = type;
    return m;
}

TEST_F(ReplayTest, EachKindOfPlayerRecordAtTheGuidanceApi) {
    // Kind 5: a fix as the player reports it (GCJ-02, as the track reader
    // turned the file's WGS-84).
    _GPS_Item_t g{};
    ASSERT_EQ(0, NE_CoordTransform("wgs84ll", "gcj02ll", kTrack[0][0], kTrack[0][1], &g.x, &g.y));
    g.speed = 12.5f;
    g.angle = 271.0f;
    g.hPrecision = 6.0f;
    g.vPrecision = 9.0f;
    _TrackPlay_Message_t fix = Message(5);
    std::memcpy(fix.payload, &g, sizeof g);
    EXPECT_EQ(0, QNaviTrackPlaybackManager::handleRecord(fix));

    // Kind 6: vertical then horizontal as the player sends them; the
    // manager hands them on exchanged.
    _TrackPlay_Message_t precision = Message(6);
    const double pv[2] = {8.0, 5.0};
    std::memcpy(precision.payload, pv, sizeof pv);
    EXPECT_EQ(0, QNaviTrackPlaybackManager::handleRecord(precision));

    // Kind 7: the sample as it is.
    _TrackPlay_Message_t sensor = Message(7);
    const _NE_Sensor_Info_t s{33.0, 1.0, -1.0, 0.1, 0.2, 9.8, 123456};
    std::memcpy(sensor.payload, &s, sizeof s);
    EXPECT_EQ(0, QNaviTrackPlaybackManager::handleRecord(sensor));

    // Other kinds: no call, the kind comes back.
    for (int kind : {1, 2, 3, 4, 9, 0, -1}) EXPECT_EQ(kind, QNaviTrackPlaybackManager::handleRecord(Message(kind)));

    const std::vector<QNaviGuidanceCall> c = Calls();
    ASSERT_EQ(3u, c.size());
    ASSERT_EQ(QNaviGuidanceCall::kGps, c[0].kind);
    EXPECT_NEAR(kTrack[0][0], c[0].gps.dLongitude, 2e-6);
    EXPECT_NEAR(kTrack[0][1], c[0].gps.dLatitude, 2e-6);
    EXPECT_EQ(12.5f, c[0].gps.fSpeed);
    EXPECT_EQ(271.0f, c[0].gps.fCourse);
    EXPECT_EQ(6.0f, c[0].gps.fHorizontalAccuracy);
    EXPECT_EQ(0.0f, c[0].gps.fAltitude);
    ASSERT_EQ(QNaviGuidanceCall::kPrecision, c[1].kind);
    EXPECT_EQ(5.0, c[1].precision.dVerticalAccuracy);
    EXPECT_EQ(8.0, c[1].precision.dHorizontalAccuracy);
    ASSERT_EQ(QNaviGuidanceCall::kSensor, c[2].kind);
    EXPECT_EQ(0, std::memcmp(&s, &c[2].sensor, sizeof s));

    // The engine gets the fix back in GCJ-02, where the player had it.
    const std::vector<_GPS_Item_t> f = engine.Fixes();
    ASSERT_EQ(1u, f.size());
    EXPECT_LE(std::hypot(f[0].x - g.x, f[0].y - g.y), 1e-6);
}

// "gpstest.txt" in a package folder of its own: a satellite line between
// the fixes, one record a second.
class TimerReplayTest : public ReplayTest {
public:
    void SetUp() override {
        ReplayTest::SetUp();
        std::string text = "3,7,2024:3:5:8:9:10,1000\r\n";
        char line[200];
        for (int i = 0; i < 3; ++i) {
            std::snprintf(line, sizeof line, "2,%f,%f,10.000000,%d.000000,5.000000,2024:3:5:8:9:%d,8.000000,%d,0\r\n",
                          kTrack[i][0], kTrack[i][1], 90 + i, 11 + i, 2000 + 1000 * i);
            text += line;
        }
        tamor_test::WriteFileText(dir.file("gpstest.txt"), text);
    }
    tamor_test::TempDir dir;
    tamor_test::ScopedEnv package{"TAMOR_APP_PACKAGE", dir.path().c_str()};
};

TEST_F(TimerReplayTest, OneRecordASecondPositionsReachTheEngineAsGcj02) {
    ManualClockScope clock(0);
    QNaviTimerManager* m = QNaviTimerManager::getInstance();
    EXPECT_TRUE(m->isOn());
    const int index = QNaviTimerManager::fileIndex();
    RunLoop::Main().RunFor(1000);
    EXPECT_TRUE(Calls().empty()) << "the satellite line makes no call";
    RunLoop::Main().RunFor(1000);
    ASSERT_EQ(1u, Calls().size());

    // Paused, the reader stays where it was.
    m->stop();
    EXPECT_FALSE(m->isOn());
    RunLoop::Main().RunFor(5000);
    EXPECT_EQ(1u, Calls().size());
    m->start();
    RunLoop::Main().RunFor(2000);
    const std::vector<QNaviGuidanceCall> c = Calls();
    ASSERT_EQ(3u, c.size());
    const std::vector<_GPS_Item_t> f = engine.Fixes();
    ASSERT_EQ(3u, f.size());
    for (int i = 0; i < 3; ++i) {
        // What the guidance API was given is the track's WGS-84 ...
        EXPECT_EQ(QNaviGuidanceCall::kGps, c[i].kind);
        EXPECT_NEAR(kTrack[i][0], c[i].gps.dLongitude, 2e-6) << i;
        EXPECT_NEAR(kTrack[i][1], c[i].gps.dLatitude, 2e-6) << i;
        EXPECT_EQ(90.0f + i, c[i].gps.fCourse);
        EXPECT_EQ(10.0f, c[i].gps.fSpeed);
        EXPECT_EQ(0.0f, c[i].gps.fHorizontalAccuracy);
        // ... and the engine got the track's GCJ-02.
        double gx, gy;
        ASSERT_EQ(0, NE_CoordTransform("wgs84ll", "gcj02ll", kTrack[i][0], kTrack[i][1], &gx, &gy));
        EXPECT_LE(std::hypot(f[i].x - gx, f[i].y - gy), 1e-6) << i;
    }
    // At the end only the file index for the next creation turns.
    RunLoop::Main().RunFor(1000);
    EXPECT_EQ(3u, Calls().size());
    EXPECT_EQ(1 - index, QNaviTimerManager::fileIndex());
    QNaviTimerManager::releaseInstance();
    RunLoop::Main().RunFor(3000);
    EXPECT_EQ(3u, Calls().size());
}

TEST_F(TimerReplayTest, PlaybackHandsTheThreeFilesToThePlayer) {
    // Fixes 100 ms apart on the real engine clock, samples between them.
    std::string gps, sensor;
    char line[200];
    for (int i = 0; i < 3; ++i) {
        std::snprintf(line, sizeof line, "2,%f,%f,10.000000,90.000000,4.000000,2024:3:5:8:9:10,7.000000,%d,0\r\n",
                      kTrack[0][0] + 0.0001 * i, kTrack[0][1], 5000 + 100 * i);
        gps += line;
        std::snprintf(line, sizeof line, "90.000000,0.000000,0.000000,0.000000,0.000000,9.806650,%d\r\n",
                      5050 + 100 * i);
        sensor += line;
    }
    tamor_test::WriteFileText(dir.file("gpstest.txt"), gps);
    tamor_test::WriteFileText(dir.file("sensortest.txt"), sensor);
    QNaviTrackPlaybackManager* m = QNaviTrackPlaybackManager::getInstance();
    ASSERT_TRUE(m->hasTestTool());
    EXPECT_EQ(1, m->start());
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    auto count = [this](QNaviGuidanceCall::Kind k) {
        std::size_t n = 0;
        for (const QNaviGuidanceCall& c : Calls()) n += c.kind == k;
        return n;
    };
    // The first fix of a file comes without a precision pair.
    while (count(QNaviGuidanceCall::kPrecision) < 2 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(1, m->stop());
    QNaviTrackPlaybackManager::releaseInstance();
    EXPECT_EQ(3u, count(QNaviGuidanceCall::kGps));
    EXPECT_EQ(2u, count(QNaviGuidanceCall::kPrecision));
    EXPECT_GE(count(QNaviGuidanceCall::kSensor), 2u);
    for (const QNaviGuidanceCall& c : Calls())
        if (c.kind == QNaviGuidanceCall::kPrecision) {
            EXPECT_EQ(4.0, c.precision.dVerticalAccuracy);
            EXPECT_EQ(7.0, c.precision.dHorizontalAccuracy);
        }
}

}  // namespace
