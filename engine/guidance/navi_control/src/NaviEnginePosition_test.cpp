#include "engine/guidance/navi_control/src/NaviEnginePosition.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/guidance/util/NaviGeo.h"
#include "testsupport/route/OfflineTrip.h"
#include "testsupport/route/RouteBuilder.h"

namespace navi {
namespace {

// Drives the judge one second at a time at a steady speed and returns the
// seconds (from the first call, 0-based) at which warnings came.
std::vector<int> WarnSeconds(uint32_t speed, uint32_t limit, bool highwayMain, int seconds, uint32_t attrs = 0) {
    COverSpeedJudge judge;
    std::vector<int> at;
    for (int s = 0; s < seconds; ++s)
        if (judge.Judge(speed, limit, highwayMain, attrs, 1000000u + s * 1000u) > 0) at.push_back(s);
    return at;
}

TEST(OverSpeedJudge, WarnsAfterTheSteadyTimesAndRespectsTheGap) {
    // 70 on a 60 highway main road: ratio 16; 5 s between 20 and 300 km/h
    // and 3 s over 5 % are needed, then 180 s between warnings.
    EXPECT_EQ(COverSpeedJudge::Ratio(70, 60), 16);
    EXPECT_EQ(WarnSeconds(70, 60, true, 400), (std::vector<int>{5, 185, 365}));
}

TEST(OverSpeedJudge, QuietCases) {
    struct Case {
        const char* what;
        uint32_t speed, limit;
        bool highwayMain;
        uint32_t attrs;
    } cases[] = {
        // what | speed | limit | highway main | attrs
        {"25 over 20 on an ordinary road", 25, 20, false, 0},
        {"25 over 20 on a highway main road", 25, 20, true, 0},
        {"70 over 50 on a highway main road (limit below 60)", 70, 50, true, 0},
        {"under the limit", 55, 60, true, 0},
        {"4 % over", 104, 100, false, 0},
        {"no limit", 80, 0, false, 0},
        {"above 300 km/h", 320, 100, false, 0},
        {"a quiet attribute", 90, 60, false, 0x800},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(WarnSeconds(c.speed, c.limit, c.highwayMain, 60, c.attrs).empty()) << c.what;
}

TEST(OverSpeedJudge, GapsByRatio) {
    // 50 % and more: 30 s; 30 to 49 %: 60 s; 5 to 29 %: 180 s.
    EXPECT_EQ(WarnSeconds(90, 60, false, 70), (std::vector<int>{5, 35, 65}));
    EXPECT_EQ(WarnSeconds(80, 60, false, 130), (std::vector<int>{5, 65, 125}));
    EXPECT_EQ(WarnSeconds(63, 60, false, 190), (std::vector<int>{5, 185}));
}

// Five results 20 m apart eastwards along a straight road, newest first.
std::vector<_Match_Result_t> StraightHistory(float speed) {
    std::vector<_Match_Result_t> h(5);
    const double metre = 1.0 / (kNEMetresPerDegree * std::cos(30.0 * M_PI / 180.0));
    for (int i = 0; i < 5; ++i) {
        std::memset(&h[i], 0, sizeof h[i]);
        h[i].state = 3;
        h[i].tick = 100000u - i * 1000u;
        h[i].vehiclePos.x = 120.0 - i * 20 * metre;
        h[i].vehiclePos.y = 30.0;
        h[i].speed = speed;
        h[i].angle = 45;  // the matched angle the walk does not use
    }
    return h;
}

TEST(RerouteStartHeading, FiveStraightResults) {
    struct Case {
        float speed;
        double weight;
    } cases[] = {{15.0f, 0.9}, {7.0f, 0.819}};
    for (const Case& c : cases) {
        const auto h = StraightHistory(c.speed);
        float heading = 0, weight = 0;
        NE_RerouteStartHeading(h.data(), 5, &heading, &weight);
        const _NE_Pos_t a = MM_VehiclePos(h[1]), b = MM_VehiclePos(h[0]);
        EXPECT_NEAR(heading, NE_GetBearing(&a, &b), 0.01) << c.speed;
        EXPECT_NEAR(heading, 90.0, 0.1) << c.speed;
        EXPECT_NEAR(weight, c.weight, 1e-4) << c.speed;
    }
}

TEST(RerouteStartHeading, ShortAndSlowHistories) {
    auto h = StraightHistory(15.0f);
    float heading = 0, weight = 0;
    // One result: its angle, weight 0.5 × s.
    NE_RerouteStartHeading(h.data(), 1, &heading, &weight);
    EXPECT_FLOAT_EQ(heading, 45.0f);
    EXPECT_NEAR(weight, 0.5, 1e-6);
    // Three: the first bearing, 0.6 × s.
    NE_RerouteStartHeading(h.data(), 3, &heading, &weight);
    EXPECT_NEAR(heading, 90.0, 0.1);
    EXPECT_NEAR(weight, 0.6, 1e-6);
    // A gap of more than 3 s stops the walk after the newest.
    h[1].tick = h[0].tick - 3001;
    NE_RerouteStartHeading(h.data(), 5, &heading, &weight);
    EXPECT_FLOAT_EQ(heading, 45.0f);
    EXPECT_NEAR(weight, 0.5, 1e-6);
    // Below 2 m/s: the newest angle and no weight.
    h = StraightHistory(1.5f);
    NE_RerouteStartHeading(h.data(), 5, &heading, &weight);
    EXPECT_FLOAT_EQ(heading, 45.0f);
    EXPECT_EQ(weight, 0.0f);
}

// A car driving north at 10 m/s after a failed reroute, a fix a second:
// the seconds at which the reroute is tried again when every attempt
// fails. The delay doubles from 5 s to 60 s; a car standing still waits.
TEST(RerouteRetry, BacksOffWhileTheCarMovesAndWaitsWhileItStands) {
    const double mPerDegree = 111195.0;  // along a meridian
    auto retries = [&](double speed, int seconds) {
        CRerouteRetry retry;
        const uint32_t t0 = 0xFFFFF000u;  // the tick wraps on the way
        retry.Failed(t0, _NE_Pos_t{116.0, 39.0});
        std::vector<int> at;
        for (int s = 1; s <= seconds; ++s) {
            const uint32_t now = t0 + static_cast<uint32_t>(s) * 1000u;
            const _NE_Pos_t pos{116.0, 39.0 + speed * s / mPerDegree};
            if (!retry.Due(now, pos)) continue;
            at.push_back(s);
            EXPECT_FALSE(retry.Failed(now, pos)) << "the driver heard of the failure once";
        }
        return at;
    };
    EXPECT_EQ(retries(10, 300), (std::vector<int>{5, 15, 35, 75, 135, 195, 255}));
    // 2.4 m/s: 30 m from the last attempt takes 13 s.
    EXPECT_EQ(retries(2.4, 80), (std::vector<int>{13, 26, 46}));
    EXPECT_TRUE(retries(0, 600).empty());

    CRerouteRetry retry;
    EXPECT_FALSE(retry.Waiting());
    EXPECT_TRUE(retry.Due(5, _NE_Pos_t{116.0, 39.0})) << "nothing failed: due at once";
    EXPECT_TRUE(retry.Failed(10, _NE_Pos_t{116.0, 39.0}));
    EXPECT_TRUE(retry.Waiting());
    retry.Reset();
    EXPECT_FALSE(retry.Waiting());
    EXPECT_TRUE(retry.Failed(20, _NE_Pos_t{116.0, 39.0})) << "a new streak is told again";
}

TEST(VehicleJump, ThresholdPerAxis) {
    const _NE_Pos_t last{116.40, 39.90};
    EXPECT_TRUE(NE_IsVehicleJump(last, _NE_Pos_t{0, 0}, 4000));
    EXPECT_TRUE(NE_IsVehicleJump(_NE_Pos_t{116.45, 39.90}, last, 4000));
    EXPECT_FALSE(NE_IsVehicleJump(_NE_Pos_t{116.43, 39.93}, last, 4000));
    EXPECT_TRUE(NE_IsVehicleJump(_NE_Pos_t{116.40, 39.85}, last, 4000));
}

}  // namespace
}  // namespace navi

namespace navi {
namespace {

TEST(RouteInfoKind, ManoeuvreThenPlainThenTheFirstFeatureFlag) {
    // A step without any flag is the road going on: straight on.
    // flags, turn code, kind
    const struct {
        uint32_t flags;
        unsigned turn;
        int kind;
    } cases[] = {
        {0x1, 3, 3},    {0x1, 9, 11},  {0x2, 0, 1},   {0x3, 9, 11},   {0x4, 0, 23},   {0x8, 0, 24},
        {0x10, 0, 25},  {0x20, 0, 26}, {0x40, 0, 27}, {0x80, 0, 28},  {0x100, 0, 29}, {0x200, 0, 30},
        {0x400, 0, 31}, {0x9, 3, 24},  {0xC, 0, 23},  {0x600, 0, 30}, {0x800, 0, 0},  {0, 5, 1},
    };
    for (const auto& c : cases) EXPECT_EQ(NE_RouteInfoKind(c.flags, c.turn), c.kind) << std::hex << c.flags;
}

// Two steps of two 100 m links: east, east, then north, north.
tamor_devkit::RoutePtr YawRoute(uint32_t secondLinkAttr, uint32_t firstLinkAttr = 0) {
    return tamor_devkit::RouteBuilder(116.30, 39.90)
        .Step("A")
        .Link({{100, 0}})
        .Attr(firstLinkAttr)
        .Link({{100, 0}})
        .Attr(secondLinkAttr)
        .Step("B")
        .Link({{0, 100}})
        .Link({{0, 100}})
        .Build();
}

// Off the route, 30 m into the last link.
_Match_Result_t OffRouteAt(const CRoute& route, _NE_Pos_t vehicle, float speed = 2) {
    _Match_Result_t c;
    std::memset(&c, 0, sizeof c);
    c.state = 1;
    c.shapeIdx = tamor_devkit::ShapeAt(route, 0, 1, 1, 0);
    c.shapeStartOffset = 20;
    c.offsetOnShape = 10;
    c.vehiclePos.x = vehicle.x;
    c.vehiclePos.y = vehicle.y;
    c.speed = speed;
    return c;
}

_NE_Pos_t LastPointOf(const CRoute& route, int step, int link) {
    const CRPLink* l = route.GetLeg(0)->GetStep(static_cast<uint32_t>(step))->GetLink(static_cast<uint32_t>(link));
    _NE_Pos_t p{0, 0};
    l->GetShapePoint(l->GetShapePointCount() - 1, p);
    return p;
}

TEST(RerouteYawPosition, WalkBackAlongTheRoute) {
    const _NE_Pos_t origin{116.30, 39.90};
    // fetch distance, attribute of link 1 / link 0, where the walk stops
    // (step, link; -1 past the start), yaw distance
    const struct {
        const char* what;
        int fetch;
        uint32_t attr1, attr0;
        int step, link;
        double dist;
    } cases[] = {
        {"reached on the vehicle's own link", 20, 0, 0, 1, 1, 30},
        {"a link of another step without 0x10 stops the walk", 150, 0, 0, 0, 1, 130},
        {"0x10 lets the walk go on until the distance", 150, 0x10, 0, 0, 1, 230},
        {"past the start: projected within 50 m", 1000, 0x10, 0x10, 0, 0, -1.0},
    };
    for (const auto& c : cases) {
        auto route = YawRoute(c.attr1, c.attr0);
        _RP_VehicleInfo_t v{};
        NE_RerouteYawPosition(route.get(), OffRouteAt(*route, tamor_devkit::MoveBy(origin, 50, 10)), c.fetch, &v);
        EXPECT_NEAR(v.online.yawDist, c.dist, 1.0) << c.what;
        const _NE_Pos_t end = LastPointOf(*route, c.step, c.link);
        EXPECT_DOUBLE_EQ(v.online.yawPos2.x, end.x) << c.what;
        EXPECT_DOUBLE_EQ(v.online.yawPos2.y, end.y) << c.what;
    }
}

TEST(RerouteYawPosition, PastTheStart) {
    const _NE_Pos_t origin{116.30, 39.90};
    auto route = YawRoute(0x10, 0x10);
    // vehicle (metres from the start), speed, yaw distance
    const struct {
        double east, north;
        float speed;
        double dist;
    } cases[] = {{50, 10, 2, -1.0}, {50, 10, 4, -2.0}, {50, 200, 4, 200.0}};
    for (const auto& c : cases) {
        _RP_VehicleInfo_t v{};
        const _NE_Pos_t at = tamor_devkit::MoveBy(origin, c.east, c.north);
        NE_RerouteYawPosition(route.get(), OffRouteAt(*route, at, c.speed), 1000, &v);
        EXPECT_NEAR(v.online.yawDist, c.dist, 1.0) << c.north << " " << c.speed;
    }
}

TEST(RerouteYawPosition, NothingForResultsNotOffTheRoute) {
    auto route = YawRoute(0);
    const _Match_Result_t base = OffRouteAt(*route, _NE_Pos_t{116.3005, 39.9001});
    // what differs from an off-route result
    const struct {
        const char* what;
        int state, arrival, fetch;
    } cases[] = {{"on the route", 3, 0, 150}, {"near the destination", 1, 1, 150}, {"no fetch distance", 2, 0, 0}};
    for (const auto& c : cases) {
        _Match_Result_t m = base;
        m.state = c.state;
        m.arrival = c.arrival;
        _RP_VehicleInfo_t v{};
        NE_RerouteYawPosition(route.get(), m, c.fetch, &v);
        const _RP_VehicleInfo_t zero{};
        EXPECT_EQ(std::memcmp(&v, &zero, sizeof v), 0) << c.what;
    }
    _RP_VehicleInfo_t v{};
    NE_RerouteYawPosition(nullptr, base, 150, &v);
    EXPECT_EQ(v.online.yawDist, 0.0);
}

}  // namespace
}  // namespace navi
