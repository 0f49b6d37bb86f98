#include "engine/guidance/map_match/src/RoadMatch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/guidance/map_match/src/MMConfig.h"
#include "engine/guidance/map_match/src/MapMatch.h"
#include "engine/guidance/map_match/src/RoadMatchTestPeer.h"
#include "engine/guidance/util/NaviGeo.h"
#include "platform/clock/ProcessClock.h"
#include "testsupport/route/OfflineTrip.h"
#include "testsupport/route/RouteBuilder.h"

namespace navi {
namespace {

using tamor_devkit::MoveBy;
using tamor_platform::ManualClockScope;
using tamor_platform::ProcessClock;
using tamor_test::FixAt;
using Peer = CRoadMatchTestPeer;

constexpr double kPi = 3.14159265358979323846;

// The hand-drawn trees start here (1e-5 degree).
constexpr int32_t kOx = 11630000, kOy = 3990000;

_NE_Pos_t Units(double east, double north) { return _NE_Pos_t{(kOx + east) / 1e5, (kOy + north) / 1e5}; }

TEST(MatchWeightFactorsTest, WalkFromTheFastestEntryDown) {
    CMMConfig cfg;
    CMMConfig empty;
    empty.matchWeightFactors.RemoveAll();
    // config, fix speed (m/s), tree link, expected angle, projection and line factors
    struct Case {
        const CMMConfig* cfg;
        double speed;
        bool tree;
        double a, p, l;
    } cases[] = {
        {&cfg, 1.5, true, 1, 4, 1},    // the speed-2 entry; standing still on a tree link: 1 for 0
        {&cfg, 1.5, false, 0, 4, 0},   // route links keep the zeros
        {&cfg, 0.5, true, 1, 4, 1},    // the speed-1 entry
        {&cfg, 2.0, true, 1, 6, 1},    // the entry of speed 2 is not above 2: speed-5 entry
        {&cfg, 12, false, 4, 3, 3},    // speed-20 entry
        {&cfg, 1999, true, 4, 3, 3},   // speed-2000 entry
        {&cfg, 2000, true, 0, 0, 0},   // nothing above: all 0, no replacement above 2 m/s
        {&cfg, 2500, false, 0, 0, 0},  // on route links as well
        {&empty, 1.5, true, 1, 0, 1},  // no entries: only the replacement
        {&empty, 12, false, 0, 0, 0},  // no entries: nothing
    };
    for (const Case& c : cases) {
        double a = -9, p = -9, l = -9;
        MM_GetSpeedFactors(*c.cfg, c.speed, c.tree, &a, &p, &l);
        EXPECT_EQ(a, c.a) << c.speed << " tree " << c.tree;
        EXPECT_EQ(p, c.p) << c.speed << " tree " << c.tree;
        EXPECT_EQ(l, c.l) << c.speed << " tree " << c.tree;
    }
}

class RoadMatchTreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        rm_.Init(&cfg_);
        // Path 0 runs 1,000 units east, path 1 as far north.
        Peer::AddPathLink(rm_, {{kOx, kOy}, {kOx + 1000, kOy}}, 10);
        Peer::AddPathLink(rm_, {{kOx, kOy}, {kOx, kOy + 1000}}, 20);
        Peer::MakeReady(rm_);
    }

    // One fix a second at (east, north) units heading east at speed.
    void Drive(double east, double north, float speed = 12, float angle = 90) {
        ProcessClock::Advance(1000);
        _Location_Result_t fix = FixAt(Units(east, north), speed, angle);
        ASSERT_EQ(rm_.UpdateRoadMatch(&fix), 1);
    }

    const _MM_BranchWeight_t& Score(int path) {
        const _MM_BranchWeight_t* scores = nullptr;
        EXPECT_EQ(rm_.GetBranchScores(&scores), 2);
        return scores[path];
    }

    ManualClockScope clock_{50000};
    CMMConfig cfg_;
    CRoadMatch rm_;
};

TEST_F(RoadMatchTreeTest, BranchRecordWeighsTheFitOfItsBestLink) {
    // 12 m/s heading east, 10 units north of the east link: the course fits
    // it exactly, so only the distance counts (P = 3); on the north link the
    // foot is 60 units from the fix and the course is off by 90 degrees.
    Drive(60, 10);
    const _MM_BranchItem_t& east = Peer::Slot(rm_, 0, 0);
    const _MM_BranchItem_t& north = Peer::Slot(rm_, 1, 0);
    EXPECT_EQ(east.valid, 1);
    EXPECT_NEAR(east.projDist, 10, 1e-4);
    EXPECT_NEAR(east.weight, 10 * 3 / 50.0, 1e-6);
    EXPECT_NEAR(north.projDist, 60, 1e-4);
    EXPECT_NEAR(north.weight, 4 * (std::cos(90 * kPi / 180) + 1) + 60 * 3 / 50.0, 1e-4);
    // The foot on the east link lies straight south of the fix.
    EXPECT_NEAR(east.foot.x, Units(60, 0).x, 1e-9);
    EXPECT_NEAR(east.foot.y, Units(60, 0).y, 1e-9);
}

TEST_F(RoadMatchTreeTest, AtTwoThousandMetresASecondEveryLinkWeighsNothing) {
    Drive(60, 40, 2000, 0);
    EXPECT_EQ(Peer::Slot(rm_, 0, 0).weight, 0);
    EXPECT_EQ(Peer::Slot(rm_, 1, 0).weight, 0);
}

TEST_F(RoadMatchTreeTest, OneBackwardMoveInFiveRecordsScoresSumTimesTenOverFifteenOverFour) {
    // Along the east link 100, 200, 300, back to 250, then 400 units, at
    // 10, 20, 5, 15 and 30 units from it: weights 0.06 per unit.
    const double east[] = {100, 200, 300, 250, 400};
    const double north[] = {10, 20, 5, 15, 30};
    double sum = 0;
    for (int i = 0; i < 5; ++i) {
        Drive(east[i], north[i]);
        sum += north[i] * 3 / 50.0;
    }
    const _MM_BranchWeight_t& w = Score(0);
    EXPECT_EQ(w.branchIdx, 0);
    EXPECT_EQ(w.historyCount, 5);
    EXPECT_EQ(w.backCount, 1);
    EXPECT_FLOAT_EQ(w.backRatio, 0.2f);
    EXPECT_NEAR(w.average, sum / 5, 1e-6);
    EXPECT_NEAR(w.score, sum * 10 / 15 / 4, 1e-6);
    EXPECT_EQ(w.bad, 0);
}

TEST_F(RoadMatchTreeTest, APathPositionJumpingFasterThanSeventyMetresASecondMarksTheBranchBad) {
    // Five fixes a second apart; one jump east (units; 1 unit is 0.81 m of
    // path distance here) between fix `at` and the next, else 10 units a
    // second. Only jumps over a pair whose older fix lies more than 2,999 ms
    // before the newest are looked at.
    struct Case {
        int at;
        double jump;
        int bad;
    } cases[] = {
        {0, 400, 1},  // ~324 m over the 4 s from the oldest: 81 m/s
        {0, 300, 0},  // ~243 m: 61 m/s
        {1, 300, 1},  // ~243 m over 3 s: 81 m/s
        {2, 600, 0},  // 2 s before the newest: not looked at
        {0, -5, 0},   // a step back is a small move, not a wrap-around
    };
    for (const Case& c : cases) {
        CRoadMatch rm;
        rm.Init(&cfg_);
        Peer::AddPathLink(rm, {{kOx, kOy}, {kOx + 2000, kOy}});
        Peer::MakeReady(rm);
        double east = 20;
        for (int i = 0; i < 5; ++i) {
            ProcessClock::Advance(1000);
            _Location_Result_t fix = FixAt(Units(east, 0), 12, 90);
            rm.UpdateRoadMatch(&fix);
            east += i == c.at ? c.jump : 10;
        }
        const _MM_BranchWeight_t* scores = nullptr;
        ASSERT_EQ(rm.GetBranchScores(&scores), 1);
        EXPECT_EQ(scores[0].bad, c.bad) << "jump " << c.jump << " after fix " << c.at;
    }
}

TEST_F(RoadMatchTreeTest, HistoryKeepsTenSlotsAndDropsTheOldest) {
    std::vector<uint32_t> ticks;
    for (int i = 0; i < 12; ++i) {
        Drive(10 + 10 * i, 5);
        ticks.push_back(NGetTickCount());
        EXPECT_EQ(rm_.GetHistoryCount(), i + 1 < 10 ? i + 1 : 10) << "after fix " << i + 1;
    }
    // Twelve fixes: the first two were dropped from every path.
    for (int path = 0; path < 2; ++path)
        for (int slot = 0; slot < 10; ++slot)
            EXPECT_EQ(Peer::Slot(rm_, path, slot).tick, ticks[static_cast<std::size_t>(slot + 2)])
                << path << "/" << slot;
    EXPECT_EQ(Score(0).historyCount, 10);
}

TEST(RoadMatchTest, PathsBeyondSixteenTakeNoPartInHistoryOrScores) {
    ManualClockScope clock(1000);
    CMMConfig cfg;
    CRoadMatch rm;
    rm.Init(&cfg);
    for (int i = 0; i < 18; ++i) Peer::AddPathLink(rm, {{kOx, kOy}, {kOx + 500 - 50 * i, kOy + 50 * i}}, i);
    Peer::MakeReady(rm);
    ASSERT_EQ(rm.GetPathCount(), 18);
    for (int i = 0; i < 3; ++i) {
        ProcessClock::Advance(1000);
        _Location_Result_t fix = FixAt(Units(100 + 10 * i, 0), 12, 90);
        rm.UpdateRoadMatch(&fix);
    }
    const _MM_BranchWeight_t* scores = nullptr;
    ASSERT_EQ(rm.GetBranchScores(&scores), CRoadMatch::kMaxPaths);
    EXPECT_EQ(scores[15].branchIdx, 15);
    EXPECT_EQ(scores[15].historyCount, 3);
    // Selecting a path without history is ignored.
    rm.SelectBranch(17);
    EXPECT_EQ(rm.GetSelectedBranch().valid, 0);
    rm.SelectBranch(0);
    EXPECT_EQ(rm.GetSelectedBranch().valid, 1);
}

TEST(RoadMatchTest, NoBranchScoresUntilTheTreeIsReadyAndHasHistory) {
    CMMConfig cfg;
    CRoadMatch rm;
    rm.Init(&cfg);
    const _MM_BranchWeight_t* scores = nullptr;
    EXPECT_EQ(rm.GetBranchScores(&scores), 0);
    Peer::AddPathLink(rm, {{kOx, kOy}, {kOx + 500, kOy}});
    Peer::MakeReady(rm);
    EXPECT_EQ(rm.GetBranchScores(&scores), 0) << "no history yet";
    // A new route forgets tree, state and history.
    _Location_Result_t fix = FixAt(Units(100, 0), 12, 90);
    rm.UpdateRoadMatch(&fix);
    EXPECT_EQ(rm.GetBranchScores(&scores), 1);
    rm.SetRoute(nullptr);
    EXPECT_EQ(rm.GetState(), CRoadMatch::kStateBuilding);
    EXPECT_EQ(rm.GetHistoryCount(), 0);
    EXPECT_EQ(rm.GetBranchScores(&scores), 0);
    EXPECT_FALSE(rm.IsEnabled()) << "no route-plan interface";
}

_Match_Result_t Result(double weight, uint32_t routeDist, uint32_t tick = 0) {
    _Match_Result_t r{};
    r.state = 3;
    r.weight = weight;
    r.routeDist = routeDist;
    r.tick = tick;
    return r;
}

TEST(RoadMatchTest, OnRouteScoreOverTheNewestHistorySlots) {
    CMMConfig cfg;
    CRoadMatch rm;
    rm.Init(&cfg);
    // history (weight, route distance; oldest first), count, the current
    // result, expected score = sum x 10 / (count + 11) / (count - back + 1)
    struct Case {
        std::vector<std::pair<double, uint32_t>> history;
        int count;
        std::pair<double, uint32_t> m;
        double score;
    } cases[] = {
        {{}, 0, {2.2, 50}, 2.2 * 10 / 11},
        {{{1, 10}, {1, 20}, {1, 30}, {1, 40}}, 4, {1, 50}, 5.0 * 10 / 15 / 5},
        {{{1, 10}, {1, 30}, {1, 20}, {1, 40}}, 4, {1, 50}, 5.0 * 10 / 15 / 4},  // one back in the history
        {{{1, 10}, {1, 20}, {1, 30}, {1, 40}}, 4, {1, 35}, 5.0 * 10 / 15 / 4},  // the current one behind
        {{{9, 5}, {1, 10}, {1, 20}}, 2, {1, 30}, 3.0 * 10 / 13 / 3},            // the newest two only
        // Six slots of a four-result history: two zero results in front.
        {{{1, 10}, {1, 20}, {1, 30}, {1, 40}}, 6, {1, 50}, 5.0 * 10 / 17 / 7},
        {{{1, 10}}, 25, {1, 50}, 2.0 * 10 / 21 / 11},  // at most the ten slots
    };
    for (const Case& c : cases) {
        _tamor_vi::CVArray<_Match_Result_t> history;
        for (const auto& h : c.history) history.Add(Result(h.first, h.second));
        const _Match_Result_t m = Result(c.m.first, c.m.second);
        EXPECT_NEAR(rm.GetOnRouteScore(history, c.count, &m), c.score, 1e-9) << c.count << " " << c.m.second;
    }
}

TEST(RoadMatchTest, ParallelRoadByClassSpeedLimitAndSideRoadBit) {
    CMMConfig cfg;
    // road class, speed limit (km/h), attribute, matched speed (m/s), parallel
    struct Case {
        int roadClass;
        int limit;
        uint32_t attr;
        float speed;
        bool parallel;
    } cases[] = {
        {0, 120, 0, 30, true},      // a highway at a third of its limit: its side road
        {0, 120, 0, 45, false},     // faster: the highway
        {1, 90, 0, 29, true},       // urban expressway
        {1, 90, 0, 31, false},      // above a third
        {0, 0, 0x400, 10, false},   // a highway without a limit never
        {2, 60, 0x400, 61, true},   // a side road driven faster than its limit (in m/s)
        {2, 60, 0x400, 59, false},  // within its limit
        {2, 0, 0x400, 1, true},     // a side road without a limit as soon as it moves
        {2, 60, 0, 100, false},     // neither
    };
    for (const Case& c : cases) {
        tamor_devkit::RoutePtr route = tamor_devkit::RouteBuilder()
                                           .Step("A")
                                           .Link({{200, 0}})
                                           .Class(c.roadClass)
                                           .Limit(c.limit)
                                           .Attr(c.attr)
                                           .Build();
        CRoadMatch rm;
        rm.Init(&cfg);
        rm.SetRoute(route.get());
        _Match_Result_t m{};
        m.shapeIdx = tamor_devkit::ShapeAt(*route, 0, 0, 0, 0);
        m.matchedSpeed = c.speed;
        EXPECT_EQ(rm.IsParallelRoad(&m), c.parallel) << c.roadClass << " " << c.limit << " " << c.speed;
    }
}

// Road matching on generated offline data: a planned trip across the tiny
// region, its database and its route.
class RoadMatchOfflineTest : public ::testing::Test {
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
        rm_.Init(&cfg_);
        rm_.SetRoutePlan(trip_->Interface());
        rm_.SetRoute(trip_->Route());
    }

    // The result of a match `along` metres into the route's link idx, on it.
    _Match_Result_t MatchOn(const _RP_LinkIdx_t& idx, double along) {
        CRPLink* link = nullptr;
        EXPECT_EQ(trip_->Route()->GetLinkByIdx(idx, link), 1);
        _Match_Result_t m{};
        m.state = 3;
        m.weight = 3.0;
        m.linkLength = link->GetLength();
        // The shape point at or before `along`, and the rest on its segment.
        double start = 0;
        int shape = 0;
        for (int i = 0; i + 1 < link->GetShapePointCount(); ++i) {
            const double seg = NE_GetGeoDistance(&link->shapes[i], &link->shapes[i + 1]);
            if (start + seg > along) break;
            start += seg;
            shape = i + 1;
        }
        m.shapeIdx = _RP_ShapeIdx_t{idx.leg, idx.step, idx.link, shape, 0};
        m.shapeStartOffset = start;
        m.offsetOnShape = std::floor(along - start);
        m.vehiclePos = link->shapes[shape];
        m.matchedPos = link->shapes[shape];
        return m;
    }

    // The route link (not the first) with the most length.
    _RP_LinkIdx_t LongLink() {
        _RP_LinkIdx_t idx{0, 0, 0, 0}, best{-1, -1, -1, 0};
        double longest = 0;
        CRoute* route = trip_->Route();
        while (route->GetNextLinkIdx(idx) == 1) {
            CRPLink* link = nullptr;
            route->GetLinkByIdx(idx, link);
            if (link->GetLength() > longest) {
                longest = link->GetLength();
                best = idx;
            }
        }
        return best;
    }

    // Every path of the tree starts at pos.
    void ExpectTreeLeaves(const _NE_Pos_t& pos) {
        const CFishLinkTree& tree = Peer::Tree(rm_);
        ASSERT_GT(tree.GetPathCount(), 0);
        for (int p = 0; p < tree.GetPathCount(); ++p) {
            const FishLink* first = tree.GetLink((*tree.GetPath(p))[0]);
            ASSERT_NE(first, nullptr);
            const _NE_Pos_t start = first->GetShape()[0];
            EXPECT_LT(NE_GetGeoDistance(&start, &pos), 2.0) << "path " << p;
        }
    }

    static tamor_test::OfflineTrip* trip_;
    ManualClockScope clock_{1000};
    CMMConfig cfg_;
    CRoadMatch rm_;
    _tamor_vi::CVArray<_Match_Result_t> history_;
};

tamor_test::OfflineTrip* RoadMatchOfflineTest::trip_ = nullptr;

TEST_F(RoadMatchOfflineTest, TreeGrowsFromTheJunctionAheadOrJustPassed) {
    EXPECT_TRUE(rm_.IsEnabled());
    const _RP_LinkIdx_t idx = LongLink();
    ASSERT_GE(idx.link, 0);
    CRPLink* link = nullptr;
    trip_->Route()->GetLinkByIdx(idx, link);
    ASSERT_GT(link->GetLength(), 100);

    // 10 m before the link's end: its end is the junction to watch.
    const _Match_Result_t nearEnd = MatchOn(idx, link->GetLength() - 10);
    const int paths = rm_.UpdateAdjacentRoads(history_, &nearEnd);
    EXPECT_EQ(rm_.GetState(), CRoadMatch::kStateReady);
    EXPECT_EQ(paths, rm_.GetPathCount());
    ExpectTreeLeaves(link->shapes[link->GetShapePointCount() - 1]);
    // Still the same junction: the tree stays.
    EXPECT_EQ(rm_.UpdateAdjacentRoads(history_, &nearEnd), 1);

    // Early on the link the junction just passed is watched: the tree
    // grows from the end of the previous link, the start of this one.
    const _Match_Result_t early = MatchOn(idx, 40);
    const int earlyPaths = rm_.UpdateAdjacentRoads(history_, &early);
    EXPECT_EQ(earlyPaths, rm_.GetPathCount());
    EXPECT_EQ(rm_.GetState(), CRoadMatch::kStateReady);
    ExpectTreeLeaves(link->shapes[0]);
}

TEST_F(RoadMatchOfflineTest, FarFromEveryRoadThereIsNoLocalLink) {
    const _RP_LinkIdx_t idx = LongLink();
    _Match_Result_t m = MatchOn(idx, 50);
    ASSERT_GE(rm_.UpdateAdjacentRoads(history_, &m), 1);
    // 60 units off the route and no database link within 50 units.
    m.projDist = 60;
    m.vehiclePos = _NE_Pos_t{114.0, 38.0};
    EXPECT_EQ(rm_.UpdateAdjacentRoads(history_, &m), 3);
    EXPECT_EQ(rm_.GetState(), CRoadMatch::kStateNoLocalLink);
    const _MM_BranchWeight_t* scores = nullptr;
    EXPECT_EQ(rm_.GetBranchScores(&scores), 0);
}

TEST_F(RoadMatchOfflineTest, TheBranchTheVehicleTakesScoresBest) {
    const _RP_LinkIdx_t idx = LongLink();
    CRPLink* link = nullptr;
    trip_->Route()->GetLinkByIdx(idx, link);
    const _Match_Result_t m = MatchOn(idx, link->GetLength() - 10);
    ASSERT_GE(rm_.UpdateAdjacentRoads(history_, &m), 1);
    const CFishLinkTree& tree = Peer::Tree(rm_);
    ASSERT_GE(tree.GetPathCount(), 2) << "a junction with more than one way on";

    // Drive along the first link of path 1 at 12 m/s on its course.
    const FishLink* taken = tree.GetLink((*tree.GetPath(1))[0]);
    const _tamor_vi::CVArray<_NE_Pos_t>& shape = taken->GetShape();
    ASSERT_GE(shape.GetSize(), 2);
    const float course = static_cast<float>(NE_GetBearing(&shape[0], &shape[1]));
    const double len = NE_GetGeoDistance(&shape[0], &shape[1]);
    for (int i = 1; i <= 4; ++i) {
        ProcessClock::Advance(1000);
        const double f = std::min(1.0, 12.0 * i / len);
        const _NE_Pos_t at{shape[0].x + (shape[1].x - shape[0].x) * f, shape[0].y + (shape[1].y - shape[0].y) * f};
        _Location_Result_t fix = FixAt(at, 12, course);
        rm_.UpdateRoadMatch(&fix);
    }
    const _MM_BranchWeight_t* scores = nullptr;
    const int n = rm_.GetBranchScores(&scores);
    ASSERT_EQ(n, std::min(tree.GetPathCount(), CRoadMatch::kMaxPaths));
    // The scores are packed: copied out before comparing.
    const double takenScore = scores[1].score;
    EXPECT_LT(takenScore, rm_.GetBestBranchScore());
    for (int p = 0; p < n; ++p) {
        const double other = scores[p].score;
        if ((*tree.GetPath(p))[0] != (*tree.GetPath(1))[0]) {
            EXPECT_GT(other, takenScore) << p;
        }
    }
}

}  // namespace
}  // namespace navi
