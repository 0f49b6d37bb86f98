#include "engine/guidance/geolocate/src/ins/GLGPSInvalidJudge.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine-test-tool/src/track_test_util.h"
#include "engine/guidance/geolocate/src/ins/GLTrackForecast.h"
#include "engine/guidance/util/NaviLog.h"
#include "engine/guidance/util/NaviUtility.h"
#include "platform/clock/ProcessClock.h"
#include "testsupport/route/RouteBuilder.h"

namespace {

using namespace navi;
using tamor_devkit::RouteBuilder;
using tamor_platform::ManualClockScope;

_GPS_Item_t FixAt(double lon, double lat, uint32_t tick) {
    _GPS_Item_t g;
    std::memset(&g, 0, sizeof g);
    g.x = lon;
    g.y = lat;
    g.tick = tick;
    g.speed = 10;
    g.angle = 90;
    return g;
}

TEST(GPSInvalidJudge, LostAfterTwiceTheIntervalAndHalfASecond) {
    ManualClockScope clock(1000000000);
    CGLConfig config;
    CGLGPSInvalidJudge judge;
    judge.SetConfig(&config);
    tamor_track_test::SetEngineTick(100000);
    const uint32_t now = NGetTickCount();
    // columns: age of the fix (ms; negative: from the future), lost
    struct Row {
        int age;
        bool lost;
    } rows[] = {{0, false}, {2499, false}, {2500, true}, {2501, true}, {-100, false}};
    for (const Row& r : rows) {
        const _GPS_Item_t fix = FixAt(116.3, 39.9, now - static_cast<uint32_t>(r.age));
        EXPECT_EQ(judge.IsLose(&fix), r.lost) << r.age;
        int type = -1, bound = -1;
        _Match_Result_t none{};
        EXPECT_EQ(judge.Judge(&fix, &none, &type, &bound), r.lost ? 1 : 0);
        EXPECT_EQ(type, r.lost ? 2 : 0);
        EXPECT_EQ(bound, 0);
    }
    const _GPS_Item_t never = FixAt(116.3, 39.9, 0);
    EXPECT_FALSE(judge.IsLose(&never));
}

// Three 100 m links east; attr gives the middle one's attribute bits.
tamor_devkit::RoutePtr ThreeLinks(uint32_t attr) {
    return RouteBuilder(116.30, 39.90).Step("A").Link({{100, 0}}).Link({{100, 0}}).Attr(attr).Link({{100, 0}}).Build();
}

_Match_Result_t OnRoute(int link, double offset) {
    _Match_Result_t m{};
    m.state = 3;
    m.shapeIdx = _RP_ShapeIdx_t{0, 0, link, 0, 0};
    m.offsetOnShape = offset;
    return m;
}

TEST(GPSInvalidJudge, RouteBoundOnlyNearLinksWithTheBit) {
    ManualClockScope clock(1000000000);
    CGLConfig config;
    // columns: middle link's attribute, last match link and offset, bound
    struct Row {
        uint32_t attr;
        int link;
        double offset;
        bool bound;
    } rows[] = {
        {0x8000, 0, 80, true},   // last match 20 m before the stretch
        {0x8000, 0, 20, false},  // 80 m before it: too far
        {0, 0, 80, false},       // no stretch at all
        {0x8000, 1, 10, true},   // on the stretch
    };
    // A fix 25 m into a 100 m stretch: the link behind it lacks the bit.
    {
        auto route = ThreeLinks(0x8000);
        CGLGPSInvalidJudge judge;
        judge.SetConfig(&config);
        judge.SetRoute(route.get());
        CRPLink* link = nullptr;
        route->GetLinkByIdx(_RP_LinkIdx_t{0, 0, 1, 0}, link);
        const _GPS_Item_t fix = FixAt(link->shapes[0].x + (link->shapes[1].x - link->shapes[0].x) * 0.25,
                                      link->shapes[0].y, NGetTickCount());
        const _Match_Result_t last = OnRoute(0, 80);
        EXPECT_FALSE(judge.IsRouteBound(&fix, &last));
    }
    for (const Row& r : rows) {
        auto route = ThreeLinks(r.attr);
        CGLGPSInvalidJudge judge;
        judge.SetConfig(&config);
        judge.SetRoute(route.get());
        // The fix lies 75 m into the middle link (the stretch must reach 50 m
        // behind it), and is fresh.
        _NE_Pos_t mid{};
        CRPLink* link = nullptr;
        route->GetLinkByIdx(_RP_LinkIdx_t{0, 0, 1, 0}, link);
        mid.x = link->shapes[0].x + (link->shapes[1].x - link->shapes[0].x) * 0.75;
        mid.y = link->shapes[0].y;
        const _GPS_Item_t fix = FixAt(mid.x, mid.y, NGetTickCount());
        const _Match_Result_t last = OnRoute(r.link, r.offset);
        int type = -1, bound = -1;
        EXPECT_EQ(judge.Judge(&fix, &last, &type, &bound), r.bound ? 1 : 0) << r.attr << " " << r.offset;
        EXPECT_EQ(bound, r.bound ? 1 : 0);
        EXPECT_EQ(type, r.bound ? 2 : 0);
    }
}

TEST(NaviUtilityRoute, NearAttr0x8000Link) {
    // Links of 100, 10 and 100 m; bits per case on the first or last.
    auto before =
        RouteBuilder(116.30, 39.90).Step("A").Link({{100, 0}}).Attr(0x8000).Link({{10, 0}}).Link({{100, 0}}).Build();
    auto after =
        RouteBuilder(116.30, 39.90).Step("A").Link({{100, 0}}).Link({{10, 0}}).Link({{100, 0}}).Attr(0x8000).Build();
    auto linkOf = [](const CRoute& r, int i) {
        CRPLink* l = nullptr;
        r.GetLinkByIdx(_RP_LinkIdx_t{0, 0, i, 0}, l);
        return l;
    };
    // columns: route, link, offset on it, near
    struct Row {
        const CRoute* route;
        int link;
        unsigned offset;
        bool near;
    } rows[] = {
        {before.get(), 0, 50, true},   // the link itself
        {before.get(), 1, 5, true},    // 5 m after the flagged link
        {before.get(), 2, 15, true},   // 15 + 10 m back: still within 30
        {before.get(), 2, 25, false},  // 25 + 10 m: too far
        {after.get(), 0, 85, true},    // 15 + 10 m ahead
        {after.get(), 0, 75, false},   // 25 m left on the link: 35 m ahead
        {after.get(), 1, 2, true},
    };
    for (const Row& r : rows)
        EXPECT_EQ(CNaviUtility::IsNearAttr0x8000Link(r.route, linkOf(*r.route, r.link), r.offset), r.near)
            << r.link << " " << r.offset;
    EXPECT_FALSE(CNaviUtility::IsNearAttr0x8000Link(nullptr, linkOf(*before, 0), 0));
    EXPECT_FALSE(CNaviUtility::IsNearAttr0x8000Link(before.get(), nullptr, 0));
}

TEST(TrackForecast, NextLinkOfTheStepWhenLittleIsLeft) {
    // A 5,000 m link of five points, a 300 m link in the same step, and a
    // next step.
    auto route = RouteBuilder(116.30, 39.90)
                     .Step("A")
                     .Link({{1000, 0}, {1000, 0}, {1000, 0}, {1000, 0}, {1000, 0}})
                     .Link({{300, 0}})
                     .Step("B")
                     .Link({{0, 200}})
                     .Build();
    CRPLink *a = nullptr, *b = nullptr;
    route->GetLinkByIdx(_RP_LinkIdx_t{0, 0, 0, 0}, a);
    route->GetLinkByIdx(_RP_LinkIdx_t{0, 0, 1, 0}, b);
    CGLTrackForecast f;
    f.SetRoute(route.get());
    _tamor_vi::CVArray<_NE_Pos_t> pts;
    // columns: start distance, points expected, last point is the end of
    struct Row {
        int start;
        int points;
        const CRPLink* endsOn;
    } rows[] = {{1500, 5, a}, {3500, 3, b}};
    for (const Row& r : rows) {
        f.SetStart(_RP_LinkIdx_t{0, 0, 0, 0}, r.start);
        ASSERT_EQ(f.Build(&pts), 1);
        // The start point, the rest of the link's points, and then the next
        // link's points after its first.
        const int own = r.start == 1500 ? 5 : 3;
        EXPECT_EQ(pts.GetSize(), own + (r.endsOn == b ? 1 : 0)) << r.start;
        const _NE_Pos_t end = r.endsOn->shapes[r.endsOn->GetShapePointCount() - 1];
        EXPECT_DOUBLE_EQ(pts[pts.GetSize() - 1].x, end.x) << r.start;
    }
    CGLTrackForecast none;
    EXPECT_EQ(none.Build(&pts), 2);
}

}  // namespace
