#include "engine/guidance/map_match/src/YawJudge.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/guidance/map_match/src/MMConfig.h"
#include "engine/guidance/map_match/src/MapMatch.h"
#include "engine/guidance/map_match/src/RoadMatchTestPeer.h"
#include "platform/clock/ProcessClock.h"
#include "testsupport/route/OfflineTrip.h"
#include "testsupport/route/RouteBuilder.h"

namespace navi {
namespace {

using tamor_devkit::MoveBy;
using tamor_platform::ManualClockScope;
using tamor_platform::ProcessClock;

const _NE_Pos_t kYawOrigin{116.30, 39.90};

_Match_Result_t YawResult(double weight, int roadClass = 2, int linkBias = 0) {
    _Match_Result_t r{};
    r.state = 3;
    r.weight = weight;
    r.roadClass = roadClass;
    r.linkBias = linkBias;
    return r;
}

// The history, given newest first as the rule reads it.
_tamor_vi::CVArray<_Match_Result_t> NewestFirst(const std::vector<double>& weights) {
    _tamor_vi::CVArray<_Match_Result_t> h;
    for (auto it = weights.rbegin(); it != weights.rend(); ++it) h.Add(YawResult(*it));
    return h;
}

_Link_Yaw_Weight_Threshold_t YawThresholds(int32_t gpsBias, std::vector<double> list) {
    _Link_Yaw_Weight_Threshold_t t;
    t.gpsBias = gpsBias;
    for (double v : list) t.thresholdsList.Add(v);
    return t;
}

// Keeps only the default thresholds of the given road levels.
void KeepLevels(CMMConfig& cfg, const std::vector<int>& levels) {
    const CMMConfig defaults;
    cfg.yawThresholds.RemoveAll();
    for (int level : levels) cfg.yawThresholds[level] = *defaults.GetYawThresholds(level);
}

TEST(YawWeightRuleTest, ResultAndNewestHistoryAgainstTheThresholdsOfItsRoad) {
    CMMConfig cfg;
    // Level 3: links up to bias 10 need 9s, up to 50 need 1s. Level 4: only
    // two thresholds for five results. Level 8 has none; in the second
    // configuration neither has level 9 nor its fallback level 6.
    KeepLevels(cfg, {0, 1, 2, 5, 6, 7, 9});
    YawThresholdList level3;
    level3.Add(YawThresholds(10, {9, 9, 9, 9, 9}));
    level3.Add(YawThresholds(50, {1, 1, 1, 1, 1}));
    cfg.yawThresholds[3] = level3;
    YawThresholdList level4;
    level4.Add(YawThresholds(0, {5.5, 5.0}));
    cfg.yawThresholds[4] = level4;
    CMMConfig noFallback;
    KeepLevels(noFallback, {2});

    const std::vector<double> sample{6, 5.2, 4.6, 4.1, 3.6, 0};  // newest first; defaults 5.5 5 4.5 4 3.5 3
    // config, result weight, road class, link bias, history (newest first), holds
    struct Case {
        const CMMConfig* cfg;
        double weight;
        int roadClass;
        int bias;
        std::vector<double> history;
        bool holds;
    } cases[] = {
        {&cfg, 5.6, 2, 0, sample, true},                       // every weight at or above its threshold
        {&cfg, 5.4, 2, 0, sample, false},                      // the result below the first
        {&cfg, 5.6, 2, 0, {6, 5.2, 4.6, 3.9, 3.6, 0}, false},  // the fourth newest below 4.0
        {&cfg, 5.6, 2, 0, {6, 5.2, 4.6, 4.1, 3.6}, false},     // five results: not more than five
        {&cfg, 2, 3, 20, {2, 2, 2, 2, 2, 2}, true},            // bias 20: the bias-50 list
        {&cfg, 2, 3, 5, {2, 2, 2, 2, 2, 2}, false},            // bias 5: the bias-10 list
        {&cfg, 2, 3, 60, {2, 2, 2, 2, 2, 2}, true},            // above every bias: the last entry
        {&cfg, 5.6, 4, 0, {6, 5.2, 0.1, 0.1, 0.1, 0}, true},   // missing thresholds count as met
        {&cfg, 5.6, 4, 0, {6, 4.9, 9, 9, 9, 9}, false},        // ... the ones there still count
        {&cfg, 5.6, 8, 0, sample, true},                       // no level 8: level 6's
        {&noFallback, 5.6, 9, 0, sample, false},               // neither: no rule
    };
    for (const Case& c : cases) {
        CYawJudge judge;
        judge.Init(c.cfg);
        EXPECT_EQ(judge.IsWeightRuleHold(YawResult(c.weight, c.roadClass, c.bias), NewestFirst(c.history)), c.holds)
            << c.weight << " class " << c.roadClass << " bias " << c.bias;
    }
}

TEST(YawJudgeTest, ElevenFarFixesWithoutRoadMatchingForceAYawOnTheEleventh) {
    ManualClockScope clock(1000);
    CMMConfig cfg;
    CYawJudge judge;
    judge.Init(&cfg);
    const _tamor_vi::CVArray<_Match_Result_t> history = NewestFirst({0.5, 0.5, 0.5});
    for (int i = 1; i <= 12; ++i) {
        ProcessClock::Advance(1000);
        _Match_Result_t r = YawResult(0.5);
        r.projDist = 101;  // more than 100 units from the route
        judge.FetchYawResult_With_Fish(&r, history, nullptr);
        EXPECT_EQ(r.state, i == 11 ? 2 : 3) << "fix " << i;
        EXPECT_EQ(r.yawTick, i == 11 ? NGetTickCount() : 0u) << "fix " << i;
        EXPECT_EQ(judge.GetReason(), i == 11 ? MMReason::kFarFix : MMReason::kOnRoute);
    }
    // A near fix starts the count again.
    for (int i = 1; i <= 11; ++i) {
        _Match_Result_t r = YawResult(0.5);
        r.projDist = i == 6 ? 100 : 150;
        judge.FetchYawResult_With_Fish(&r, history, nullptr);
        EXPECT_EQ(r.state, 3) << "fix " << i;
    }
    EXPECT_EQ(judge.GetFarCount(), 5);
}

TEST(YawJudgeTest, YawRepeatedTooSoonAndTooNearIsIgnored) {
    CMMConfig cfg;
    // metres from the last accepted yaw, ms after it, ignored
    struct Case {
        double metres;
        uint32_t after;
        bool ignored;
    } cases[] = {
        {40, 1000, true},    // under half of 100 m: whatever the time
        {40, 120000, true},  // two minutes later still
        {80, 30000, true},   // under 100 m: within 30,000 ms
        {80, 30001, false},  // ... and accepted after
        {120, 1000, false},  // far enough at once
    };
    for (const Case& c : cases) {
        ManualClockScope clock(100000);
        CYawJudge judge;
        judge.Init(&cfg);
        _Match_Result_t first = YawResult(8);
        first.state = 1;
        first.vehiclePos = kYawOrigin;
        first.yawTick = NGetTickCount();
        ASSERT_FALSE(judge.IsFrequentYaw(first)) << "the first yaw is accepted";
        ProcessClock::Advance(c.after);
        _Match_Result_t again = first;
        again.vehiclePos = MoveBy(kYawOrigin, 0, c.metres);
        again.yawTick = NGetTickCount();
        EXPECT_EQ(judge.IsFrequentYaw(again), c.ignored) << c.metres << " m after " << c.after << " ms";
    }
}

// The judgement with road matching, on a road matcher whose scores are set
// by hand over a route of one 300 m link.
class YawWithRoadsTest : public ::testing::Test {
protected:
    void SetUp() override {
        route_ = tamor_devkit::RouteBuilder(kYawOrigin.x, kYawOrigin.y).Step("A").Link({{300, 0}}).Build();
        highway_ = tamor_devkit::RouteBuilder(kYawOrigin.x, kYawOrigin.y)
                       .Step("H")
                       .Link({{300, 0}})
                       .Class(0)
                       .Limit(120)
                       .Build();
        rm_.Init(&cfg_);
        rm_.SetRoute(route_.get());
        judge_.Init(&cfg_);
    }

    // Six results of weight w moving on 10 m a fix, then r of weight rw.
    _Match_Result_t Judge(double w, double rw, float projDist = 40) {
        history_.RemoveAll();
        for (int i = 0; i < 6; ++i) {
            _Match_Result_t h = YawResult(w);
            h.routeDist = static_cast<uint32_t>(10 * (i + 1));
            history_.Add(h);
        }
        _Match_Result_t r = YawResult(rw);
        r.routeDist = 70;
        r.projDist = projDist;
        r.matchedSpeed = 10;
        r.matchedPos = MoveBy(kYawOrigin, 70, 0);
        judge_.FetchYawResult_With_Fish(&r, history_, &rm_);
        return r;
    }

    static _MM_BranchWeight_t Branch(double score, int bad = 0) {
        _MM_BranchWeight_t b{};
        b.score = score;
        b.bad = bad;
        return b;
    }

    ManualClockScope clock_{5000};
    CMMConfig cfg_;
    tamor_devkit::RoutePtr route_;
    tamor_devkit::RoutePtr highway_;
    CRoadMatch rm_;
    CYawJudge judge_;
    _tamor_vi::CVArray<_Match_Result_t> history_;
};

TEST_F(YawWithRoadsTest, DecisionByRouteScoreBranchScoresAndParallelRoad) {
    // With five filled slots the route scores over four results and r:
    // weight w throughout gives 5w x 10 / 15 / 5 = 2w/3 (6 -> 4.0).
    // route weight, r's weight and distance from the route, branch scores,
    // parallel road, matcher state, filled slots; expected state, reason, no
    // branch
    struct Case {
        double w;
        double rw;
        float projDist;
        std::vector<_MM_BranchWeight_t> branches;
        bool parallel;
        int rmState;
        int slots;
        int state;
        MMReason reason;
        bool noBranch;
    } cases[] = {
        // the route fits well enough
        {1.2, 1.2, 40, {Branch(0.1)}, false, 1, 5, 3, MMReason::kGoodEnough, false},
        // a branch below 0.5
        {6, 6, 40, {Branch(0.3), Branch(5)}, false, 1, 5, 1, MMReason::kBestBranch, false},
        // bad branches are skipped
        {6, 6, 40, {Branch(0.3, 1), Branch(5)}, false, 1, 5, 3, MMReason::kNoBetterBranch, true},
        // a branch below the route's 4
        {6, 6, 40, {Branch(3), Branch(5)}, false, 1, 5, 1, MMReason::kBetterBranch, false},
        // none better, but the route link looks like the road beside
        {6, 6, 40, {Branch(5)}, true, 1, 5, 1, MMReason::kParallelRoad, false},
        // r below 5.5: the weights do not call for a yaw
        {6, 5, 40, {Branch(5)}, false, 1, 5, 3, MMReason::kNoNeed, false},
        // two filled slots: the simple rule
        {6, 6, 40, {Branch(3)}, false, 1, 2, 1, MMReason::kWeightRule, false},
        // no branch, parallel road
        {6, 6, 40, {}, true, 1, 5, 1, MMReason::kParallelRoad, false},
        {6, 5, 40, {}, true, 1, 5, 3, MMReason::kParallelNoNeed, false},
        // no branch, near the route
        {6, 6, 40, {}, false, 1, 5, 3, MMReason::kNoBranch, true},
        // no branch, far from the route but no database link near either
        {6, 6, 150, {}, false, 3, 5, 3, MMReason::kNoBranch, true},
    };
    for (const Case& c : cases) {
        rm_.SetRoute(c.parallel ? highway_.get() : route_.get());
        CRoadMatchTestPeer::SetScores(rm_, c.rmState, c.slots, c.branches);
        ProcessClock::Advance(1000);
        const _Match_Result_t r = Judge(c.w, c.rw, c.projDist);
        EXPECT_EQ(r.state, c.state) << MM_ReasonText(c.reason);
        EXPECT_EQ(judge_.GetReason(), c.reason) << MM_ReasonText(judge_.GetReason());
        EXPECT_EQ(judge_.HasNoBranch(), c.noBranch) << MM_ReasonText(c.reason);
        if (c.reason != MMReason::kGoodEnough) {
            EXPECT_EQ(r.yawTick, NGetTickCount()) << MM_ReasonText(c.reason);
        }
    }
}

TEST_F(YawWithRoadsTest, BestBranchWhereTheRouteMatchIsNoYawWhenClose) {
    // The best branch's newest foot is the route's matched position.
    CRoadMatchTestPeer::SetScores(rm_, 1, 5, {Branch(0.2)});
    CRoadMatchTestPeer::SetFoot(rm_, 0, 4, MoveBy(kYawOrigin, 70, 0));
    EXPECT_EQ(Judge(6, 6, 20).state, 3);
    EXPECT_EQ(judge_.GetReason(), MMReason::kSameBranchPos);
    EXPECT_EQ(Judge(6, 6, 40).state, 1) << "30 units or more off the route";
    EXPECT_EQ(rm_.GetSelectedBranch().branch, 0);
}

TEST_F(YawWithRoadsTest, FarFromTheRouteWithNoOtherRoadForcesAYawOnTheEleventh) {
    CRoadMatchTestPeer::SetScores(rm_, 1, 5, {});
    for (int i = 1; i <= 11; ++i) {
        const _Match_Result_t r = Judge(6, 6, 150);
        EXPECT_EQ(r.state, i == 11 ? 2 : 3) << i;
        EXPECT_EQ(judge_.GetReason(), i == 11 ? MMReason::kNoBranchForced : MMReason::kNoBranchNotForced) << i;
    }
}

}  // namespace
}  // namespace navi
