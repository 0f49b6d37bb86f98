#include "engine/guidance/map_match/src/MapMatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/guidance/map_match/src/MMConfig.h"
#include "engine/guidance/util/NaviGeo.h"
#include "platform/clock/ProcessClock.h"
#include "testsupport/route/OfflineTrip.h"
#include "testsupport/route/RouteBuilder.h"
#include "tools/datagen/DriveModel.h"

namespace navi {
namespace {

using tamor_devkit::MoveBy;
using tamor_devkit::RouteBuilder;
using tamor_platform::ManualClockScope;
using tamor_platform::ProcessClock;
using tamor_test::FixAt;

const _NE_Pos_t kMatchOrigin{116.30, 39.90};

bool Same(const _Match_Result_t& a, const _Match_Result_t& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Due east from the origin, 800 m: step A of two 100 m links (a junction at
// 200 m), steps B and C of 300 m.
RouteBuilder EastRoute() {
    return RouteBuilder(kMatchOrigin.x, kMatchOrigin.y)
        .Step("A")
        .Link({{100, 0}})
        .Link({{100, 0}})
        .Out(2)
        .Step("B")
        .Link({{300, 0}})
        .Step("C")
        .Link({{300, 0}});
}

class MapMatchTest : public ::testing::Test {
protected:
    void SetUp() override { Use(EastRoute()); }
    // A new matcher (the yaw judge keeps its counters across Init) on a new
    // route.
    void Use(const RouteBuilder& b) {
        route_ = b.Build();
        matcher_.reset(new CMapMatch());
        matcher_->Init(&cfg_);
        matcher_->SetRoute(route_.get());
    }
    // A fix `east` metres along the route and `north` off it, ms after the
    // last one.
    _Match_Result_t Drive(double east, double north = 0, float speed = 12, float angle = 90, uint32_t ms = 1000) {
        ProcessClock::Advance(ms);
        _Location_Result_t fix = FixAt(MoveBy(kMatchOrigin, east, north), speed, angle);
        _Match_Result_t out{};
        EXPECT_EQ(matcher_->Match(&fix, &out), 1);
        return out;
    }
    _Match_Result_t Newest() {
        _tamor_vi::CVArray<_Match_Result_t> h;
        matcher_->GetHistory(&h);
        return h[0];
    }
    std::string Reason() const { return matcher_->GetLastReason(); }

    ManualClockScope clock_{1000};
    CMMConfig cfg_;
    tamor_devkit::RoutePtr route_;
    std::unique_ptr<CMapMatch> matcher_;
};

TEST_F(MapMatchTest, SlowFixAfterTheFirstMatchRepeatsTheLastResult) {
    // The very first fix is matched however slow it is.
    const _Match_Result_t first = Drive(50, 2, 0.4f);
    EXPECT_EQ(first.state, 3);
    EXPECT_NEAR(first.routeDist, 50, 3);
    const _Match_Result_t moving = Drive(60, 2);
    EXPECT_EQ(Reason(), "on route");
    // speed (m/s): at or below 0.5 the last result repeats
    for (float speed : {0.4f, 0.5f}) {
        const _Match_Result_t slow = Drive(80, 2, speed);
        EXPECT_TRUE(Same(slow, moving)) << speed;
        EXPECT_EQ(Reason(), "ignored: slow");
    }
    EXPECT_NEAR(Drive(80, 2, 0.6f).routeDist, 80, 5);
}

TEST_F(MapMatchTest, RisingWeightJustAfterAJunctionWaits) {
    // On the road past the junction at 200 m, the course turned across it:
    // 4 x (cos(180 - 90) + 1) = 4, from about 0 a fix before.
    // metres past the junction, waits
    struct Case {
        double after;
        bool waits;
    } cases[] = {
        {20, true},   // within crossWaitDisThreshold (30 m) of the step start
        {40, false},  // beyond
    };
    for (const Case& c : cases) {
        Use(EastRoute());
        Drive(150);
        Drive(170);
        const _Match_Result_t before = Drive(190);
        const _Match_Result_t r = Drive(200 + c.after, 0, 12, 0);
        const _Match_Result_t stored = Newest();
        EXPECT_NEAR(stored.weight, 4.0, 1e-3) << c.after;
        EXPECT_EQ(stored.held, c.waits ? 1 : 0) << c.after;
        if (c.waits) {
            EXPECT_EQ(r.held, 1);
            EXPECT_EQ(r.routeDist, before.routeDist) << "the last result repeats";
            EXPECT_EQ(Reason(), "wait: near crossing");
        } else {
            EXPECT_EQ(r.held, 0);
            EXPECT_EQ(r.state, 3);
            EXPECT_NEAR(r.routeDist, 200 + c.after, 3);
            EXPECT_EQ(Reason(), "on route");
        }
    }
}

TEST_F(MapMatchTest, BackJumpWaits) {
    Drive(150);
    const _Match_Result_t ahead = Drive(170);
    // Back onto the previous link.
    const _Match_Result_t r = Drive(90);
    EXPECT_EQ(r.held, 1);
    EXPECT_EQ(r.routeDist, ahead.routeDist);
    EXPECT_EQ(Reason(), "wait: back jump");
    EXPECT_EQ(Newest().shapeIdx.link, 0) << "the held result is kept in the history";
    // Moving on again.
    const _Match_Result_t on = Drive(185);
    EXPECT_EQ(on.held, 0);
    EXPECT_GT(on.routeDist, ahead.routeDist);
}

TEST_F(MapMatchTest, ArrivalTwoFreezesMatchingUntilInit) {
    // The route's end at 800 m; class 2: arrival 1 within 100 m, 2 within 50.
    EXPECT_EQ(Drive(680).arrival, 0);
    EXPECT_EQ(Drive(720).arrival, 1);
    const _Match_Result_t arrived = Drive(760);
    EXPECT_EQ(arrived.arrival, 2);
    EXPECT_EQ(Reason(), "arrived");
    for (double east : {780.0, 300.0}) {
        EXPECT_TRUE(Same(Drive(east), arrived)) << east;
        EXPECT_EQ(Reason(), "arrived: frozen");
    }
    matcher_->Init(&cfg_);
    const _Match_Result_t again = Drive(300);
    EXPECT_EQ(again.arrival, 0);
    EXPECT_NEAR(again.routeDist, 300, 300 * 0.06) << "offsets on a segment are a few per cent short";
}

TEST_F(MapMatchTest, FailedMatchKeepsTheLastResultHeldAndFarFixesEndInAYaw) {
    const _Match_Result_t good = Drive(100, 2);
    // 1 km north of the road: no route link within 0.004 degree.
    for (int i = 1; i <= 6; ++i) {
        const _Match_Result_t r = Drive(300, 1000);
        EXPECT_EQ(Reason(), "failed match");
        EXPECT_EQ(r.held, 1);
        EXPECT_DOUBLE_EQ(r.weight, 100.0);
        EXPECT_EQ(r.routeDist, good.routeDist);
        EXPECT_NEAR(MM_VehiclePos(r).y, MoveBy(kMatchOrigin, 0, 1000).y, 1e-9);
        // The simple rule: weight 100 in the five newest results and more
        // than five in the history (the good one and five failed) is a yaw.
        EXPECT_EQ(r.state, i < 6 ? 3 : 1) << i;
    }
}

TEST_F(MapMatchTest, RepeatedYawIsIgnoredWithinThirtySecondsAndOneHundredMetres) {
    // Driving along step B against the route's direction (course 270): weight
    // 8 each fix; once more than five results are in the history the weight
    // rule holds and the seventh fix is a yaw.
    // metres past the accepted yaw, ms after it, accepted
    struct Case {
        double metres;
        uint32_t ms;
        bool accepted;
    } cases[] = {
        {12, 1000, false},   // the next fix
        {40, 31000, false},  // within half of 100 m: whatever the time
        {80, 29000, false},  // within 100 m: within 30,000 ms
        {80, 31000, true},   // ... and accepted after
    };
    for (const Case& c : cases) {
        Use(EastRoute());
        _Match_Result_t yaw{};
        for (int i = 0; i < 7; ++i) {
            yaw = Drive(300 + 12 * i, 0, 12, 270);
            EXPECT_EQ(yaw.state, i < 6 ? 3 : 1) << i;
        }
        ASSERT_EQ(Reason(), "weight rule");
        const _Match_Result_t r = Drive(372 + c.metres, 0, 12, 270, c.ms);
        if (c.accepted) {
            EXPECT_EQ(r.state, 1);
            EXPECT_EQ(r.held, 0);
            EXPECT_EQ(r.yawTick, NGetTickCount());
            EXPECT_EQ(Reason(), "weight rule");
        } else {
            EXPECT_EQ(r.state, 1) << "the last yaw repeats";
            EXPECT_EQ(r.held, 1);
            EXPECT_EQ(r.yawTick, yaw.yawTick);
            EXPECT_EQ(Reason(), "frequent yaw ignored");
            EXPECT_EQ(Newest().state, 3) << "the ignored yaw is kept as on route";
        }
    }
}

// A car judged off its route shortly before its end (its reroute refused,
// or still to come) that stands at its destination has arrived; one that
// stands off the route short of it has not.
TEST_F(MapMatchTest, ACarOffItsRouteThatStandsAtItsDestinationArrives) {
    // metres along the route where the car stands (the end at 800 m), arrival
    for (const std::pair<double, int>& c : {std::pair<double, int>{797, 2}, std::pair<double, int>{745, 1}}) {
        Use(EastRoute());
        // Fixes against the route's course on step C: the seventh is a yaw,
        // 128 m before the end; the car drives on with its fixes lost for
        // 10 s, and stands a minute.
        _Match_Result_t r{};
        for (int i = 0; i < 7; ++i) r = Drive(600 + 12 * i, 0, 12, 270);
        ASSERT_EQ(r.state, 1);
        ASSERT_EQ(r.arrival, 0);
        ProcessClock::Advance(10000);
        for (int i = 0; i < 60; ++i) r = Drive(c.first, 1, 0, 270);
        EXPECT_EQ(r.arrival, c.second) << "standing at " << c.first << " m";
    }
}

TEST_F(MapMatchTest, HistoryNewestFirstAtMostTenAndRestartedByANewRoute) {
    _tamor_vi::CVArray<_Match_Result_t> h;
    ASSERT_EQ(matcher_->GetHistory(&h), 1);
    EXPECT_TRUE(Same(h[0], _Match_Result_t{})) << "one zeroed result";
    _Match_Result_t last{};
    for (int i = 0; i < 12; ++i) last = Drive(50 + 20 * i);
    ASSERT_EQ(matcher_->GetHistory(&h), 10);
    EXPECT_TRUE(Same(h[0], last));
    for (int i = 1; i < 10; ++i) EXPECT_LT(h[i].routeDist, h[i - 1].routeDist) << i;
    EXPECT_NEAR(h[9].routeDist, 50 + 20 * 2, 5) << "the two oldest dropped";

    // A new route starts a new history; the last result stays.
    matcher_->SetRoute(route_.get());
    ASSERT_EQ(matcher_->GetHistory(&h), 1);
    EXPECT_TRUE(Same(h[0], _Match_Result_t{}));
    EXPECT_EQ(Drive(300, 1000).routeDist, last.routeDist) << "a failed match repeats the last result";
}

// A receiver still settling at the start of a straight road due north, its
// first 10, 12 or 15 fixes 40, 60 or 80 m to one side (honest, 5 m of
// noise), while the car keeps to its road at 14 m/s: the offset is the
// receiver's as long as it holds, and no departure. Fixes 80 m aside were
// judged far for long as soon as the spread was learned, at the 11th. A car
// that drives off to the east 30 s in, after such a start, is caught within
// 50 m of leaving its road.
TEST_F(MapMatchTest, APoorStartIsNoDepartureWhileItsOffsetHolds) {
    // metres aside, fixes aside, the car turning off east at fix (0: never)
    const struct {
        double metres;
        int count, turnAt;
    } cases[] = {{40, 10, 0}, {40, 15, 0}, {60, 12, 0}, {60, 15, 0},
                 {80, 10, 0}, {80, 12, 0}, {80, 15, 0}, {80, 15, 30}};
    for (const auto& c : cases)
        for (uint64_t seed = 1; seed <= 4; ++seed) {
            const double side = seed % 2 ? 90 : 270;
            SCOPED_TRACE(testing::Message() << c.metres << " m x " << c.count << " fixes to " << side
                                            << " degrees, seed " << seed << ", turning off at fix " << c.turnAt);
            Use(RouteBuilder(kMatchOrigin.x, kMatchOrigin.y)
                    .Step("A")
                    .Link({{0, 500}})
                    .Link({{0, 500}})
                    .Step("B")
                    .Link({{0, 600}}));
            tamor_datagen::DriveOptions o;
            o.speed = 14;
            o.noise = 5;
            o.seed = seed + 40;
            const tamor_datagen::GeoPt start{kMatchOrigin.x, kMatchOrigin.y};
            std::vector<tamor_datagen::GeoPt> path{start, tamor_datagen::DriveModel::Offset(start, 0, 1500)};
            if (c.turnAt > 0) {
                path[1] = tamor_datagen::DriveModel::Offset(start, 0, 14.0 * c.turnAt);
                path.push_back(tamor_datagen::DriveModel::Offset(path[1], 90, 600));
            }
            const std::vector<tamor_datagen::DriveFix> fixes = tamor_datagen::DriveModel(path, o).Fixes();
            ASSERT_GT(fixes.size(), 45u);
            int yawAt = -1;
            for (int i = 0; i < 45 && yawAt < 0; ++i) {
                const tamor_datagen::DriveFix& f = fixes[static_cast<size_t>(i)];
                tamor_datagen::GeoPt p{f.lon, f.lat};
                if (i < c.count) p = tamor_datagen::DriveModel::Offset(p, side, c.metres);
                ProcessClock::Advance(1000);
                _Location_Result_t fix =
                    FixAt(_NE_Pos_t{p.lon, p.lat}, static_cast<float>(f.speed), static_cast<float>(f.course));
                fix.item.hPrecision = 5;
                _Match_Result_t out{};
                matcher_->Match(&fix, &out);
                if (out.state == 1 || out.state == 2) yawAt = i;
            }
            if (c.turnAt == 0) {
                EXPECT_EQ(yawAt, -1) << "off the route at fix " << yawAt << ": " << Reason();
                continue;
            }
            ASSERT_GE(yawAt, 0) << "turning off is never caught";
            // Metres driven off the road by then, on the true track.
            const double off = fixes[static_cast<size_t>(yawAt)].lineDist - 14.0 * c.turnAt;
            EXPECT_GT(off, 0) << "off the route before leaving it";
            EXPECT_LE(off, 50);
        }
}

TEST_F(MapMatchTest, WithoutARouteTheLastResultRepeats) {
    CMapMatch mm;
    mm.Init(&cfg_);
    _Location_Result_t fix = FixAt(kMatchOrigin, 12, 90);
    _Match_Result_t out{};
    out.state = 7;
    EXPECT_EQ(mm.Match(&fix, &out), 1);
    EXPECT_TRUE(Same(out, _Match_Result_t{}));
    EXPECT_STREQ(mm.GetLastReason(), "not set up");
}

TEST(MatchReasonTest, EveryReasonHasItsOwnText) {
    std::set<std::string> seen;
    for (int i = 0; i < static_cast<int>(MMReason::kCount); ++i) {
        const std::string text = MM_ReasonText(static_cast<MMReason>(i));
        EXPECT_FALSE(text.empty()) << i;
        EXPECT_NE(text, "?") << i;
        EXPECT_TRUE(seen.insert(text).second) << text;
    }
    EXPECT_STREQ(MM_ReasonText(MMReason::kCount), "?");
    EXPECT_STREQ(MM_ReasonText(static_cast<MMReason>(-1)), "?");
}

// Without a trail (no course known) each fix stands alone: metres from the
// route, the receiver's accuracy, off the route after each. Fixes 1 m off
// teach the spread of a good receiver.
TEST(OffRoutePersistence, AFixWithoutATrailAgainstItsAccuracy) {
    // distances of the fixes in order, accuracy, off the route after each
    const struct {
        std::vector<double> metres;
        double accuracy;
        std::string off;
    } cases[] = {
        {{1, 1, 16, 1}, 0, "0010"},               // 15 m at least
        {{1, 1, 44, 46, 1}, 10, "00010"},         // a 10 m receiver: 4.5 times that
        {{12, 12, 12, 12, 50, 60}, 0, "000001"},  // fixes 12 m off teach a spread of 12 m: 54 m
    };
    for (const auto& c : cases) {
        COffRoutePersistence p;
        // First the spread is seen over ten fixes as far off as the first.
        for (int i = 0; i < COffRoutePersistence::kLearnFixes; ++i)
            EXPECT_FALSE(p.Judge(c.metres[0], c.metres[0], c.accuracy));
        std::string got;
        for (const double m : c.metres) got += p.Judge(m, m, c.accuracy) ? '1' : '0';
        EXPECT_EQ(got, c.off) << "accuracy " << c.accuracy;
    }
}

// Before the spread of the fixes has been seen, no fix is off the route on
// its own evidence, however far it lies from the route against the
// receiver's figure; every one of them teaches the spread.
TEST(OffRoutePersistence, NothingIsJudgedBeforeTheSpreadIsSeen) {
    COffRoutePersistence p;
    // A receiver that claims 5 m and strays 25 to 40 m.
    for (int i = 0; i < COffRoutePersistence::kLearnFixes; ++i) EXPECT_FALSE(p.Judge(25 + i % 4 * 5, 25, 5)) << i;
    EXPECT_GT(p.Sigma(5), 25) << "the strays taught the spread, not the receiver's 5 m";
    EXPECT_FALSE(p.Judge(60, 60, 5)) << "within 4.5 times the spread seen";
    EXPECT_TRUE(p.Judge(200, 200, 5));
}

// The trail: fixes carried forward along their course and speed to the
// newest one's time, against the true track of the car.
TEST(OffRoutePersistence, TheTrailPlacesTheCarWithoutLaggingBehindATurn) {
    const _NE_Pos_t start{116.30, 39.90};
    auto offBy = [](const _NE_Pos_t& a, const _NE_Pos_t& b) { return NE_GetGeoDistance(&a, &b); };
    // East at 14 m/s, the fixes 15 m north and south of the road in turn:
    // the trail lies on the road, at the newest fix's place along it.
    COffRoutePersistence p;
    for (int i = 0; i < 20; ++i) {
        const _NE_Pos_t truth = MoveBy(start, 14.0 * i, 0);
        EXPECT_EQ(p.AddFix(MoveBy(truth, 0, i % 2 ? 15 : -15), 14, 90, 1000 * i), std::min(i + 1, 16));
        if (i % 2) EXPECT_LT(offBy(p.TrailPos(), truth), 0.5) << i;
    }
    EXPECT_DOUBLE_EQ(p.Threshold(15), 4.5 * 15 / 4) << "the mean of 16 fixes: a quarter of one's error";
    // Then north, off the road, after 16 fixes to the east: the trail
    // follows the car from the first fix on.
    const _NE_Pos_t corner = MoveBy(start, 14.0 * 19, 0);
    for (int i = 1; i <= 4; ++i) {
        const _NE_Pos_t truth = MoveBy(corner, 0, 14.0 * i);
        p.AddFix(truth, 14, 0, 1000 * (19 + i));
        // The turn between two fixes is carried along their mean course:
        // the fixes before it are placed up to half a fix's distance
        // beside the corner (7 m each way here).
        EXPECT_LT(offBy(p.TrailPos(), truth), 10) << i;
    }
    // A gap of more than 3 s, or a fix without a course, starts anew.
    EXPECT_EQ(p.AddFix(MoveBy(corner, 0, 100), 14, 0, 1000 * 23 + 3001), 1);
    EXPECT_EQ(p.AddFix(MoveBy(corner, 0, 114), 14, 0, 1000 * 24 + 3001), 2);
    EXPECT_EQ(p.AddFix(MoveBy(corner, 0, 128), 14, -1, 1000 * 25 + 3001), 0);
}

// A receiver whose errors wander slowly: trails 8 m off the road while
// fixes say 4 m. The threshold follows the trails' own spread.
TEST(OffRoutePersistence, TheThresholdFollowsTheSpreadOfTheTrail) {
    COffRoutePersistence p;
    const _NE_Pos_t start{116.30, 39.90};
    // The fixes' spread is learned first: the trails of a start teach nothing.
    for (int i = 0; i < COffRoutePersistence::kLearnFixes; ++i) p.Judge(4, 4, 4);
    for (int i = 0; i < 16; ++i) p.AddFix(MoveBy(start, 14.0 * i, 0), 14, 90, 1000 * i);
    EXPECT_DOUBLE_EQ(p.Threshold(4), 15) << "the floor";
    for (int i = 0; i < 400; ++i) EXPECT_FALSE(p.Judge(4, 8, 4));
    EXPECT_NEAR(p.Threshold(4), 4.5 * 8, 1e-9);
    EXPECT_TRUE(p.Judge(4, 36.5, 4));
}

// A car that leaves the route, its trail moving away a few metres a fix
// (slow, just after a turn) from a receiver whose spread is known: the
// trails of the departure teach little spread (those of the first metres
// may be the spread's own), so the car is off the route well before its
// trail lies twice as far as the threshold when it left. Learned, they
// raised the threshold faster than the car moved away: a wrong turn caught
// only hundreds of metres on.
TEST(OffRoutePersistence, TheTrailOfADepartureDoesNotRaiseTheThreshold) {
    // metres the trail moves away a fix, the spread of the trails before
    const struct { double step, spread; } cases[] = {{2, 3}, {3, 3}, {5, 3}, {5, 6}, {8, 6}, {13, 3}, {5, 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.step << " m a fix from trails " << c.spread << " m off");
        COffRoutePersistence p;
        const _NE_Pos_t start{116.30, 39.90};
        for (int i = 0; i < COffRoutePersistence::kLearnFixes; ++i) p.Judge(4, 4, 4);
        for (int i = 0; i < 16; ++i) p.AddFix(MoveBy(start, 14.0 * i, 0), 14, 90, 1000 * i);
        for (int i = 0; i < 30; ++i) ASSERT_FALSE(p.Judge(4, c.spread, 4));
        const double threshold = p.Threshold(4);
        ASSERT_NEAR(threshold, std::max(15.0, 4.5 * c.spread), 1e-9);
        double trail = c.spread;
        bool off = false;
        while (!off && trail < 10 * threshold) {
            trail += c.step;
            off = p.Judge(4, trail, 4);
        }
        EXPECT_TRUE(off) << "never off the route";
        EXPECT_GT(trail, threshold) << "off the route within the threshold";
        EXPECT_LE(trail, 2 * threshold) << "off the route only once its trail lies " << trail << " m from it";
    }
}

// A car that turns off at the first manoeuvre of its route, soon after the
// start, stops just past it and drives on: the spreads had been seen over
// few seconds on the route (every trail before the stop may hold a fix of
// the start, which teaches nothing), so the first fixes and trails of the
// departure became much of what they were learned from. Learned, each
// raised the threshold the next was held against, and the car was caught
// hundreds of metres on, if at all; it is caught as after any later
// manoeuvre.
TEST(OffRoutePersistence, ADepartureSoonAfterTheStartIsNotHeldBackByTheStart) {
    // fixes on the route before the stop, their distance from it (m), the
    // receiver's accuracy (m), how fast the car pulls away after the stop
    // (m/s²)
    const struct {
        int fixes;
        double metres, accuracy, accel;
    } cases[] = {{12, 3, 5, 3}, {30, 3, 5, 3}, {30, 10, 10, 1.5}, {20, 10, 10, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fixes << " fixes " << c.metres << " m off at " << c.accuracy << " m, "
                                        << c.accel << " m/s²");
        COffRoutePersistence p;
        const _NE_Pos_t start{116.30, 39.90};
        uint32_t tick = 0;
        for (int i = 0; i < c.fixes; ++i, tick += 1000) {
            p.AddFix(MoveBy(start, 14.0 * i, 0), 14, 90, tick);
            ASSERT_FALSE(p.Judge(i % 2 ? c.metres : c.metres / 2, 2, c.accuracy)) << i;
        }
        const double threshold = p.Threshold(c.accuracy);
        // 20 s standing just past the junction, then off north.
        tick += 20000;
        const _NE_Pos_t corner = MoveBy(start, 14.0 * (c.fixes - 1), 12);
        double trail = 0;
        bool off = false;
        for (int k = 1; k <= 30 && !off; ++k, tick += 1000) {
            trail = c.accel * k * k / 2;
            p.AddFix(MoveBy(corner, 0, trail), c.accel * k, 0, tick);
            // The fixes scatter about the trail by the receiver's spread.
            off = p.Judge(trail + (k % 2 ? c.metres : -c.metres / 2), trail, c.accuracy);
        }
        EXPECT_TRUE(off) << "never off the route";
        EXPECT_LE(trail, 2 * std::max(threshold, 4.5 * c.accuracy))
            << "off the route only once its trail lies " << trail << " m from it";
    }
}

// What a fix teaches the spread is held until more fixes kept to the route:
// the first fixes of a car moving away from the route, within three times
// the spread seen (15 m at least), are no spread. Taught at once, each
// raised the threshold the next was held against, and the car moving away
// a few metres a fix was caught only 150-225 m from the route; it is caught
// before it lies twice as far as the threshold it had when it left. Fixes
// without a trail (no course), the spread seen over the first ten fixes
// only (just after the start).
TEST(OffRoutePersistence, TheFirstFixesOfADepartureTeachNoSpread) {
    // the spread seen on the route (m), metres the fixes move away a fix
    const struct { double spread, step; } cases[] = {{3, 2}, {3, 3}, {5, 2}, {5, 4}, {8, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.step << " m a fix from a spread of " << c.spread << " m");
        COffRoutePersistence p;
        for (int i = 0; i < COffRoutePersistence::kLearnFixes; ++i) ASSERT_FALSE(p.Judge(c.spread, c.spread, 0));
        const double threshold = p.Threshold(0);
        ASSERT_DOUBLE_EQ(threshold, std::max(15.0, 4.5 * c.spread));
        double metres = c.spread;
        bool off = false;
        while (!off && metres < 10 * threshold) {
            metres += c.step;
            off = p.Judge(metres, metres, 0);
        }
        EXPECT_TRUE(off) << "never off the route";
        EXPECT_GT(metres, threshold) << "off the route within the threshold";
        EXPECT_LE(metres, 2 * threshold) << "off the route only once " << metres << " m from it";
    }
}

// A drive along a route planned on generated offline data, with road
// matching at hand.
class MapMatchOfflineDriveTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        trip_ = new tamor_test::OfflineTrip();
        ASSERT_TRUE(trip_->Plan(115.001, 39.001, 115.09, 39.03));
    }
    static void TearDownTestSuite() {
        delete trip_;
        trip_ = nullptr;
    }
    void SetUp() override {
        ASSERT_NE(trip_, nullptr);
        mm_.Init(&cfg_);
        mm_.SetRoutePlan(trip_->Interface());
        mm_.SetRoute(trip_->Route());
        CRoute* route = trip_->Route();
        _RP_LinkIdx_t idx{0, 0, 0, 0};
        do {
            CRPLink* link = nullptr;
            route->GetLinkByIdx(idx, link);
            for (int i = 0; i < link->GetShapePointCount(); ++i) {
                const _NE_Pos_t p = link->shapes[i];
                if (line_.empty() || p.x != line_.back().x || p.y != line_.back().y) line_.push_back(p);
            }
        } while (route->GetNextLinkIdx(idx) == 1);
    }

    // The point d metres along the route's line and the course there.
    _NE_Pos_t At(double d, float* course) const {
        for (std::size_t i = 0; i + 1 < line_.size(); ++i) {
            const double len = NE_GetGeoDistance(&line_[i], &line_[i + 1]);
            *course = static_cast<float>(NE_GetBearing(&line_[i], &line_[i + 1]));
            if (d <= len || i + 2 == line_.size()) {
                const double f = len > 0 ? std::min(1.0, d / len) : 0;
                return _NE_Pos_t{line_[i].x + (line_[i + 1].x - line_[i].x) * f,
                                 line_[i].y + (line_[i + 1].y - line_[i].y) * f};
            }
            d -= len;
        }
        return line_.back();
    }
    double LineLength() const {
        double sum = 0;
        for (std::size_t i = 0; i + 1 < line_.size(); ++i) sum += NE_GetGeoDistance(&line_[i], &line_[i + 1]);
        return sum;
    }
    // Metres along the route's line to the point of it nearest p.
    double AlongLine(const _NE_Pos_t& p) const {
        double best = -1, bestAlong = 0, along = 0;
        for (std::size_t i = 0; i + 1 < line_.size(); ++i) {
            _NE_Pos_t foot{0, 0};
            double units = 0;
            NE_ProjectPosToSegment(&p, &line_[i], &line_[i + 1], &foot, &units);
            const double d = NE_GetGeoDistance(&p, &foot);
            if (best < 0 || d < best) {
                best = d;
                bestAlong = along + NE_GetGeoDistance(&line_[i], &foot);
            }
            along += NE_GetGeoDistance(&line_[i], &line_[i + 1]);
        }
        return bestAlong;
    }
    _Match_Result_t Feed(const _NE_Pos_t& pos, float course) {
        ProcessClock::Advance(1000);
        _Location_Result_t fix = FixAt(pos, 12, course);
        _Match_Result_t out{};
        mm_.Match(&fix, &out);
        return out;
    }

    // The route's line for the drive model.
    std::vector<tamor_datagen::GeoPt> ModelLine() const {
        std::vector<tamor_datagen::GeoPt> line;
        for (const _NE_Pos_t& p : line_) line.push_back({p.x, p.y});
        return line;
    }
    // The distances along the route past `from` m where it turns by more
    // than 60 degrees: going straight on there leaves it.
    std::vector<double> Corners(double from) const {
        std::vector<double> corners;
        double along = 0;
        for (std::size_t i = 1; i + 1 < line_.size(); ++i) {
            along += NE_GetGeoDistance(&line_[i - 1], &line_[i]);
            if (along > from &&
                NE_GetAngleDiff(NE_GetBearing(&line_[i - 1], &line_[i]), NE_GetBearing(&line_[i], &line_[i + 1])) > 60)
                corners.push_back(along);
        }
        return corners;
    }
    // Matches the fixes one a second, each with the accuracy the receiver
    // states, on a new matcher; calls each with the fix and its result.
    void MatchAll(const std::vector<tamor_datagen::DriveFix>& fixes, double accuracy,
                  const std::function<bool(const tamor_datagen::DriveFix&, const _Match_Result_t&)>& each) {
        CMapMatch mm;
        mm.Init(&cfg_);
        mm.SetRoutePlan(trip_->Interface());
        mm.SetRoute(trip_->Route());
        for (const tamor_datagen::DriveFix& f : fixes) {
            ProcessClock::Advance(1000);
            _Location_Result_t fix =
                FixAt(_NE_Pos_t{f.lon, f.lat}, static_cast<float>(f.speed), static_cast<float>(f.course));
            fix.item.hPrecision = static_cast<float>(accuracy);
            _Match_Result_t out{};
            mm.Match(&fix, &out);
            if (!each(f, out)) return;
        }
    }
    // The first fix judged off the route, or null.
    const tamor_datagen::DriveFix* FirstYaw(const std::vector<tamor_datagen::DriveFix>& fixes, double accuracy) {
        const tamor_datagen::DriveFix* yaw = nullptr;
        MatchAll(fixes, accuracy, [&yaw](const tamor_datagen::DriveFix& f, const _Match_Result_t& r) {
            if (r.state == 1 || r.state == 2) yaw = &f;
            return yaw == nullptr;
        });
        return yaw;
    }

    static tamor_test::OfflineTrip* trip_;
    ManualClockScope clock_{1000};
    CMMConfig cfg_;
    CMapMatch mm_;
    std::vector<_NE_Pos_t> line_;
};

tamor_test::OfflineTrip* MapMatchOfflineDriveTest::trip_ = nullptr;

TEST_F(MapMatchOfflineDriveTest, OnTheRouteToArrival) {
    const double length = trip_->Route()->GetLength();
    ASSERT_GT(length, 2000);
    _Match_Result_t r{};
    int fixes = 0;
    for (double d = 0; d <= LineLength() + 12 && r.arrival != 2; d += 12, ++fixes) {
        float course = 0;
        const _NE_Pos_t pos = At(d, &course);
        r = Feed(pos, course);
        ASSERT_TRUE(r.state == 3 || r.state == 0)
            << "state " << r.state << " at " << d << " m: " << mm_.GetLastReason();
        const _NE_Pos_t matched = MM_MatchedPos(r);
        EXPECT_LT(NE_GetGeoDistance(&matched, &pos), 30) << d;
    }
    EXPECT_EQ(r.arrival, 2) << fixes << " fixes";
    EXPECT_NEAR(r.routeDist, length, 60);
}

TEST_F(MapMatchOfflineDriveTest, LeavingTheRouteStraightOnWhereItTurnsIsAYaw) {
    // The first vertex past 1 km where the route turns by more than 60
    // degrees; keep going straight on from there.
    double along = 0;
    std::size_t turn = 0;
    for (std::size_t i = 1; i + 1 < line_.size(); ++i) {
        along += NE_GetGeoDistance(&line_[i - 1], &line_[i]);
        const double in = NE_GetBearing(&line_[i - 1], &line_[i]);
        const double out = NE_GetBearing(&line_[i], &line_[i + 1]);
        if (along > 1000 && NE_GetAngleDiff(in, out) > 60) {
            turn = i;
            break;
        }
    }
    ASSERT_GT(turn, 0u) << "the trip turns somewhere";
    for (double d = 0; d < along; d += 12) {
        float course = 0;
        const _NE_Pos_t pos = At(d, &course);
        const _Match_Result_t r = Feed(pos, course);
        ASSERT_TRUE(r.state == 3 || r.state == 0) << d << " m: " << mm_.GetLastReason();
    }
    const _NE_Pos_t corner = line_[turn];
    const double dx = line_[turn].x - line_[turn - 1].x;
    const double dy = line_[turn].y - line_[turn - 1].y;
    const double len = NE_GetGeoDistance(&line_[turn - 1], &line_[turn]);
    const float course = static_cast<float>(NE_GetBearing(&line_[turn - 1], &line_[turn]));
    int yawAt = -1;
    std::string why;
    for (int k = 1; k <= 35 && yawAt < 0; ++k) {
        const double f = 12.0 * k / len;
        const _Match_Result_t r = Feed(_NE_Pos_t{corner.x + dx * f, corner.y + dy * f}, course);
        if (r.state == 1 || r.state == 2) {
            yawAt = 12 * k;
            why = mm_.GetLastReason();
        }
    }
    EXPECT_GT(yawAt, 0) << "no yaw within 420 m of leaving the route";
    // Straight on is a road of the network here: road matching finds it.
    EXPECT_LE(yawAt, 120) << why;
}

// Seeded noisy drives at 14 m/s, every fix matched as it comes with its
// accuracy: a car that stays on its road is never off the route, and one
// that goes straight on where the route turns is caught within 50 m of
// leaving it (metres driven off the route, from the true track).
TEST_F(MapMatchOfflineDriveTest, NoisyDrivesOnTheRouteAndTurningOff) {
    const std::vector<tamor_datagen::GeoPt> line = ModelLine();
    // The corners past 300 m: going straight on there leaves the route.
    std::vector<double> corners = Corners(300);
    ASSERT_GE(corners.size(), 3u);
    corners.resize(3);
    // sigma (m per axis), seeds: each seed drives the whole route and turns
    // off at each corner.
    const struct {
        double sigma;
        int seeds;
    } cases[] = {{4, 3}, {8, 3}, {10, 3}, {15, 3}};
    for (const auto& c : cases) {
        for (int seed = 1; seed <= c.seeds; ++seed) {
            SCOPED_TRACE(testing::Message() << "sigma " << c.sigma << " seed " << seed);
            tamor_datagen::DriveOptions o;
            o.speed = 14;
            o.noise = c.sigma;
            o.seed = static_cast<uint64_t>(seed);
            const std::vector<tamor_datagen::DriveFix> on = tamor_datagen::DriveModel(line, o).Fixes();
            const tamor_datagen::DriveFix* yaw = FirstYaw(on, c.sigma);
            EXPECT_EQ(yaw, nullptr) << "off the route " << (yaw ? yaw->lineDist : 0) << " m along";
            for (const double corner : corners) {
                o.leaveAt = corner - 2;
                const std::vector<tamor_datagen::DriveFix> off = tamor_datagen::DriveModel(line, o).Fixes();
                yaw = FirstYaw(off, c.sigma);
                ASSERT_NE(yaw, nullptr) << "leaving the route at " << corner << " m is never caught";
                EXPECT_GT(yaw->offLine, 0) << "off the route " << yaw->lineDist << " m along, before leaving it";
                EXPECT_LE(yaw->offLine, 50) << "leaving the route at " << corner << " m";
            }
        }
    }
}

// The same drives from a receiver that gives no course (its speed only):
// without a trail of fixes carried along their course, a fix near a turn of
// the route was matched to the road after the turn while it lay on the road
// before it, and its distance from that match made it a departure. Judged
// from the route as a whole it is on the route; a car that goes straight on
// is still caught, if later than with a course (its fixes are judged one
// by one).
TEST_F(MapMatchOfflineDriveTest, NoisyDrivesWithoutACourse) {
    const std::vector<tamor_datagen::GeoPt> line = ModelLine();
    std::vector<double> corners = Corners(300);
    ASSERT_GE(corners.size(), 2u);
    corners.resize(2);
    for (const double sigma : {5.0, 10.0})
        for (int seed = 1; seed <= 6; ++seed) {
            SCOPED_TRACE(testing::Message() << "sigma " << sigma << " seed " << seed);
            tamor_datagen::DriveOptions o;
            o.speed = 14;
            o.noise = sigma;
            o.seed = static_cast<uint64_t>(seed);
            auto courseless = [&o, &line]() {
                std::vector<tamor_datagen::DriveFix> fixes = tamor_datagen::DriveModel(line, o).Fixes();
                for (tamor_datagen::DriveFix& f : fixes) f.course = -1;
                return fixes;
            };
            const std::vector<tamor_datagen::DriveFix> on = courseless();
            const tamor_datagen::DriveFix* yaw = FirstYaw(on, sigma);
            EXPECT_EQ(yaw, nullptr) << "off the route " << (yaw ? yaw->lineDist : 0) << " m along";
            for (const double corner : corners) {
                o.leaveAt = corner - 2;
                const std::vector<tamor_datagen::DriveFix> off = courseless();
                yaw = FirstYaw(off, sigma);
                ASSERT_NE(yaw, nullptr) << "leaving the route at " << corner << " m is never caught";
                EXPECT_GT(yaw->offLine, 0) << "off the route " << yaw->lineDist << " m along, before leaving it";
                EXPECT_LE(yaw->offLine, 120) << "leaving the route at " << corner << " m";
            }
            o.leaveAt = -1;
        }
}

// A car that goes straight on where its route turns (slowing to 5 m/s for
// the corner), stands 5, 12 or 25 m into the other road for 20 s (a light,
// a crossing) and drives on: judged on its fixes as after any wrong turn,
// within 50 m of leaving the route (metres driven off it, from the true
// track). The spread of the fixes on the route had aged out of its window
// while the car stood, the fixes of the departure became the spread, and
// the threshold rose with them: caught 100-200 m on. The same stop just past
// a corner the route takes is no departure (400 m on from the corner).
TEST_F(MapMatchOfflineDriveTest, AStopJustPastAWrongTurnDoesNotHideIt) {
    const std::vector<tamor_datagen::GeoPt> line = ModelLine();
    std::vector<double> corners = Corners(300);
    ASSERT_GE(corners.size(), 2u);
    corners.resize(2);
    // noise (m per axis), metres past the corner where the car stands
    const struct { double sigma, stop; } cases[] = {{5, 5}, {5, 12}, {5, 25}, {10, 5}, {10, 12}, {10, 25}};
    for (const auto& c : cases)
        for (const double corner : corners)
            for (const bool wrong : {true, false}) {
                SCOPED_TRACE(testing::Message() << "sigma " << c.sigma << " stop " << c.stop << " m past the corner at "
                                                << corner << (wrong ? ", straight on" : ", on the route"));
                tamor_datagen::DriveOptions o;
                o.speed = 14;
                o.noise = c.sigma;
                o.seed = static_cast<uint64_t>(corner) + 3;
                o.accel = 1.5;
                o.slowAt = {corner};
                o.leaveAt = wrong ? corner - 2 : -1;
                o.stopAt = (wrong ? corner - 2 : corner) + c.stop;
                o.stopMs = 20000;
                std::vector<tamor_datagen::DriveFix> fixes = tamor_datagen::DriveModel(line, o).Fixes();
                if (!wrong) {
                    size_t end = 0;
                    while (end < fixes.size() && fixes[end].lineDist < corner + 400) ++end;
                    fixes.resize(end);
                }
                const tamor_datagen::DriveFix* yaw = FirstYaw(fixes, c.sigma);
                if (!wrong) {
                    EXPECT_EQ(yaw, nullptr) << "off the route " << (yaw ? yaw->lineDist : 0) << " m along";
                    continue;
                }
                ASSERT_NE(yaw, nullptr) << "leaving the route is never caught";
                EXPECT_GT(yaw->offLine, 0) << "off the route " << yaw->lineDist << " m along, before leaving it";
                EXPECT_LE(yaw->offLine, 50);
            }
}

// Seeded noisy drives at 14 m/s that keep to the route, every fix matched
// with the accuracy the receiver states, the matched position against the
// car's true one (from the drive model) along the route. Keeping the fixes
// ahead and holding those behind put it ahead (at 25 m, 10 m on average and
// 36 m in a tenth of the fixes), so that the next manoeuvre's prompts came
// before the car was at the current one; holding those ahead as well froze
// it behind the car. Within the noise it is ahead by more than 1.28 sigma
// (the noise along the road) in at most a tenth of the fixes and behind by
// more than that (at least the 10 m a match along the road is off) in at
// most a tenth, and ahead on average by little. Its distance along the
// route is the one to the matched position (a position carried on along the
// route was given another link's offsets, hundreds of metres off).
TEST_F(MapMatchOfflineDriveTest, TheMatchedPositionNeitherRunsAheadOfTheCarNorFreezesBehindIt) {
    const std::vector<tamor_datagen::GeoPt> line = ModelLine();
    for (const double sigma : {5.0, 15.0, 25.0}) {
        std::vector<double> aheads;
        double worstRouteDist = 0;
        for (int seed = 101; seed <= 106; ++seed) {
            tamor_datagen::DriveOptions o;
            o.speed = 14;
            o.noise = sigma;
            o.seed = static_cast<uint64_t>(seed);
            MatchAll(tamor_datagen::DriveModel(line, o).Fixes(), sigma,
                     [&](const tamor_datagen::DriveFix& f, const _Match_Result_t& r) {
                         if (r.state != 3) return true;
                         const double matched = AlongLine(MM_MatchedPos(r));
                         aheads.push_back(matched - AlongLine(_NE_Pos_t{f.truePos.lon, f.truePos.lat}));
                         worstRouteDist = std::max(worstRouteDist, std::fabs(r.routeDist - matched));
                         return true;
                     });
        }
        ASSERT_GT(aheads.size(), 1000u);
        std::sort(aheads.begin(), aheads.end());
        double mean = 0;
        for (const double a : aheads) mean += a / static_cast<double>(aheads.size());
        EXPECT_LE(mean, 0.15 * sigma) << "sigma " << sigma << ": metres ahead on average";
        EXPECT_LE(aheads[aheads.size() * 9 / 10], 1.28 * sigma) << "sigma " << sigma << ": ahead, a tenth of the fixes";
        EXPECT_GE(aheads[aheads.size() / 10], -std::max(1.28 * sigma, 10.0))
            << "sigma " << sigma << ": behind, a tenth of the fixes";
        EXPECT_LE(worstRouteDist, 30) << "sigma " << sigma << ": distance along the route against the position";
    }
}

// Starts of noisy drives at 14 m/s along the route, every fix matched with
// the accuracy the receiver reports: honest (its real noise), or optimistic
// (HDOP 1.0, 5 m, whatever the noise). The car never leaves the route, so
// no start may be judged off it within its first 30 s.
TEST_F(MapMatchOfflineDriveTest, NoStartIsOffTheRouteOnItsFirstFixes) {
    const std::vector<tamor_datagen::GeoPt> line = ModelLine();
    constexpr int kStarts = 40, kFixes = 30;
    // noise (m per axis) and the accuracy reported (0: the noise itself)
    const struct {
        double sigma, reported;
    } cases[] = {{0, 0}, {5, 0}, {10, 0}, {15, 0}, {20, 0}, {0, 5}, {5, 5}, {10, 5}, {15, 5}, {20, 5}};
    std::string summary;
    for (const auto& c : cases) {
        int off = 0;
        for (int seed = 1; seed <= kStarts; ++seed) {
            tamor_datagen::DriveOptions o;
            o.speed = 14;
            o.noise = c.sigma;
            o.seed = static_cast<uint64_t>(seed);
            const std::vector<tamor_datagen::DriveFix> fixes = tamor_datagen::DriveModel(line, o).Fixes();
            CMapMatch mm;
            mm.Init(&cfg_);
            mm.SetRoutePlan(trip_->Interface());
            mm.SetRoute(trip_->Route());
            for (int i = 0; i < kFixes && i < static_cast<int>(fixes.size()); ++i) {
                const tamor_datagen::DriveFix& f = fixes[static_cast<std::size_t>(i)];
                ProcessClock::Advance(1000);
                _Location_Result_t fix =
                    FixAt(_NE_Pos_t{f.lon, f.lat}, static_cast<float>(f.speed), static_cast<float>(f.course));
                fix.item.hPrecision = static_cast<float>(c.reported > 0 ? c.reported : std::max(c.sigma, 1.0));
                _Match_Result_t out{};
                mm.Match(&fix, &out);
                if (out.state == 1 || out.state == 2) {
                    ++off;
                    ADD_FAILURE() << "sigma " << c.sigma << " reported " << c.reported << " seed " << seed
                                  << ": off the route at fix " << i << " (" << mm.GetLastReason() << ")";
                    break;
                }
            }
        }
        summary += " " + std::to_string(static_cast<int>(c.sigma)) + "/" + (c.reported > 0 ? "hdop1" : "honest") + ":" +
                   std::to_string(off);
    }
    std::printf("starts off the route (of %d):%s\n", kStarts, summary.c_str());
}

// A receiver that jumps to the side for a few seconds (multipath) while
// the car keeps to its route at 14 m/s: the jumps are no departure, and
// guidance goes on along the route meanwhile, where the car truly is. The
// receiver's course and speed stay on the road: after 5 s the car could
// have got 60 m or 120 m aside by turning, but not going where they say.
// With 10 m of noise a jump of 60 m is not far beyond what the fixes
// scatter: the fixes of a jump that lasts are held to be one while they
// stay as far aside.
TEST_F(MapMatchOfflineDriveTest, AJumpOfTheFixesToTheSideIsNoDeparture) {
    const std::vector<tamor_datagen::GeoPt> line = ModelLine();
    // metres to the side, seconds, noise (m per axis)
    const struct {
        double metres;
        int seconds;
        double sigma;
    } cases[] = {{200, 1, 5}, {200, 2, 5}, {200, 3, 5}, {60, 1, 5},  {60, 2, 5},
                 {60, 3, 5},  {60, 5, 5},  {120, 5, 5}, {60, 4, 10}, {60, 5, 10}};
    for (const auto& c : cases) {
        for (uint64_t seed = 1; seed <= 2; ++seed) {
            SCOPED_TRACE(testing::Message()
                         << c.metres << " m for " << c.seconds << " s at " << c.sigma << " m of noise, seed " << seed);
            tamor_datagen::DriveOptions o;
            o.speed = 14;
            o.noise = c.sigma;
            o.seed = seed;
            std::vector<tamor_datagen::DriveFix> fixes = tamor_datagen::DriveModel(line, o).Fixes();
            ASSERT_GT(fixes.size(), 150u);
            // Jumps 40 s and 100 s into the drive, to the left of the course.
            std::set<std::size_t> jumped;
            for (const std::size_t start : {std::size_t{40}, std::size_t{100}})
                for (std::size_t i = start; i < start + static_cast<std::size_t>(c.seconds); ++i) {
                    tamor_datagen::DriveFix& f = fixes[i];
                    const tamor_datagen::GeoPt p =
                        tamor_datagen::DriveModel::Offset({f.lon, f.lat}, f.course - 90, c.metres);
                    f.lon = p.lon;
                    f.lat = p.lat;
                    jumped.insert(i);
                }
            int yaws = 0;
            double worst = 0;
            MatchAll(fixes, o.noise, [&](const tamor_datagen::DriveFix& f, const _Match_Result_t& r) {
                yaws += r.state == 1 || r.state == 2;
                if (jumped.count(static_cast<std::size_t>(&f - fixes.data()))) {
                    // Where guidance places the car against where it is.
                    const _NE_Pos_t matched = MM_MatchedPos(r), truth{f.truePos.lon, f.truePos.lat};
                    worst = std::max(worst, NE_GetGeoDistance(&matched, &truth));
                }
                return r.arrival != 2;
            });
            EXPECT_EQ(yaws, 0);
            EXPECT_LT(worst, 30) << "guidance places the car off where it is during the jump";
        }
    }
}

// The same jump of 60 m at 10 m of noise 3 s after a turn of the route (the
// car slowing to 5 m/s for it), lasting up to 15 s: the reckoning of where
// the car went is off by more after a turn, the fixes of the jump came within
// what it may be off by, and each fix held against the one before ended the
// jump one time in four; the fixes after it were judged off the route.
TEST_F(MapMatchOfflineDriveTest, AJumpJustAfterATurnOfTheRouteIsFollowedForFifteenSeconds) {
    const std::vector<tamor_datagen::GeoPt> line = ModelLine();
    const std::vector<double> corners = Corners(300);
    ASSERT_GE(corners.size(), 1u);
    const double corner = corners[0];
    for (const double side : {-90.0, 90.0})
        for (const int seconds : {10, 15})
            for (uint64_t seed = 1; seed <= 3; ++seed) {
                SCOPED_TRACE(testing::Message()
                             << "corner " << corner << " m, side " << side << ", " << seconds << " s, seed " << seed);
                tamor_datagen::DriveOptions o;
                o.speed = 14;
                o.noise = 10;
                o.seed = seed;
                o.accel = 1.5;
                o.slowAt = {corner};
                std::vector<tamor_datagen::DriveFix> fixes = tamor_datagen::DriveModel(line, o).Fixes();
                std::size_t at = 0;
                while (at < fixes.size() && fixes[at].lineDist < corner) ++at;
                at += 3;
                ASSERT_LT(at + seconds + 30, fixes.size());
                fixes.resize(at + seconds + 30);
                for (std::size_t i = at; i < at + static_cast<std::size_t>(seconds); ++i) {
                    tamor_datagen::DriveFix& f = fixes[i];
                    const tamor_datagen::GeoPt p =
                        tamor_datagen::DriveModel::Offset({f.lon, f.lat}, f.course + side, 60);
                    f.lon = p.lon;
                    f.lat = p.lat;
                }
                const tamor_datagen::DriveFix* yaw = FirstYaw(fixes, o.noise);
                EXPECT_EQ(yaw, nullptr) << "off the route " << (yaw ? yaw->lineDist - corner : 0) << " m past the turn";
            }
}

// Jumps of a receiver that gives no course, far beyond where the car can
// have driven (120 and 200 m aside 60 s into the drive, 400 m 3 s after a
// turn of the route), lasting 5 to 15 s: nothing to reckon where the car
// went by, the jump was followed only while its fixes lay out of the car's
// reach, and the fixes after that were judged off the route. The fixes'
// own travel before the jump stands in for the course.
TEST_F(MapMatchOfflineDriveTest, AJumpWithoutACourseIsFollowedWhileItLasts) {
    const std::vector<tamor_datagen::GeoPt> line = ModelLine();
    const std::vector<double> corners = Corners(300);
    ASSERT_GE(corners.size(), 1u);
    // metres aside, seconds, after the first turn of the route (else 60 s in)
    const struct {
        double metres;
        int seconds;
        bool afterTurn;
    } cases[] = {{120, 5, false}, {200, 5, false}, {400, 10, true}, {400, 15, true}};
    for (const auto& c : cases)
        for (const double side : {-90.0, 90.0})
            for (uint64_t seed = 1; seed <= 2; ++seed) {
                SCOPED_TRACE(testing::Message() << c.metres << " m to " << side << " for " << c.seconds << " s"
                                                << (c.afterTurn ? " after a turn" : "") << ", seed " << seed);
                tamor_datagen::DriveOptions o;
                o.speed = 14;
                o.noise = 10;
                o.seed = seed;
                o.accel = 1.5;
                o.slowAt = {corners[0]};
                std::vector<tamor_datagen::DriveFix> fixes = tamor_datagen::DriveModel(line, o).Fixes();
                std::size_t at = 60;
                if (c.afterTurn) {
                    at = 0;
                    while (at < fixes.size() && fixes[at].lineDist < corners[0]) ++at;
                    at += 3;
                }
                ASSERT_LT(at + c.seconds + 30, fixes.size());
                fixes.resize(at + c.seconds + 30);
                for (std::size_t i = at; i < at + static_cast<std::size_t>(c.seconds); ++i) {
                    tamor_datagen::DriveFix& f = fixes[i];
                    const tamor_datagen::GeoPt p =
                        tamor_datagen::DriveModel::Offset({f.lon, f.lat}, f.course + side, c.metres);
                    f.lon = p.lon;
                    f.lat = p.lat;
                }
                for (tamor_datagen::DriveFix& f : fixes) f.course = -1;
                const tamor_datagen::DriveFix* yaw = FirstYaw(fixes, o.noise);
                EXPECT_EQ(yaw, nullptr) << "off the route " << (yaw ? yaw->lineDist : 0) << " m along";
            }
}

// A car that turns round on its route, 80 or 200 m past a turn of it (a
// U-turn at 5 m/s, or after standing 10 s), and drives back along it: its
// fixes lie on the route, and only the way they travel tells it has left it,
// whether the receiver gives a course or not. Without one the matched
// position stayed where the car turned (the match went back) and the car
// was caught hundreds of metres on, if at all. Caught within 120 m driven
// back (true track), never before the turning point, and the way it drove
// when it was caught is the way back.
TEST_F(MapMatchOfflineDriveTest, ACarThatTurnsRoundOnItsRouteHasLeftIt) {
    const std::vector<tamor_datagen::GeoPt> line = ModelLine();
    std::vector<double> corners = Corners(300);
    ASSERT_GE(corners.size(), 1u);
    // metres past the turn, noise (m per axis), the receiver's course, a stand
    const struct {
        double past, sigma;
        bool course, stand;
    } cases[] = {{80, 5, false, false},   {200, 5, false, false}, {80, 10, false, false}, {200, 10, false, true},
                 {200, 10, false, false}, {80, 5, true, false},   {200, 10, true, true}};
    for (const auto& c : cases)
        for (uint64_t seed = 1; seed <= 3; ++seed) {
            SCOPED_TRACE(testing::Message()
                         << c.past << " m past the turn, sigma " << c.sigma << (c.course ? ", course" : ", no course")
                         << (c.stand ? ", standing" : "") << ", seed " << seed);
            const double turn = corners[0] + c.past;
            tamor_datagen::DriveOptions o;
            o.speed = 14;
            o.noise = c.sigma;
            o.seed = seed;
            o.accel = 1.5;
            o.slowAt = {corners[0], turn};
            if (c.stand) {
                o.stopAt = turn;
                o.stopMs = 10000;
            }
            std::vector<tamor_datagen::DriveFix> fixes =
                tamor_datagen::DriveModel(tamor_datagen::DriveModel::TurnRound(line, turn, 400), o).Fixes();
            if (!c.course)
                for (tamor_datagen::DriveFix& f : fixes) f.course = -1;
            CMapMatch mm;
            mm.Init(&cfg_);
            mm.SetRoutePlan(trip_->Interface());
            mm.SetRoute(trip_->Route());
            const tamor_datagen::DriveFix* yaw = nullptr;
            float driven = -1, heading = -1;
            for (const tamor_datagen::DriveFix& f : fixes) {
                ProcessClock::Advance(1000);
                _Location_Result_t fix =
                    FixAt(_NE_Pos_t{f.lon, f.lat}, static_cast<float>(f.speed), static_cast<float>(f.course));
                fix.item.hPrecision = static_cast<float>(c.sigma);
                _Match_Result_t out{};
                mm.Match(&fix, &out);
                if (out.state == 1 || out.state == 2) {
                    yaw = &f;
                    _NE_Pos_t pos{0, 0};
                    ASSERT_TRUE(mm.GetDeparture(out.tick, &pos, &heading, &driven));
                    break;
                }
            }
            ASSERT_NE(yaw, nullptr) << "never off the route in 400 m driven back";
            EXPECT_GE(yaw->lineDist, turn) << "off the route " << turn - yaw->lineDist << " m before turning round";
            EXPECT_LE(yaw->lineDist - turn, 120) << "metres driven back";
            // The way back: the route's course at the place, reversed.
            float course = 0;
            At(2 * turn - yaw->lineDist, &course);
            const float way = c.course ? heading : driven;
            EXPECT_LT(NE_GetAngleDiff(way, std::fmod(course + 180.0f, 360.0f)), 45) << "the way it went: " << way;
        }
}

// A receiver still settling at the start, its first 12 fixes 60 m to one
// side of the road, while the car keeps to its route at 14 m/s: nothing is
// off the route on fixes whose offset is the receiver's, not the car's
// (the first 40 s of each drive; honest accuracy).
TEST_F(MapMatchOfflineDriveTest, APoorStartIsNoDeparture) {
    const std::vector<tamor_datagen::GeoPt> line = ModelLine();
    // noise (m per axis), side of the offset (degrees from the course)
    const struct { double sigma, side; } cases[] = {{5, -90}, {5, 90}, {10, -90}, {10, 90}};
    for (const auto& c : cases) {
        for (uint64_t seed = 1; seed <= 12; ++seed) {
            SCOPED_TRACE(testing::Message() << "sigma " << c.sigma << " side " << c.side << " seed " << seed);
            tamor_datagen::DriveOptions o;
            o.speed = 14;
            o.noise = c.sigma;
            o.seed = seed * 31 + 7;
            std::vector<tamor_datagen::DriveFix> fixes = tamor_datagen::DriveModel(line, o).Fixes();
            ASSERT_GT(fixes.size(), 40u);
            fixes.resize(40);
            for (std::size_t i = 0; i < 12; ++i) {
                const tamor_datagen::GeoPt p =
                    tamor_datagen::DriveModel::Offset({fixes[i].lon, fixes[i].lat}, fixes[i].course + c.side, 60);
                fixes[i].lon = p.lon;
                fixes[i].lat = p.lat;
            }
            const tamor_datagen::DriveFix* yaw = FirstYaw(fixes, c.sigma);
            EXPECT_EQ(yaw, nullptr) << "off the route at fix " << (yaw ? yaw - fixes.data() : -1);
        }
    }
}

// A start whose first 12 fixes lie 60 m beside the road (a receiver still
// settling) is forgotten: a wrong turn after it is caught as soon as after a
// clean start, within 50 m of leaving the route (metres driven off it, from
// the true track): off to the left of a straight stretch 30, 40 and 50 s
// into the drive, or straight on where the route turns minutes later.
TEST_F(MapMatchOfflineDriveTest, AWrongTurnAfterAPoorStartIsCaughtAtOnce) {
    const std::vector<tamor_datagen::GeoPt> line = ModelLine();
    std::vector<double> corners = Corners(1200);  // 86 s and more into the drive
    ASSERT_GE(corners.size(), 2u);
    ASSERT_GT(Corners(200).front(), 1200) << "the route runs on without a turn from 200 m to 1200 m";
    // metres along the route where the car leaves it, and whether it goes
    // straight on at a corner there (else it turns left off the route)
    const struct {
        double at;
        bool corner;
    } departures[] = {{420, false}, {560, false}, {700, false}, {corners[0], true}, {corners[1], true}};
    for (const double sigma : {5.0, 10.0}) {
        for (uint64_t seed = 1; seed <= 2; ++seed) {
            for (const auto& d : departures) {
                SCOPED_TRACE(testing::Message() << "sigma " << sigma << " seed " << seed << " leaving at " << d.at);
                tamor_datagen::DriveOptions o;
                o.speed = 14;
                o.noise = sigma;
                o.seed = seed;
                std::vector<tamor_datagen::GeoPt> path = line;
                if (d.corner) {
                    o.leaveAt = d.at - 2;
                } else {
                    float course = 0;
                    const _NE_Pos_t leave = At(d.at, &course);
                    // The route's points before that place, then off to the left.
                    path.assign(1, line.front());
                    double along = 0;
                    for (std::size_t i = 1; i < line.size(); ++i) {
                        along += tamor_datagen::DriveModel::Distance(line[i - 1], line[i]);
                        if (along >= d.at) break;
                        path.push_back(line[i]);
                    }
                    path.push_back({leave.x, leave.y});
                    path.push_back(tamor_datagen::DriveModel::Offset({leave.x, leave.y}, course - 90, 400));
                }
                std::vector<tamor_datagen::DriveFix> fixes = tamor_datagen::DriveModel(path, o).Fixes();
                ASSERT_GT(fixes.size(), 12u);
                for (std::size_t i = 0; i < 12; ++i) {
                    const tamor_datagen::GeoPt p =
                        tamor_datagen::DriveModel::Offset({fixes[i].lon, fixes[i].lat}, fixes[i].course + 90, 60);
                    fixes[i].lon = p.lon;
                    fixes[i].lat = p.lat;
                }
                const tamor_datagen::DriveFix* yaw = FirstYaw(fixes, sigma);
                ASSERT_NE(yaw, nullptr) << "leaving the route is never caught";
                const double off = d.corner ? yaw->offLine : yaw->lineDist - d.at;
                EXPECT_GT(off, 0) << "off the route " << yaw->lineDist << " m along, before leaving it";
                EXPECT_LE(off, 50);
            }
        }
    }
}

}  // namespace
}  // namespace navi
