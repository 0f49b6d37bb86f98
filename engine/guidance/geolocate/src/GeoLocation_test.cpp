#include "engine/guidance/geolocate/src/GeoLocation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine-test-tool/src/track_test_util.h"
#include "engine/guidance/route_plan/Route.h"
#include "engine/guidance/util/NaviGeo.h"
#include "engine/guidance/util/NaviLog.h"
#include "testsupport/route/RouteBuilder.h"

namespace {

using namespace navi;
using tamor_devkit::RouteBuilder;
using tamor_platform::ManualClockScope;
using tamor_platform::ProcessClock;
using tamor_track_test::SetEngineTick;

constexpr double kLon = 116.30;
constexpr double kLat = 39.90;

// A 5 km road due east without junctions.
tamor_devkit::RoutePtr EastRoad() { return RouteBuilder(kLon, kLat).Step("A").Link({{5000, 0}}).Build(); }

// The position metres east of the route start.
_NE_Pos_t East(const CRoute& route, double metres) {
    CRPLink* link = nullptr;
    route.GetLinkByIdx(_RP_LinkIdx_t{0, 0, 0, 0}, link);
    _NE_Pos_t p{};
    int seg = 0;
    double a = 0, b = 0;
    NE_GetPosOnShapeByDist(link->GetLength(), link->shapes.GetData(), link->GetShapePointCount(), metres, &p, &seg, &a,
                           &b);
    return p;
}

// Metres along the east road: the road is one straight segment, along which
// positions are placed in proportion to their distance.
double AlongFromStart(const CRoute& route, const _GPS_Item_t& item) {
    CRPLink* link = nullptr;
    route.GetLinkByIdx(_RP_LinkIdx_t{0, 0, 0, 0}, link);
    return (item.x - link->shapes[0].x) / (link->shapes[1].x - link->shapes[0].x) * link->GetLength();
}

_GPS_Item_t Fix(const _NE_Pos_t& p, float speed, float angle) {
    _GPS_Item_t g;
    std::memset(&g, 0, sizeof g);
    g.x = p.x;
    g.y = p.y;
    g.speed = speed;
    g.angle = angle;
    g.tick = NGetTickCount();
    g.source = 2;
    return g;
}

// What the map matcher would make of a result on the east road: on the
// route, at the result's position, no junction near.
_Match_Result_t MatchOnEastRoad(const CRoute& route, const _Location_Result_t& r) {
    _Match_Result_t m{};
    m.state = 3;
    m.tick = r.item.tick;
    m.vehiclePos = _NE_Pos_t{r.item.x, r.item.y};
    m.matchedPos = _NE_Pos_t{r.item.x, r.item.y};
    m.speed = r.item.speed;
    m.angle = r.item.angle;
    m.matchedSpeed = r.item.speed;
    m.matchedAngle = 90;
    m.source = r.item.source;
    m.shapeIdx = _RP_ShapeIdx_t{0, 0, 0, 0, 1};
    m.offsetOnShape = static_cast<int>(AlongFromStart(route, r.item));
    return m;
}

class GeoLocationTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetEngineTick(100000);
        geo.Init(&config);
    }

    ManualClockScope clock{1000000000};
    CGLConfig config;
    CGeoLocation geo;
};

TEST_F(GeoLocationTest, FixNearZeroIsNoResultAndLeavesThePreviousOne) {
    auto route = EastRoad();
    const _GPS_Item_t good = Fix(East(*route, 100), 10, 90);
    ASSERT_EQ(geo.TriggerGPSPosChange(&good), 1);
    _Location_Result_t r;
    ASSERT_EQ(geo.FetchLocationResult(&r), 1);
    EXPECT_EQ(r.fixed, 1);
    EXPECT_EQ(r.item.source, 2);
    EXPECT_EQ(r.changes, 5u);

    _GPS_Item_t bad = good;
    bad.x = 0.05;
    bad.y = 30;
    ASSERT_EQ(geo.TriggerGPSPosChange(&bad), 1);
    EXPECT_EQ(geo.FetchLocationResult(&r), 2);
    // The same good fix again: nothing changed against the previous result.
    geo.TriggerGPSPosChange(&good);
    ASSERT_EQ(geo.FetchLocationResult(&r), 1);
    EXPECT_EQ(r.changes, 0u);
}

TEST_F(GeoLocationTest, FixWithoutSpeedAndCourseIsRefused) {
    _GPS_Item_t g = Fix(_NE_Pos_t{kLon, kLat}, -1, -1);
    EXPECT_EQ(geo.TriggerGPSPosChange(&g), 2);
    g.speed = 0;
    EXPECT_EQ(geo.TriggerGPSPosChange(&g), 1);
}

// Drives 20 s east at 10 m/s with fixes, then only the motion samples (or
// nothing) go on; returns the source of every cycle's result (0 for a
// result that is not fixed).
std::vector<int> DriveThroughOutage(CGeoLocation& geo, const CRoute& route, bool sensors, int seconds) {
    std::vector<int> sources;
    uint32_t sampleTick = NGetTickCount();
    for (int t = 0; t <= seconds; ++t) {
        if (t) {
            // One second of samples, device flat, heading east.
            for (int k = 0; k < 50; ++k) {
                ProcessClock::Advance(20);
                sampleTick += 20;
                const _NE_Sensor_Info_t s{90, 0, 0, 0, 0, 9.80665, sampleTick};
                if (sensors) geo.TriggerSensorInfo(&s);
            }
        }
        if (t <= 20) {
            const _GPS_Item_t fix = Fix(East(route, 100 + 10.0 * t), 10, 90);
            geo.TriggerGPSPosChange(&fix);
        }
        _Location_Result_t r;
        if (geo.FetchLocationResult(&r) != 1) {
            sources.push_back(-1);
            continue;
        }
        sources.push_back(r.fixed ? r.item.source : 0);
        const _Match_Result_t m = MatchOnEastRoad(route, r);
        geo.SetRouteMatchResult(&m);
    }
    return sources;
}

TEST_F(GeoLocationTest, ThroughAnOutage) {
    // columns: motion samples, source at 25 s, at 35 s, at 45 s
    struct Row {
        bool sensors;
        int at25;
        int at35;
        int at45;
    } rows[] = {{true, 3, 4, 0}, {false, 4, 4, 0}};
    for (const Row& row : rows) {
        auto route = EastRoad();
        CGeoLocation g;
        g.Init(&config);
        g.SetRoute(route.get(), 20);
        const std::vector<int> s = DriveThroughOutage(g, *route, row.sensors, 45);
        // Fixes, and a stale fix trusted for 2.5 s.
        for (int t = 0; t <= 22; ++t) EXPECT_EQ(s[t], 2) << t;
        // Dead reckoning up to 10 s after the last trusted fix, then the
        // route at the matched speed for 10 s more, then the position held.
        EXPECT_EQ(s[25], row.at25);
        EXPECT_EQ(s[31], row.at25);
        EXPECT_EQ(s[35], row.at35);
        EXPECT_EQ(s[41], row.at35);
        EXPECT_EQ(s[42], row.at45);
        EXPECT_EQ(s[45], row.at45);
    }
}

TEST_F(GeoLocationTest, ExtrapolationRunsAtThreeMetresASecondAtLeast) {
    auto route = EastRoad();
    geo.SetRoute(route.get(), 20);
    // columns: matched offset (m), matched speed, age of the match (ms), expected distance from the start
    struct Row {
        double offset;
        float speed;
        uint32_t age;
        double expect;
    } rows[] = {{100, 1.0f, 3000, 109}, {100, 12.0f, 3000, 136}, {0, 1.0f, 600, 5}};
    for (const Row& row : rows) {
        SetEngineTick(200000);
        const _GPS_Item_t fix = Fix(East(*route, 50), 10, 90);
        geo.TriggerGPSPosChange(&fix);
        _Location_Result_t r;
        ASSERT_EQ(geo.FetchLocationResult(&r), 1);
        // The matched position comes from an extrapolated result: dead
        // reckoning stays out of it.
        _Match_Result_t m{};
        m.state = 3;
        m.source = 4;
        m.shapeIdx = _RP_ShapeIdx_t{0, 0, 0, 0, 1};
        m.offsetOnShape = row.offset;
        m.matchedSpeed = row.speed;
        SetEngineTick(203000);
        m.tick = NGetTickCount() - row.age;
        geo.SetRouteMatchResult(&m);
        ASSERT_EQ(geo.FetchLocationResult(&r), 1);
        EXPECT_EQ(r.fixed, 1);
        EXPECT_EQ(r.lose, 1);
        EXPECT_EQ(r.item.source, 4);
        EXPECT_FLOAT_EQ(r.item.speed, row.speed);
        EXPECT_NEAR(r.item.angle, 90, 0.5);
        EXPECT_NEAR(AlongFromStart(*route, r.item), row.expect, 0.5) << row.offset << " " << row.speed;
    }
}

TEST_F(GeoLocationTest, HeldMatchKeepsTheLastPosition) {
    auto route = EastRoad();
    geo.SetRoute(route.get(), 20);
    const _GPS_Item_t fix = Fix(East(*route, 300), 10, 90);
    geo.TriggerGPSPosChange(&fix);
    _Location_Result_t r;
    ASSERT_EQ(geo.FetchLocationResult(&r), 1);
    _Match_Result_t m = MatchOnEastRoad(*route, r);
    m.held = 1;
    geo.SetRouteMatchResult(&m);
    for (int i = 0; i < 15; ++i) {
        ProcessClock::Advance(1000);
        ASSERT_EQ(geo.FetchLocationResult(&r), 1);
        if (i < 2) continue;  // still trusted
        EXPECT_EQ(r.fixed, 0) << i;
        EXPECT_EQ(r.lose, 1);
        EXPECT_DOUBLE_EQ(r.item.x, fix.x);
        EXPECT_DOUBLE_EQ(r.item.y, fix.y);
        geo.SetRouteMatchResult(&m);
    }
}

TEST_F(GeoLocationTest, RouteDemoDrivesToTheEnd) {
    auto route = RouteBuilder(kLon, kLat).Step("A").Link({{60, 0}}).Step("B").Link({{0, 40}}).Build();
    geo.SetLocateMode(CGeoLocation::kModeRouteDemo);
    geo.SetRoute(route.get(), 20);  // 4 m a fetch
    _Location_Result_t r;
    int n = 0, result = 1;
    double lastY = 0;
    while ((result = geo.FetchLocationResult(&r)) == 1 && n < 100) {
        ++n;
        EXPECT_EQ(r.hasResult, 2);
        EXPECT_EQ(r.changes, 4u);
        if (n * 4 < 56 || n * 4 > 64) {
            EXPECT_NEAR(r.item.angle, n * 4 < 60 ? 90 : 0, 0.5) << n;
        }
        lastY = r.item.y;
    }
    EXPECT_EQ(result, 4);
    // Every 4 m short of the end gives a position.
    EXPECT_EQ(n, static_cast<int>(std::ceil(route->GetLength() / 4)) - 1);
    EXPECT_GT(r.item.y, lastY);
    EXPECT_EQ(r.item.angle, 0);
    int atMin = 0, atMax = 0;
    EXPECT_EQ(geo.ChangeDemoSpeed(1000, &atMin, &atMax), 1);
    EXPECT_EQ(atMax, 1);
}

TEST_F(GeoLocationTest, LineDemoHeadsWhereItIsSteered) {
    geo.SetLocateMode(CGeoLocation::kModeLineDemo);
    const _GPS_Item_t start = Fix(_NE_Pos_t{kLon, kLat}, 10, 90);
    geo.TriggerGPSPosChange(&start);
    ProcessClock::Advance(10000);
    _Location_Result_t r;
    ASSERT_EQ(geo.FetchLocationResult(&r), 1);
    EXPECT_EQ(r.hasResult, 4);
    const _NE_Pos_t a{kLon, kLat}, b{r.item.x, r.item.y};
    EXPECT_NEAR(NE_GetGeoDistance(&a, &b), 100, 1);
    EXPECT_GT(r.item.x, kLon);  // east is east at any latitude
    geo.ChangeDemoAngle(90);
    ProcessClock::Advance(10000);
    ASSERT_EQ(geo.FetchLocationResult(&r), 1);
    EXPECT_LT(r.item.y, kLat);
}

}  // namespace
