#include "engine/guidance/map_match/src/RouteMatchSimple.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "engine/guidance/map_match/src/MMConfig.h"
#include "engine/guidance/map_match/src/MapMatch.h"
#include "engine/guidance/util/NaviGeo.h"
#include "platform/clock/ProcessClock.h"
#include "testsupport/route/OfflineTrip.h"
#include "testsupport/route/RouteBuilder.h"

namespace navi {
namespace {

using tamor_devkit::MoveBy;
using tamor_devkit::RouteBuilder;
using tamor_platform::ManualClockScope;
using tamor_platform::ProcessClock;
using tamor_test::FixAt;

constexpr double kSimplePi = 3.14159265358979323846;
const _NE_Pos_t kSimpleOrigin{116.30, 39.90};

double Deg(double rad) { return rad * 180 / kSimplePi; }
double Rad(double deg) { return deg * kSimplePi / 180; }

// Bearing on raw degrees, as the matcher measures courses between fixes.
double RawBearing(const _NE_Pos_t& a, const _NE_Pos_t& b) {
    double d = Deg(std::atan2(b.x - a.x, b.y - a.y));
    return d < 0 ? d + 360 : d;
}

class RouteMatchSimpleTest : public ::testing::Test {
protected:
    void Use(const RouteBuilder& b) {
        route_ = b.Build();
        rm_.Init(&cfg_);
        rm_.SetRoute(route_.get());
    }
    // Matches a fix at pos; 1 or 2.
    int MatchAt(const _NE_Pos_t& pos, float speed, float angle, _Match_Result_t* out, int source = 2) {
        ProcessClock::Advance(1000);
        _Location_Result_t fix = FixAt(pos, speed, angle, source);
        *out = _Match_Result_t{};
        return rm_.Match(&fix, out);
    }
    CRPLink* LinkAt(int step, int link) {
        CRPLink* l = nullptr;
        route_->GetLinkByIdx(tamor_devkit::LinkAt(*route_, 0, step, link), l);
        return l;
    }

    ManualClockScope clock_{1000};
    CMMConfig cfg_;
    tamor_devkit::RoutePtr route_;
    CRouteMatchSimple rm_;
};

TEST_F(RouteMatchSimpleTest, WeightIsTheCourseDistanceAndMovementFormula) {
    Use(RouteBuilder(kSimpleOrigin.x, kSimpleOrigin.y).Step("East Road").Link({{300, 0}}));
    // 12 m/s: factors A = 4, P = 3, L = 3. The link runs east (bearing 90).
    const double a = 4, p = 3, l = 3;
    const double segBearing = RawBearing(kSimpleOrigin, route_->legs[0]->steps[0]->links[0]->shapes[1]);
    auto expected = [&](double course, double projUnits, double lineDiff) {
        return a * (std::cos(Rad(180 - std::fabs(segBearing - course))) + 1) + projUnits * p / 50 +
               l * (std::cos(Rad(180 - lineDiff)) + 1);
    };

    // First fix: 20 m north of the road, course 30: no movement course yet.
    const _NE_Pos_t f1 = MoveBy(kSimpleOrigin, 100, 20);
    const double proj1 = (f1.y - kSimpleOrigin.y) * 1e5;  // straight north of a road along a parallel
    _Match_Result_t r{};
    ASSERT_EQ(MatchAt(f1, 12, 30, &r), 1);
    EXPECT_NEAR(r.projDist, proj1, 1e-3);
    EXPECT_NEAR(r.weight, expected(30, proj1, 0), 1e-5);
    EXPECT_NEAR(r.angleDiff, 60, 1e-4);
    EXPECT_NEAR(r.matchedSpeed, 12 * std::cos(Rad(60)), 1e-4);
    EXPECT_NEAR(r.matchedAngle, 90, 1e-4);

    // Then 12 m east and 12 m north: the movement's course is off the road.
    const _NE_Pos_t f2 = MoveBy(f1, 12, 12);
    const double proj2 = (f2.y - kSimpleOrigin.y) * 1e5;
    ASSERT_EQ(MatchAt(f2, 12, 90, &r), 1);
    const double lineDiff = std::fabs(segBearing - RawBearing(f1, f2));
    EXPECT_GT(lineDiff, 30);
    EXPECT_NEAR(r.weight, expected(90, proj2, lineDiff), 1e-5);

    // Roughly in place (within 1e-6 degree): the movement course stays out.
    _NE_Pos_t f3 = f2;
    f3.x += 5e-7;
    ASSERT_EQ(MatchAt(f3, 12, 90, &r), 1);
    EXPECT_NEAR(r.weight, expected(90, proj2, 0), 1e-3);
}

TEST_F(RouteMatchSimpleTest, MatchedPositionIsTheNearestPointOfTheRoute) {
    // A zigzag of four segments; fixes around it from a fixed-seed
    // generator, each on a fresh matcher; the foot against the nearest of
    // 2,000 points sampled on every segment (planar 1e-5 degree units).
    Use(RouteBuilder(kSimpleOrigin.x, kSimpleOrigin.y).Step("Z").Link({{80, 60}, {90, -40}, {30, 90}, {120, 0}}));
    const CRPLink* link = route_->legs[0]->steps[0]->links[0];
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return ((seed >> 8) & 0xFFFF) / 65535.0;
    };
    for (int i = 0; i < 40; ++i) {
        const _NE_Pos_t fix = MoveBy(kSimpleOrigin, next() * 340 - 10, next() * 200 - 60);
        double best = std::numeric_limits<double>::max();
        _NE_Pos_t bestPos{};
        for (int s = 0; s + 1 < link->GetShapePointCount(); ++s) {
            const _NE_Pos_t& a = link->shapes[s];
            const _NE_Pos_t& b = link->shapes[s + 1];
            for (int k = 0; k <= 2000; ++k) {
                const _NE_Pos_t q{a.x + (b.x - a.x) * k / 2000, a.y + (b.y - a.y) * k / 2000};
                const double d = std::hypot((q.x - fix.x) * 1e5, (q.y - fix.y) * 1e5);
                if (d < best) {
                    best = d;
                    bestPos = q;
                }
            }
        }
        rm_.SetRoute(route_.get());
        _Match_Result_t r{};
        ASSERT_EQ(MatchAt(fix, 12, -1, &r), 1);
        EXPECT_NEAR(r.projDist, best, 0.05) << i;
        const _NE_Pos_t matched = MM_MatchedPos(r);
        EXPECT_LT(std::hypot((matched.x - bestPos.x) * 1e5, (matched.y - bestPos.y) * 1e5), 0.1) << i;
        EXPECT_FLOAT_EQ(r.angleDiff, -1.0f) << "unknown course";
    }
}

TEST_F(RouteMatchSimpleTest, RouteDistanceAndNoStepBackOnOneSegment) {
    Use(RouteBuilder(kSimpleOrigin.x, kSimpleOrigin.y).Step("A").Link({{100, 0}}).Link({{100, 0}, {100, 0}}));
    _Match_Result_t r{};
    // 150 m: 50 m into the second link, on its first segment.
    ASSERT_EQ(MatchAt(MoveBy(kSimpleOrigin, 150, 3), 12, 90, &r), 1);
    EXPECT_EQ(r.shapeIdx.link, 1);
    EXPECT_EQ(r.shapeIdx.shape, 0);
    EXPECT_NEAR(r.linkLength, 200, 0.5);
    const double first = r.offsetOnShape;
    // Offsets along a segment are fast distances, a few per cent short.
    EXPECT_NEAR(first, 50, 3);
    EXPECT_EQ(first, std::floor(first));
    EXPECT_EQ(r.routeDist, static_cast<uint32_t>(LinkAt(0, 1)->GetAddDist() + r.shapeStartOffset + first));
    const _NE_Pos_t matched = MM_MatchedPos(r);

    // 5 m back on the same segment: GPS noise, the match holds its place.
    ASSERT_EQ(MatchAt(MoveBy(kSimpleOrigin, 145, 3), 12, 90, &r), 1);
    EXPECT_DOUBLE_EQ(r.offsetOnShape, first);
    EXPECT_EQ(MM_MatchedPos(r).x, matched.x);

    // The second segment: measured from its shape point.
    ASSERT_EQ(MatchAt(MoveBy(kSimpleOrigin, 230, 3), 12, 90, &r), 1);
    EXPECT_EQ(r.shapeIdx.shape, 1);
    EXPECT_NEAR(r.shapeStartOffset, 100, 0.5);
    EXPECT_NEAR(r.routeDist, 230, 3);
    int abs = -1;
    route_->GetAbsShapeIdx(r.shapeIdx, abs);
    EXPECT_EQ(r.absShapeIdx, abs);
    EXPECT_EQ(tamor_devkit::Text(r.roadName, 32), u"A");
}

TEST_F(RouteMatchSimpleTest, ExtrapolatedFixKeepsItsOwnOffsets) {
    Use(RouteBuilder(kSimpleOrigin.x, kSimpleOrigin.y).Step("A").Link({{100, 0}, {100, 0}}));
    ProcessClock::Advance(1000);
    _Location_Result_t fix = FixAt(MoveBy(kSimpleOrigin, 150, 8), 12, 90, 4);
    fix.item.segStartDist = 100;
    fix.item.segOffset = 52.5;
    _Match_Result_t r{};
    ASSERT_EQ(rm_.Match(&fix, &r), 1);
    EXPECT_EQ(r.projDist, 0);
    EXPECT_DOUBLE_EQ(r.shapeStartOffset, 100);
    EXPECT_DOUBLE_EQ(r.offsetOnShape, 52.5);
    EXPECT_EQ(r.routeDist, 152u);
    EXPECT_EQ(r.source, 4);
}

// Placed at the start of the second link, where the first one ends: offsets
// of the second link given to the first would put it a link's length back.
// It lies where a receiver's fix at the same point is matched.
TEST_F(RouteMatchSimpleTest, ExtrapolatedFixAtALinksEndIsPlacedWhereItMatched) {
    Use(RouteBuilder(kSimpleOrigin.x, kSimpleOrigin.y).Step("A").Link({{200, 0}}).Link({{300, 0}}));
    for (const double along : {195.0, 199.0, 200.0, 201.0, 205.0}) {
        rm_.SetRoute(route_.get());
        _Match_Result_t measured{};
        ASSERT_EQ(MatchAt(MoveBy(kSimpleOrigin, along, 0), 12, 90, &measured), 1) << along;
        rm_.SetRoute(route_.get());
        ProcessClock::Advance(1000);
        _Location_Result_t fix = FixAt(MoveBy(kSimpleOrigin, along, 0), 12, 90, 4);
        // The second link's offsets: its start to its only shape point, and on.
        fix.item.segStartDist = 0;
        fix.item.segOffset = along > 200 ? along - 200 : 0;
        _Match_Result_t r{};
        ASSERT_EQ(rm_.Match(&fix, &r), 1) << along;
        EXPECT_NEAR(r.routeDist, measured.routeDist, 2) << along;
    }
}

TEST_F(RouteMatchSimpleTest, SearchRadiusDoublesTwiceThenGivesUp) {
    Use(RouteBuilder(kSimpleOrigin.x, kSimpleOrigin.y).Step("A").Link({{300, 0}}));
    // north of the road (m), matched
    struct Case {
        double north;
        bool matched;
    } cases[] = {
        {100, true},   // within 0.001 degree
        {200, true},   // within 0.002 degree
        {400, true},   // within 0.004 degree
        {500, false},  // beyond: no link near
    };
    for (const Case& c : cases) {
        rm_.SetRoute(route_.get());
        _Match_Result_t r{};
        EXPECT_EQ(MatchAt(MoveBy(kSimpleOrigin, 150, c.north), 12, 90, &r), c.matched ? 1 : 2) << c.north;
    }
}

// Links of 100 m; `x` marks a link whose end is a crossing (out links).
//   step A: L0x L1 L2x L3   step B: L4 (200 m)
RouteBuilder CrossRoute() {
    return RouteBuilder(kSimpleOrigin.x, kSimpleOrigin.y)
        .Step("A")
        .Link({{100, 0}})
        .Out(2)
        .Link({{100, 0}})
        .Link({{100, 0}})
        .Out(1)
        .Link({{100, 0}})
        .Step("B")
        .Link({{200, 0}});
}

TEST_F(RouteMatchSimpleTest, NearestCrossingAheadOrBehind) {
    const double kAll = 2147483647.0;  // the last default disToCross: the whole route
    // metres from the start, search limit, crossing ahead, distance, other
    // side, link (in step A) at the crossing
    struct Case {
        double at;
        double limit;
        int ahead;
        double dist;
        double other;
        int link;
    } cases[] = {
        {130, kAll, 0, 30, 170, 0},   // 30 m past L0's end; L2's end 170 m ahead
        {280, kAll, 1, 20, 180, 2},   // L2's own end 20 m ahead
        {350, kAll, 0, 50, kAll, 2},  // nothing ahead to the route's end
        {150, 120, 0, 50, 150, 0},    // L2's end found though the sum passes 120
        {350, 120, 0, 50, 250, 2},    // ahead the sum passes 120 at 250 without a crossing
    };
    for (const Case& c : cases) {
        cfg_.posWeightFactors.RemoveAll();
        cfg_.posWeightFactors.Add(_Position_Weight_Factor_t{static_cast<int32_t>(c.limit), 1.0});
        Use(CrossRoute());
        _Match_Result_t r{};
        ASSERT_EQ(MatchAt(MoveBy(kSimpleOrigin, c.at, 2), 12, 90, &r), 1);
        EXPECT_EQ(r.crossKnown, 1);
        EXPECT_EQ(r.crossAhead, c.ahead) << c.at;
        // The foot's offset on its segment is a fast distance, a few metres
        // short here.
        EXPECT_NEAR(r.crossDist, c.dist, 5) << c.at;
        EXPECT_NEAR(r.crossOtherDist, c.other, c.other < kAll ? 5 : 0) << c.at;
        EXPECT_EQ(r.crossLinkIdx[0], 0);
        EXPECT_EQ(r.crossLinkIdx[1], 0);
        EXPECT_EQ(r.crossLinkIdx[2], c.link) << c.at;
        // The link at the crossing hears how near the vehicle came.
        const CRPLink* at = LinkAt(0, c.link);
        EXPECT_NEAR(at->nearestDist, r.crossDist, 1e-9);
        EXPECT_EQ(at->nearestTick, r.tick);
    }
}

TEST_F(RouteMatchSimpleTest, WithoutACrossingWithinTheLimitTheMatchedLinkIsNamed) {
    cfg_.posWeightFactors.RemoveAll();
    cfg_.posWeightFactors.Add(_Position_Weight_Factor_t{120, 1.0});
    Use(RouteBuilder(kSimpleOrigin.x, kSimpleOrigin.y).Step("A").Link({{100, 0}}).Link({{100, 0}}).Link({{100, 0}}));
    _Match_Result_t r{};
    ASSERT_EQ(MatchAt(MoveBy(kSimpleOrigin, 150, 2), 12, 90, &r), 1);
    EXPECT_EQ(r.crossAhead, 0);
    EXPECT_NEAR(r.crossDist, 150, 3);
    EXPECT_EQ(r.crossLinkIdx[2], 1);
    EXPECT_EQ(LinkAt(0, 1)->nearestTick, 0u) << "no crossing: nobody is told";
}

TEST_F(RouteMatchSimpleTest, CrossingFactorScalesTheWeight) {
    // Within 50 m of a crossing the weight counts double, within 120 m half.
    cfg_.posWeightFactors.RemoveAll();
    cfg_.posWeightFactors.Add(_Position_Weight_Factor_t{50, 2.0});
    cfg_.posWeightFactors.Add(_Position_Weight_Factor_t{120, 0.5});
    cfg_.posWeightFactors.Add(_Position_Weight_Factor_t{2147483647, 1.0});
    _Match_Result_t r{};
    // 20 m north of the road, course along it: weight = 20 m in units x 3 / 50.
    const double plain = (MoveBy(kSimpleOrigin, 0, 20).y - kSimpleOrigin.y) * 1e5 * 3 / 50;
    // at (m), factor
    struct Case {
        double at;
        double factor;
    } cases[] = {
        {130, 2.0},  // 30 m past a crossing
        {220, 0.5},  // 80 m before L2's end, 120 m past L0's
        {460, 1.0},  // in step B, 160 m past L2's end
    };
    for (const Case& c : cases) {
        Use(CrossRoute());
        ASSERT_EQ(MatchAt(MoveBy(kSimpleOrigin, c.at, 20), 12, 90, &r), 1);
        EXPECT_NEAR(r.weight, plain * c.factor, 1e-3) << c.at;
    }
}

}  // namespace
}  // namespace navi
